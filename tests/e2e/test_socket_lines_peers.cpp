// test_socket_lines_peers.cpp - socket lines against real Dovecot POP3 and Postfix SMTP
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/lib/socket_lines.h"
#include "framework/output.h"
#include "framework/settings.h"

namespace {

// The peers that scripts/test.sh started, or a skip.
struct peers : ::testing::Test {
    // Filled from FENDRA_PEERS_DIR and handed to scripts/peers.sh when a test needs an account.
    std::string dir;
    int pop_port = 0, smtp_port = 0;
    void SetUp() override
    {
        const char* d = std::getenv("FENDRA_PEERS_DIR");
        const char* p = std::getenv("POP_PORT");
        const char* s = std::getenv("SMTP_PORT");
        // GTEST_SKIP returns from SetUp, so one missing variable is enough to skip the test before
        // its body runs.
        if (!d || !p || !s) GTEST_SKIP() << "no peers (FENDRA_PEERS_DIR unset)";
        dir = d;
        pop_port = std::atoi(p);
        smtp_port = std::atoi(s);
        ini_reset();
        ini_set(INI_POP_TIMEOUT, "10");
        sockline_reset();
        error_text_clear();
    }
    void TearDown() override { sockline_reset(); }
    // Leaves the connection in the shared mail_socket, where the tests' tcp_printf calls and the
    // closing check find it.
    void open_port(int port)
    {
        std::string host = "127.0.0.1";
        int err = 0;
        mail_socket = tcp_connect(host, port, &err);
        ASSERT_GE(mail_socket, 0) << tcp_error_text();
    }
};

}  // namespace

TEST_F(peers, pop3_login_stat_and_quit)
{
    // The process id gives each run its own mailbox, which "stat" below needs to be empty: process
    // 4242 logs in as sl4242 with password pwsl4242.
    std::string name = "sl" + std::to_string(getpid());
    std::string cmd = "bash " FENDRA_SOURCE_DIR "/scripts/peers.sh user " + dir + " " + name + " pw" + name;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    open_port(pop_port);
    // The server speaks first. Its greeting must be read before a command goes out, or each reply
    // would be compared with the command after its own.
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line.substr(0, 3), "+OK");
    // The refused password ends that login attempt, so the user name is sent again before the
    // right one.
    struct { std::string cmd; std::string want; } dialogue[] = {
        {"user " + name, "+OK"},
        {"pass wrong", "-ERR"},
        {"user " + name, "+OK"},
        {"pass pw" + name, "+OK"},
        {"stat", "+OK 0 0"},
        {"quit", "+OK"},
    };
    for (auto& d : dialogue) {
        tcp_printf(mail_socket, "%s\r\n", d.cmd.c_str());
        ASSERT_EQ(readln(), 1) << d.cmd << ": " << error_text_get();
        // Only the prefix counts: "+OK 0 0" compares 7 characters and ignores any text the server
        // adds.
        EXPECT_EQ(readln_line.substr(0, d.want.size()), d.want) << d.cmd;
    }
    EXPECT_EQ(readln(), 0);  // the server hung up after QUIT
    EXPECT_EQ(mail_socket, -1);
}

TEST_F(peers, smtp_greeting_ehlo_reply_and_quit)
{
    open_port(smtp_port);
    ASSERT_EQ(readln_reply(), 1);
    // A space after the code marks the last line of a reply; a hyphen there would mean that more
    // lines follow.
    EXPECT_EQ(readln_line.substr(0, 4), "220 ");
    tcp_printf(mail_socket, "ehlo %s\r\n", "client.x.example");
    ASSERT_EQ(readln_reply(), 1);  // past every "250-" line
    EXPECT_EQ(readln_line.substr(0, 4), "250 ");
    tcp_printf(mail_socket, "rcpt to:<a@b.example>\r\n");
    ASSERT_EQ(readln_reply(), 1);
    // atoi stops after the digits, so "503 5.5.1 Error" gives 503.
    EXPECT_GE(std::atoi(readln_line.c_str()), 500);  // no MAIL FROM yet
    tcp_printf(mail_socket, "quit\r\n");
    ASSERT_EQ(readln_reply(), 1);
    EXPECT_EQ(readln_line.substr(0, 3), "221");
    EXPECT_EQ(sock_drain(), 0);
}
