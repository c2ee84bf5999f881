// test_pop_session.cpp - the POP3 session against a scripted POP3 server:
// retries on busy and empty replies, no greeting, refused logins, the
// UIDL listing and its faults, reuse, and the host and name helpers
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/pause.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "tests/support/fresh_state.h"

namespace {

// One exchange: read a line when `expect` is set (recorded), then send
// `reply` (nothing when empty). A connection's script ends with the client
// talking freely: "quit" gets "+OK bye" and the end of the connection.
struct step {
    bool read;
    // The text "<close>" is a marker and is not sent: play ends the connection there.
    std::string reply;
};
using conn_script = std::vector<step>;
// A POP3 server speaks first, so the greeting is sent without reading a line.
step greet(std::string r = "+OK ready\r\n") { return {false, std::move(r)}; }
// Any line sets off the reply, whatever it says. Whether the client sent the right commands is
// checked afterwards through heard.
step on_line(std::string r) { return {true, std::move(r)}; }

// pop_peer - a POP3 server on loopback playing one script per connection
class pop_peer {
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns; until accept runs, the connection waits in the backlog.
    explicit pop_peer(std::vector<conn_script> conns) : conns_(std::move(conns))
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the kernel picks a free one and getsockname reads back
        // which. Tests must therefore build the peer before they fill in an entry.
        bind(fd_, (sockaddr*)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~pop_peer()
    {
        // The order matters: the flag lets the thread leave its waits, join waits for it, and the
        // descriptor is closed last because the thread polls and accepts on it.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    // The lines the client sent on connection i.
    std::vector<std::string> heard(size_t i)
    {
        // Ends the peer for good, and the join makes heard_ readable without a lock. Call it after
        // the client has had its last reply, since a line not yet read by then is lost.
        stop_ = true;
        thread_.join();
        // join on a thread that was joined already throws, so an empty thread takes its place for
        // the destructor or another call of heard.
        thread_ = std::thread([] {});
        // A connection that did not come gives an empty list.
        return i < heard_.size() ? heard_[i] : std::vector<std::string>{};
    }

private:
    // Waits at most 400 * 10 ms, about four seconds, and notices stop_ within one round of 10 ms.
    // A hang-up also counts as input; the read that follows then reports it.
    bool wait_in(int fd)
    {
        for (int i = 0; i < 400 && !stop_; i++) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }
    // One read may bring half a line or several, so buf outlives the call. From "user ann\r\npa"
    // it returns "user ann" and keeps "pa" for the next call.
    bool line(int fd, std::string& buf, std::string& out)
    {
        for (;;) {
            size_t e = buf.find("\r\n");
            if (e != std::string::npos) {
                out = buf.substr(0, e);
                buf.erase(0, e + 2);
                return true;
            }
            if (!wait_in(fd)) return false;
            char c[512];
            ssize_t n = read(fd, c, sizeof c);
            // At the end of the connection or on an error, an unfinished line in buf is dropped.
            if (n <= 0) return false;
            buf.append(c, (size_t)n);
        }
    }
    // Works through the script and then listens freely. If the client leaves early, the remaining
    // steps are skipped; closing the descriptor is left to serve.
    void play(int c, const conn_script& s, std::vector<std::string>& heard)
    {
        std::string buf, l;
        for (const step& st : s) {
            if (st.read) {
                if (!line(c, buf, l)) return;
                heard.push_back(l);
            }
            if (st.reply == "<close>") return;
            // The result of write is dropped on purpose. The negation is there because GCC still
            // warns about some ignored results after a plain cast to void.
            if (!st.reply.empty()) (void)!write(c, st.reply.data(), st.reply.size());
        }
        // After the script, lines are recorded but only "quit" is answered, so a client that sends
        // a command too many waits for a reply that doesn't come.
        while (line(c, buf, l)) {
            heard.push_back(l);
            if (l == "quit") {
                (void)!write(c, "+OK bye\r\n", 9);
                return;
            }
        }
    }
    void serve()
    {
        // Connections are served one after another, each with its own script. Once the scripts are
        // used up nothing more is accepted, and a surplus connection gets no greeting.
        for (size_t i = 0; i < conns_.size() && !stop_; i++) {
            if (!wait_in(fd_)) return;
            int c = accept(fd_, nullptr, nullptr);
            // play holds a reference to this element. That is sound because the vector grows again
            // only after play has returned.
            heard_.emplace_back();
            play(c, conns_[i], heard_.back());
            close(c);
        }
    }
    std::vector<conn_script> conns_;
    std::vector<std::vector<std::string>> heard_;
    int fd_ = -1, port_ = 0;
    volatile bool stop_ = false;
    std::thread thread_;
};

// The three steps are the greeting, the reply to "user" and the reply to "pass". Tests append
// further steps for the commands they send after the login.
conn_script login_ok()
{
    return {greet(), on_line("+OK\r\n"), on_line("+OK logged in\r\n")};
}

class PopSession : public FreshState {
protected:
    void SetUp() override
    {
        FreshState::SetUp();
        // Scales the waits to nothing, so tests with several attempts don't slow the run.
        pause_scale_set(0);  // the pauses between attempts
        ini_set(INI_POP_TIMEOUT, "2");
        user_info.user_id = "ann@127.0.0.1";
        user_info.token_known = true;
    }
    // Call it after the peer exists, since its port is known only then. Entry 0 also puts its port
    // into INI_PORT.
    void entry(int n, int port, std::string user = "ann", std::string pass = "secret")
    {
        auto& e = user_info.pophosts[n];
        e.host = "127.0.0.1";
        e.user = user;
        e.pass = pass;
        e.port = std::to_string(port);
        if (n == 0) ini_set(INI_PORT, std::to_string(port));
    }
    bool error_has(const char* text) { return error_text_get().find(text) != std::string::npos; }
};

TEST_F(PopSession, LoginAndReuseForTheSameEntry)
{
    pop_peer srv({login_ok()});
    entry(0, srv.port());
    ASSERT_EQ(pop_open(0), 1);
    EXPECT_EQ(pop_open(0), 1);  // no second connection: the peer has one script
    pop_close();
    EXPECT_FALSE(pop_is_open());
    // The exact list shows that the second pop_open sent nothing, not even a new login on the same
    // connection.
    EXPECT_EQ(srv.heard(0), (std::vector<std::string>{"user ann", "pass secret", "quit"}));
}

TEST_F(PopSession, AnotherEntryGetsQuitFirst)
{
    pop_peer a({login_ok()}), b({login_ok()});
    entry(0, a.port());
    entry(1, b.port(), "bob", "pw");
    ASSERT_EQ(pop_open(0), 1);
    ASSERT_EQ(pop_open(1), 1);
    EXPECT_EQ(a.heard(0).back(), "quit");
    // No "quit" here: this session is still open when heard stops its peer.
    EXPECT_EQ(b.heard(0), (std::vector<std::string>{"user bob", "pass pw"}));
}

// In each case the first connection refuses the password in a way that counts as busy and the
// second lets the client in. The busy texts are the default, an empty setting that matches an
// empty reply, and the word "locked".
TEST_F(PopSession, RetriesOnBusyAndOnEmptyReplies)
{
    struct {
        const char* reply;
        const char* busy;  // nullptr: the default
    } cases[] = {{"-ERR [IN-USE] try again later\r\n", nullptr},
                 {"\r\n", ""},
                 {"-ERR mailbox locked\r\n", "locked"}};
    for (auto& c : cases) {
        SetUp();
        if (c.busy) ini_set(INI_POP_BUSY, c.busy);
        pop_peer srv({{greet(), on_line("+OK\r\n"), on_line(c.reply)}, login_ok()});
        entry(0, srv.port());
        EXPECT_EQ(pop_open(0), 1) << c.reply;
        // The failed attempt takes its leave before the next connection is made.
        EXPECT_EQ(srv.heard(0).back(), "quit") << c.reply;
        // The two lines are "user" and "pass"; the session is still open, so no "quit" has come.
        EXPECT_EQ(srv.heard(1).size(), 2u) << c.reply;
        // Drops the open session before its peer goes. Otherwise pop_open(0) of the next case
        // could be answered by reuse, without a connection to the new peer.
        pop_session_reset();
    }
}

TEST_F(PopSession, PlainRefusalFailsAtOnceAndIsNotReused)
{
    // The second script would let the client in. So the first pop_open can return 0 only if it did
    // not try again.
    pop_peer srv({{greet(), on_line("+OK\r\n"), on_line("-ERR Authentication failed\r\n")},
                  login_ok()});
    entry(0, srv.port());
    EXPECT_EQ(pop_open(0), 0);
    // The text is cut before the port, which differs from run to run.
    EXPECT_TRUE(error_has("W10: Cannot login to host (127.0.0.1:"));
    EXPECT_TRUE(error_has("W11: User or Password incorrect for ann (-ERR Authentication failed)"));
    EXPECT_TRUE(user_info.pages_logged_out);
    // the refused connection is not taken for a logged-in one
    EXPECT_EQ(pop_open(0), 1);
    EXPECT_EQ(srv.heard(1).size(), 2u);
}

TEST_F(PopSession, HideHostDropsW10AndRetryZeroMakesOneAttempt)
{
    ini_set(INI_HIDE_HOST, "true");
    ini_set(INI_POP_RETRY, "0");
    // A second attempt would succeed with login_ok, so the result 0 proves that there was just
    // one.
    pop_peer srv({{greet(), on_line("+OK\r\n"), on_line("-ERR try again\r\n")}, login_ok()});
    entry(0, srv.port(), "ann", "");
    EXPECT_EQ(pop_open(0), 0);
    EXPECT_FALSE(error_has("W10"));
    EXPECT_TRUE(error_has("W11"));
    EXPECT_TRUE(error_has("Zero length password"));
}

TEST_F(PopSession, NoGreetingGivesW12PerAttempt)
{
    ini_set(INI_POP_TIMEOUT, "1");
    // Two empty scripts: the peer accepts each connection and says nothing until the client gives
    // up.
    pop_peer srv({{}, {}});
    entry(0, srv.port());
    EXPECT_EQ(pop_open(0), 0);
    const std::string& e = error_text_get();
    // The second search starts behind the first hit, so it finds the message of another attempt.
    size_t first = e.find("W12"), second = e.find("W12", first + 1);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_TRUE(error_has("W11"));
}

TEST_F(PopSession, LineBreaksInCredentialsNeverReachTheServer)
{
    pop_peer srv({login_ok()});
    // Sent as it stands, this password would end its own line and make "DELE 1" a command of its
    // own. The login is refused and not even the first part goes out.
    entry(0, srv.port(), "ann", "x\r\nDELE 1");
    EXPECT_EQ(pop_open(0), 0);
    pop_close();
    for (const std::string& l : srv.heard(0)) EXPECT_EQ(l.find("pass"), std::string::npos) << l;
}

TEST_F(PopSession, ValidPopAppliesToEveryEntryAndTheCheckLogin)
{
    ini_set(INI_VALID_POP, "mail.x.example");
    // No peer is needed behind port 1, because the host is refused by name.
    entry(2, 1);
    EXPECT_EQ(pop_open(2), 0);
    EXPECT_TRUE(error_has("Invalid POP host 127.0.0.1"));
    // The login check brings its own user, password and host instead of an entry and must meet the
    // same restriction.
    EXPECT_EQ(pop_open_check("ann", "pw", "127.0.0.1"), 0);
    EXPECT_FALSE(pop_is_open());
}

TEST_F(PopSession, EntryWithoutUserFallsBackToEntryZero)
{
    pop_peer srv({login_ok()});
    entry(0, srv.port());
    // Entry 3 has a host and a port but no user. The open goes to entry 0 instead and moves
    // pop_cur there from 3.
    user_info.pophosts[3].host = "127.0.0.1";
    user_info.pophosts[3].port = std::to_string(srv.port());
    user_info.pop_cur = 3;
    ASSERT_EQ(pop_open(3), 1);
    EXPECT_EQ(user_info.pop_cur, 0);
    EXPECT_EQ(srv.heard(0)[0], "user ann");
    // Now entry 0 has no user either, so nothing is left to fall back on. The session is closed
    // first, so that reuse can't hide the failure.
    user_info.pophosts[0].user.clear();
    pop_close();
    EXPECT_EQ(pop_open(3), 0);
    EXPECT_TRUE(error_has("Username or password failed - pophost settings invalid"));
}

TEST_F(PopSession, UidlListingWithBadAndDuplicateLines)
{
    conn_script s = login_ok();
    // STAT announces 4 messages, which sets the count and the range of valid numbers for the
    // listing.
    s.push_back(on_line("+OK 4 400\r\n"));
    // Of the five lines, 3 has no identifier and gets a placeholder, 9999 is out of range and is
    // ignored, and 1 and 2 share "aaa". The count stays 4.
    s.push_back(on_line("+OK\r\n1 aaa\r\n2 aaa\r\n3\r\n9999 far\r\n4 ddd\r\n.\r\n"));
    s.push_back(on_line("+OK 120\r\n"));
    pop_peer srv({s});
    entry(0, srv.port());
    ASSERT_EQ(pop_open(0), 1);
    // The complaint about a bad line is printed to standard output, so it has to be captured.
    testing::internal::CaptureStdout();
    EXPECT_EQ(pop_uidl_list(), 4);
    std::string page = testing::internal::GetCapturedStdout();
    EXPECT_NE(page.find("E8: Bad uidl line in message 3"), std::string::npos);
    EXPECT_EQ(pop_uidl_get(2), "aaa");
    EXPECT_EQ(pop_uidl_get(3), "Bad UIDL line");
    // With a duplicate identifier the lowest message number wins.
    EXPECT_EQ(pop_uidl_find("aaa"), 1);
    EXPECT_EQ(pop_uidl_find("ddd"), 4);
    EXPECT_EQ(pop_uidl_find("far"), -1);
    // A second reading would use up the "+OK 120" step and spoil the check below.
    EXPECT_EQ(pop_uidl_list(), 4);  // read once per connection
    // the listing was read to its end: the next reply is the next command's
    tcp_printf(mail_socket, "list 1\r\n");
    EXPECT_EQ(pop_reply_ok(), 1);
    EXPECT_EQ(readln_line, "+OK 120");
}

TEST_F(PopSession, EmptyMailboxSendsNoUidl)
{
    conn_script s = login_ok();
    s.push_back(on_line("+OK 0 0\r\n"));
    pop_peer srv({s});
    entry(0, srv.port());
    ASSERT_EQ(pop_open(0), 1);
    EXPECT_EQ(pop_uidl_list(), 0);
    pop_close();
    EXPECT_EQ(srv.heard(0).back(), "quit");
    EXPECT_EQ(srv.heard(0)[2], "stat");
    // The four lines are user, pass, stat and quit, which leaves no room for a uidl command.
    EXPECT_EQ(srv.heard(0).size(), 4u);
}

// After the refused listing the client reads headers, one reply per message, and builds an
// identifier from Message-ID or, where that is lacking, from Date.
TEST_F(PopSession, ServerWithoutUidlGivesIdentifiersFromHeaders)
{
    conn_script s = login_ok();
    s.push_back(on_line("+OK 2 200\r\n"));
    s.push_back(on_line("-ERR unknown command\r\n"));
    s.push_back(on_line("+OK\r\nSubject: a\r\nMessage-ID: <x1.y2>\r\n.\r\n"));
    s.push_back(on_line("+OK\r\nDate: Mon, 1 Jan 2001 10:00:00 +0100\r\n.\r\n"));
    pop_peer srv({s});
    entry(0, srv.port());
    ASSERT_EQ(pop_open(0), 1);
    EXPECT_EQ(pop_uidl_list(), 2);
    // The angle brackets and the dot each become an underscore.
    EXPECT_EQ(pop_uidl_get(1), "_x1_y2_");
    // Spaces are dropped, while the comma, the colons and the plus sign become underscores:
    // "10:00:00 +0100" turns into "10_00_00_0100".
    EXPECT_EQ(pop_uidl_get(2), "Mon_1Jan200110_00_00_0100");
    EXPECT_EQ(var_get("nouidl"), "WARNING: you should use a pop server that supports UIDL");
}

TEST(PopHelpers, HostsPortsAndNames)
{
    // This test has no fixture, so it clears the settings, the user record and the session itself.
    ini_reset();
    user_record_reset();
    pop_session_reset();
    ini_set(INI_POPHOST, "new.example");
    ini_set(INI_ORIGINAL_POPHOST, "old.example");
    user_info.pophosts[0].host = "old.example";
    user_info.pophosts[1].host = "old.example";
    // Entry 0 still holds the original host and is given the new one. Entry 1 holds the same name
    // and keeps it, and the empty entry 2 takes the configured host.
    EXPECT_EQ(pophost_name(0), "new.example");
    EXPECT_EQ(pophost_name(1), "old.example");
    EXPECT_EQ(pophost_name(2), "new.example");
    // An entry without a port uses 110 until INI_PORT is set, and that setting then applies to it.
    EXPECT_EQ(pophost_port(1), 110);
    EXPECT_EQ(pophost_port_str(1), "110");
    ini_set(INI_PORT, "995");
    EXPECT_EQ(pophost_port_str(1), "995");

    // An unset value counts as on. Of the values tried, only "true" and "TRUE" do; mixed case and
    // "1" count as off.
    struct {
        const char* value;
        int on;
    } trash[] = {{nullptr, 1}, {"true", 1}, {"TRUE", 1}, {"True", 0}, {"1", 0}, {"false", 0}};
    for (auto& t : trash) {
        if (t.value) ini_set(INI_NO_TRASH, t.value); else ini_unset(INI_NO_TRASH);
        EXPECT_EQ(no_trash_on(), t.on) << (t.value ? t.value : "unset");
    }
    EXPECT_EQ(attach_name_clean(""), "attach");
    EXPECT_EQ(attach_name_clean("my file(1).txt"), "myfile1.txt");
    std::string mid = "<a.b@c\xe9>";
    // Changes the string in place. The brackets, the dot and the byte above ASCII become
    // underscores, while the @ stays.
    get_mid_clean(mid);
    EXPECT_EQ(mid, "_a_b@c__");
}

}  // namespace
