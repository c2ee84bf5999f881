// peer_accounts.cpp - accounts and mailboxes of the real peers (see peer_accounts.h)
#include "tests/support/peer_accounts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Tests reach Dovecot by two roads: POP3 sessions on loopback at POP_PORT, and the Maildir files
// under FENDRA_PEERS_DIR. add_account runs the peers script until pop_probe can log in; from then
// on maildir_drop can deliver a file and maildir_texts can read the stored ones without a session.
// pop_fetch_all drives a pop_conn through login, STAT and RETR, and pop_wait_count repeats such
// sessions until enough mail is there. The sequence number in maildir_drop is the only state kept
// here between calls.
std::string peers_dir() { return std::getenv("FENDRA_PEERS_DIR") ? std::getenv("FENDRA_PEERS_DIR") : ""; }

// pop_probe - whether Dovecot takes this login now
bool pop_probe(const std::string& name, const std::string& pass)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)std::atoi(std::getenv("POP_PORT")));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0) {
        // All commands go out without waiting for replies. The closing quit makes the server end
        // the connection, so the read loop stops even when neither expected text turns up.
        std::string say = "user " + name + "\r\npass " + pass + "\r\nquit\r\n";
        (void)!write(fd, say.data(), say.size());
        char buf[512];
        // The search covers everything gathered so far, so a "Logged in" split between two reads
        // is still found.
        for (ssize_t n; got.find("Logged in") == std::string::npos &&
                        got.find("-ERR") == std::string::npos &&
                        (n = read(fd, buf, sizeof buf)) > 0;)
            got.append(buf, (size_t)n);
    }
    close(fd);
    return got.find("Logged in") != std::string::npos;
}

// add_account - a POP3 account of its own for each test. Other tests change
// Dovecot's users file at the same time, and Dovecot reloads it only once
// its time stamp has settled, so the account is added until Dovecot takes it.
void add_account(const std::string& name, const std::string& pass)
{
    // The shell splits this line into words, so name and pass must each be one plain word.
    std::string cmd = "bash " + std::string(FENDRA_SOURCE_DIR) + "/scripts/peers.sh user " +
                      peers_dir() + " " + name + " " + pass + " >/dev/null 2>&1";
    // Six rounds of at least 1.1 s each: an account that is not taken fails the test after about
    // 6.6 s plus the script and probe time. The assertion returns from this function only; the
    // caller goes on.
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        usleep(1100000);
        if (pop_probe(name, pass)) return;
    }
    FAIL() << "Dovecot never took the account " << name;
}


// maildir_drop - a message file straight into the account's Maildir
void maildir_drop(const std::string& name, const std::string& text)
{
    static int seq = 0;
    std::string dir = peers_dir() + "/mail/" + name + "/Maildir/";
    // Two drops within one second differ by seq, two test processes by pid:
    // "1700000000.4242_0.fendra", then "1700000000.4242_1.fendra".
    std::string base = std::to_string(time(nullptr)) + "." + std::to_string(getpid()) + "_" +
                       std::to_string(seq++) + ".fendra";
    {
        // The inner block closes the stream, so the whole text is in the file before its owner
        // changes and it moves.
        std::ofstream f(dir + "tmp/" + base, std::ios::binary);
        f << text;
    }
    std::string cmd = "chown nobody:nogroup " + dir + "tmp/" + base;
    (void)!std::system(cmd.c_str());
    // A rename within one file system is atomic: a reader of new finds the complete message or
    // nothing. On failure this overload throws.
    std::filesystem::rename(dir + "tmp/" + base, dir + "new/" + base);
}

// maildir_texts - every message of the account as Dovecot holds it
std::vector<std::string> maildir_texts(const std::string& name)
{
    std::vector<std::string> out;
    for (const char* sub : {"new", "cur"}) {
        std::string dir = peers_dir() + "/mail/" + name + "/Maildir/" + sub;
        // With an error code, a directory that cannot be opened counts as empty instead of
        // throwing. Directory order is unspecified, so callers must not rely on the order of the
        // texts.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            std::ifstream f(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            out.push_back(ss.str());
        }
    }
    return out;
}

namespace {

// pop_conn - a plain POP3 client connection to the peers' Dovecot
struct pop_conn {
    // -1 means not connected; line, cmd and login then return false.
    int fd = -1;
    std::string buf;
    pop_conn()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)std::atoi(std::getenv("POP_PORT") ? std::getenv("POP_PORT") : "0"));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~pop_conn()
    {
        if (fd >= 0) close(fd);
    }
    // Hands out the next line with its line end. One read may bring several lines, so the surplus
    // stays in buf for later calls.
    bool line(std::string& out)
    {
        for (;;) {
            size_t lf = buf.find('\n');
            if (lf != std::string::npos) {
                out = buf.substr(0, lf + 1);
                buf.erase(0, lf + 1);
                return true;
            }
            char b[65536];
            ssize_t n = fd < 0 ? -1 : read(fd, b, sizeof b);
            if (n <= 0) return false;
            buf.append(b, (size_t)n);
        }
    }
    // True only for a +OK reply. The rest of a multi-line reply is left for the caller, who must
    // read it through line() before the next command, or it would be taken for that command's
    // reply.
    bool cmd(const std::string& c, std::string& reply)
    {
        std::string t = c + "\r\n";
        if (fd < 0 || write(fd, t.data(), t.size()) != (ssize_t)t.size()) return false;
        return line(reply) && reply.rfind("+OK", 0) == 0;
    }
    bool login(const std::string& name, const std::string& pass)
    {
        std::string r;
        // The greeting is read first; otherwise it would pass for the reply to user.
        return line(r) && cmd("user " + name, r) && cmd("pass " + pass, r);
    }
};

}  // namespace

// pop_fetch_all - every message through RETR
std::vector<std::string> pop_fetch_all(const std::string& name, const std::string& pass)
{
    std::vector<std::string> out;
    pop_conn c;
    std::string r;
    if (!c.login(name, pass) || !c.cmd("stat", r)) return out;
    // Skips "+OK ": from "+OK 3 1200" atoi reads 3 and stops at the space.
    int count = std::atoi(r.c_str() + 4);
    for (int i = 1; i <= count; i++) {
        if (!c.cmd("retr " + std::to_string(i), r)) break;
        std::string msg, l;
        while (c.line(l) && l != ".\r\n") msg += l.rfind("..", 0) == 0 ? l.substr(1) : l;
        out.push_back(msg);
    }
    c.cmd("quit", r);
    return out;
}

// pop_wait_count - the messages once n have arrived
std::vector<std::string> pop_wait_count(const std::string& name, const std::string& pass, size_t n, int seconds)
{
    std::vector<std::string> got;
    // Five rounds per second asked for, so 15 seconds means up to 75 sessions; the time they take
    // comes on top of the sleeps. After the last round the result may hold fewer than n messages,
    // so the caller checks its size.
    for (int i = 0; i < seconds * 5; i++) {
        got = pop_fetch_all(name, pass);
        if (got.size() >= n) break;
        usleep(200000);
    }
    return got;
}
