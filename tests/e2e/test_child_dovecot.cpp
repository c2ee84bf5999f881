// test_child_dovecot.cpp - child accounts against the real peers: a child
// registered with a wrong and then the right POP password (Dovecot), and a
// held message accepted: resent to the child through Postfix, its copies
// gone from the parent's folder and server, the sender on the child's list.
// An accept while the child's own request holds the child's user lock
// either waits for it (both writers' lines kept) or, when the wait runs
// out, is refused with the message kept for a later accept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/lock.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/peer_accounts.h"

namespace {

// child_request - the child's own request as far as its record goes: from
// construction it holds the child's user lock and has read user.dat; end()
// writes the record back whole with a line of its own (through a rename, as
// the request's end does) and lets the lock go.
struct child_request {
    std::string dir, path, start;
    bool held = false;
    explicit child_request(const std::string& d) : dir(d), path(d + "/user")
    {
        lock_init("child", 0, 0, nullptr, nullptr);
        int got = 1;
        held = lock_get(path.c_str(), "list_new", 0, 300, 0, &got) == 1;
        start = read_file(dir + "/user.dat");
    }
    child_request(const child_request&) = delete;
    child_request& operator=(const child_request&) = delete;
    void end(const std::string& own_line)
    {
        write_file(dir + "/user.tmp", start + own_line);
        std::rename((dir + "/user.tmp").c_str(), (dir + "/user.dat").c_str());
        release();
    }
    void release()
    {
        if (held) lock_release(path.c_str());
        held = false;
    }
    ~child_request() { release(); }
};

// count_of - how often a text occurs in another
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class ChildDovecot : public ::testing::Test {
protected:
    cgi_area area;
    std::string parent, child;
    env_map browser;
    std::string token;
    std::string settings;      // the area's settings file
    std::string caddr, cdir;   // the child as its parent names it, its directory
    std::string subject;       // of the held message
    void SetUp() override
    {
        if (peers_dir().empty() || !std::getenv("POP_PORT") || !std::getenv("SMTP_PORT"))
            GTEST_SKIP() << "no peers";
        std::string tag = std::to_string(getpid()) + std::to_string(rand() % 100000);
        parent = "pa" + tag;
        child = "ch" + tag;
        add_account(parent, "parent-pw");
        add_account(child, "child-pw");
        settings = "pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) + "\nsmtphost 127.0.0.1\nsmtp_port " +
                   std::getenv("SMTP_PORT") + "\ndomain x.example\nno_tcode true\n";
        area.ini(settings);
        cgi_result r = cgi_post(area, "cmd=login&user=" + parent + "&pass=parent-pw", {{"REMOTE_ADDR", "127.0.0.1"}});
        token = set_cookie_value(r.header, "utok");
        ASSERT_FALSE(token.empty()) << r.out;
        browser = {{"HTTP_COOKIE", "utok=" + token + "; utokc=" + set_cookie_value(r.header, "utokc")},
                   {"REMOTE_ADDR", "127.0.0.1"}};
        std::ofstream(dir_of(parent, "127_0_0_1") + "/user.dat", std::ios::app)
            << "dflt_reply " << parent << "@x.example\nhas_checksum 0\n";
    }
    std::string dir_of(const std::string& name, const std::string& host)
    {
        return area.work + "/u_" + name.substr(0, 2) + "/" + name + "@" + host;
    }
    cgi_result get(const std::string& q) { return cgi_get(area, q + "&utoken=" + url_escape(token), browser); }
    cgi_result post(const std::string& b) { return cgi_post(area, b + "&utoken=" + url_escape(token), browser); }
    std::string file(const std::string& path) { return file_exists(path) ? read_file(path) : std::string(); }
    std::string parent_index() { return file(dir_of(parent, "127_0_0_1") + "/0/index.dat"); }
    // held_for_child - a message of a stranger to the registered child,
    // held in the parent's inbox as the child's fetch leaves it; its id.
    // The settings file gets the more lines first.
    std::string held_for_child(const std::string& tag, const std::string& more = "")
    {
        area.ini(settings + more);
        subject = tag + std::to_string(getpid());
        // the child is registered as its mail address names it
        caddr = child + "@x.example";
        cdir = dir_of(child, "x_example");
        std::filesystem::create_directories(cdir);
        write_file(cdir + "/user.dat", "sig kept\nparent " + parent + "@x.example\nhas_checksum 0\n");
        std::ofstream(dir_of(parent, "127_0_0_1") + "/user.dat", std::ios::app) << "ch: " << caddr << "\n";
        maildir_drop(parent, "From: Stranger <st@x.example>\nTo: " + caddr + "\nX-Child-To: " + caddr +
                                 "\nSubject: " + subject + "\n\nhello child\n");
        get("cmd=list_new");
        std::string index = parent_index();
        return index.substr(0, index.find('\t'));
    }
    // accepted_once - the message reached the child exactly once, its
    // copies are gone from the parent's folder and server, and its sender
    // is on the child's list among the child's other lines
    void accepted_once(const std::string& id, const cgi_result& out)
    {
        std::vector<std::string> got = pop_wait_count(child, "child-pw", 1);
        ASSERT_EQ(got.size(), 1u) << out.out;
        EXPECT_NE(got[0].find("hello child"), std::string::npos);
        EXPECT_NE(got[0].find(subject), std::string::npos);
        EXPECT_EQ(count_of(file(area.path("fendra.log")), "Open smtp host"), 1u) << "one resend";
        EXPECT_TRUE(maildir_texts(parent).empty()) << "the server copy is deleted";
        EXPECT_EQ(parent_index().find(id + "\t"), std::string::npos);
        std::string cdat = file(cdir + "/user.dat");
        EXPECT_NE(cdat.find("sig kept\n"), std::string::npos) << cdat;
        EXPECT_NE(cdat.find("af: st@x.example\nhas_checksum 0\n"), std::string::npos) << cdat;
    }
};

TEST_F(ChildDovecot, LoadWithABadThenAGoodPassword)
{
    std::string dat = dir_of(child, "127_0_0_1") + "/user.dat";
    cgi_result bad = post("child_load=1&child_edit=" + child + "&child_pass=wrong");
    EXPECT_EQ(file(dat).find("parent"), std::string::npos) << file(dat);
    EXPECT_EQ(file(dir_of(parent, "127_0_0_1") + "/user.dat").find("ch: "), std::string::npos);
    EXPECT_EQ(bad.body.find("child-pw"), std::string::npos);

    cgi_result good = post("child_load=1&child_edit=" + child + "&child_pass=child-pw");
    std::string text = file(dat);
    EXPECT_NE(text.find("parent " + parent + "@x.example\nhas_checksum 0\n"), std::string::npos) << text << good.out;
    EXPECT_NE(file(dir_of(parent, "127_0_0_1") + "/user.dat").find("ch: " + child + "@127.0.0.1"), std::string::npos);
    EXPECT_EQ(good.body.find("You are not registered as parent"), std::string::npos) << good.body;
}

TEST_F(ChildDovecot, AcceptResendsThroughPostfixAndDeletesTheCopies)
{
    std::string id = held_for_child("held");
    ASSERT_FALSE(id.empty());
    cgi_result out = post("child_accept=1&fld=0&item=" + id);

    accepted_once(id, out);
}

// The accept comes while the child's request holds the child's lock: it
// waits, and the child's record ends with the child's own write and the
// parent's line, neither overwriting the other.
TEST_F(ChildDovecot, AcceptDuringTheChildsRequestWaitsForItsLock)
{
    std::string id = held_for_child("race", "log dotlock\nlock_wait 60\n");
    ASSERT_FALSE(id.empty());
    child_request busy(cdir);
    ASSERT_TRUE(busy.held);
    auto accept = std::async(std::launch::async, [&] { return post("child_accept=1&fld=0&item=" + id); });
    // the parent is at the child's lock before the child's request ends
    std::string at_lock = "I do not have this File locked {" + cdir + "/user}";
    for (int i = 0; i < 600 && file(area.path("fendra.log")).find(at_lock) == std::string::npos; i++) usleep(50000);
    ASSERT_NE(file(area.path("fendra.log")).find(at_lock), std::string::npos);
    EXPECT_EQ(file(cdir + "/user.dat"), busy.start) << "nothing written under the child's lock";
    busy.end("real_name Bob Child\n");
    cgi_result out = accept.get();

    accepted_once(id, out);
    EXPECT_NE(file(cdir + "/user.dat").find("real_name Bob Child\n"), std::string::npos) << "the child's own write is kept";
}

// The child's request outlasts the parent's wait: the accept is refused with
// a message and changes nothing; once the child is done, the kept message
// is accepted.
TEST_F(ChildDovecot, AcceptRefusedWhileTheChildIsBusyKeepsTheMessage)
{
    std::string id = held_for_child("busy", "lock_wait 1\n");
    ASSERT_FALSE(id.empty());
    {
        child_request busy(cdir);
        ASSERT_TRUE(busy.held);
        cgi_result refused = post("child_accept=1&fld=0&item=" + id);
        EXPECT_NE(refused.body.find("Server busy, please try again."), std::string::npos) << refused.out;
        EXPECT_EQ(file(cdir + "/user.dat"), busy.start);
        EXPECT_NE(parent_index().find(id + "\t"), std::string::npos) << "the held copy is kept";
        EXPECT_EQ(maildir_texts(parent).size(), 1u) << "the server copy is kept";
        EXPECT_EQ(count_of(file(area.path("fendra.log")), "Open smtp host"), 0u) << "nothing resent";
    }
    cgi_result out = post("child_accept=1&fld=0&item=" + id);
    accepted_once(id, out);
}

}  // namespace
