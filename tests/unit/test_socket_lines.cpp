// test_socket_lines.cpp - socket lines against a scripted peer on loopback
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/lib/socket_lines.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/script_server.h"

namespace {

// A fresh run whose reads time out after one second.
struct socklines : FreshState {
    // The base set-up runs first, so the short timeout is laid over the fresh state. It keeps the
    // tests that wait for a silent peer to about a second.
    void SetUp() override
    {
        FreshState::SetUp();
        ini_set(INI_POP_TIMEOUT, "1");
    }
    // Connects and leaves the descriptor in the global mail_socket, where readln looks for it. The
    // host is a local string because tcp_connect takes it by reference and may change it. A failed
    // ASSERT here leaves this helper only, not the test that called it.
    void open_to(const script_server& srv)
    {
        std::string host = "127.0.0.1";
        int err = 0;
        mail_socket = tcp_connect(host, srv.port(), &err);
        ASSERT_GE(mail_socket, 0);
        ASSERT_EQ(err, 0);
    }
};

}  // namespace

TEST_F(socklines, reply_split_byte_by_byte_is_one_line)
{
    // hold keeps the connection open, so the line has to be complete by its own line end and not
    // because the peer went away.
    script_server srv({say_bytes("+OK hello there\r\n"), hold()});
    open_to(srv);
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line, "+OK hello there");
}

TEST_F(socklines, two_lines_in_one_read_then_hang_up)
{
    script_server srv({say("+OK one\r\n+OK two\r\n"), hang_up()});
    open_to(srv);
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line, "+OK one");
    // Both lines came in together, so this one has to be served from what the first read left
    // over. The hang-up is reported only once those lines are used up.
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line, "+OK two");
    EXPECT_EQ(readln(), 0);
    EXPECT_EQ(readln_line, "");
    EXPECT_EQ(mail_socket, -1);
    // the reason is the hang-up, not whatever error the process saw last
    EXPECT_NE(error_text_get().find("E28: Error reading from pop/smtp (connection closed by the server)"),
              std::string::npos)
        << error_text_get();
}

TEST_F(socklines, long_lines_arrive_whole)
{
    std::string longline(3000, 'x'), huge(200000, 'y');
    script_server srv({say("+OK " + longline + "\r\n"), say_bytes("ab\rc\n\r\n", 1),
                       say(huge + "\r\nend\r\n"), hold()});
    open_to(srv);
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line, "+OK " + longline);
    ASSERT_EQ(readln(), 1);
    // The CR is followed by c and the first LF has no CR before it, so both stay in the line; only
    // the closing CR LF pair ends it and is dropped.
    EXPECT_EQ(readln_line, "ab\rc\n");  // a lone CR or LF does not end a line
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line, huge);
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln_line, "end");
}

TEST_F(socklines, silent_peer_times_out_and_keeps_the_socket)
{
    script_server srv({say("+OK ready\r\n"), hold()});
    open_to(srv);
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(readln(), 0);
    // A timeout and a hang-up both return 0 with an empty line. The caller tells them apart by
    // mail_socket, which stays open after a timeout and becomes -1 after a hang-up.
    EXPECT_GE(mail_socket, 0);
    EXPECT_EQ(readln_line, "");
    EXPECT_NE(error_text_get().find("E27: Timeout reading from pop/smtp server"), std::string::npos);
}

TEST_F(socklines, no_socket_is_an_immediate_error)
{
    // This error is printed at once, so the test looks for it on standard output and not in the
    // collected error text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(readln(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("E26: Invalid socket in readln"), std::string::npos);
}

TEST_F(socklines, multi_line_replies)
{
    // A dash as fourth character marks a reply that goes on: the first two lines are read past and
    // "250 last" is the one left in readln_line.
    script_server srv({say("250-first\r\n250-second\r\n250 last\r\n25\r\n220 next\r\n"), hold()});
    open_to(srv);
    ASSERT_EQ(readln_reply(), 1);
    EXPECT_EQ(readln_line, "250 last");
    ASSERT_EQ(readln_reply(), 1);
    EXPECT_EQ(readln_line, "25");  // shorter than four characters ends a reply
    ASSERT_EQ(readln_reply(), 1);
    EXPECT_EQ(readln_line, "220 next");
}

TEST_F(socklines, commands_are_sent_whole)
{
    std::string big(20000, 'z');
    script_server srv({hear(), hear()});
    open_to(srv);
    EXPECT_EQ(tcp_printf(mail_socket, "user %s\r\n", "demo"), 1);
    EXPECT_EQ(tcp_printf(mail_socket, "%s\r\n", big.c_str()), 1);
    close(mail_socket);
    // The socket was closed here directly, so the global must be cleared by hand; a stale number
    // could later name some other descriptor.
    mail_socket = -1;
    ASSERT_EQ(srv.heard().size(), 2u);
    EXPECT_EQ(srv.heard()[0], "user demo");
    EXPECT_EQ(srv.heard()[1], big);
}

TEST_F(socklines, write_to_a_closed_peer_then_read_fails)
{
    script_server srv({hang_up()});
    open_to(srv);
    srv.wait();
    // Gives the peer's close time to arrive before the writes start.
    usleep(50000);
    std::string big(1 << 20, 'q');
    tcp_printf(mail_socket, "%s", big.c_str());
    // The first write may still be accepted by the kernel, so neither result is checked. The
    // second meets a broken connection, and getting past it shows that SIGPIPE did not end the
    // process.
    tcp_printf(mail_socket, "%s", big.c_str());
    EXPECT_EQ(readln(), 0);
    EXPECT_EQ(mail_socket, -1);
}

TEST(socklines_trace, secrets_never_reach_the_trace)
{
    // A password is recognised by its text in any case and even in mid-line, and then the whole
    // line is replaced. The last row has nothing in its text to give it away, so only the secret
    // flag masks it. Masked lines end in a bare LF, while plain ones keep their CR LF.
    struct { const char* text; bool secret; const char* want; } cases[] = {
        {"user demo\r\n", false, "-> user demo\r\n"},
        {"pass s3cret\r\n", false, "-> pass ****\n"},
        {"PASS s3cret\r\n", false, "-> pass ****\n"},
        {"my password is x\r\n", false, "-> pass ****\n"},
        {"AUTH PLAIN AGRlbW8Ac2VjcmV0\r\n", false, "-> auth *****\n"},
        {"ZGVtbw==\r\n", true, "-> *****\n"},
    };
    for (auto& c : cases) EXPECT_EQ(tcp_trace_line(c.text, c.secret), c.want) << c.text;
    // 199 characters plus the 3 of "-> " make 202; from the 200 tried next, nothing is traced at
    // all.
    EXPECT_EQ(tcp_trace_line(std::string(199, 'a'), false).size(), 202u);
    EXPECT_EQ(tcp_trace_line(std::string(200, 'a'), false), "");
}

TEST_F(socklines, transcript_copy_and_the_answer_to_a_challenge)
{
    std::string path = testing::TempDir() + "/self_" + std::to_string(getpid()) + ".tmp";
    script_server srv({say("334 VXNlcm5hbWU6\r\n"), hear(), hear(), hear()});
    open_to(srv);
    ASSERT_EQ(copy_self_file(path.c_str()), 1);
    // Reading the 334 reply is what marks the next send as an answer to a challenge, so the order
    // of these calls matters.
    ASSERT_EQ(readln(), 1);
    tcp_printf(mail_socket, "ZGVtbw==\r\n");  // the answer to the challenge
    tcp_printf(mail_socket, "Subject: hi\r\n");
    tcp_printf(mail_socket, "\r\nbody\rend");
    // Ends the copy before the file is read back.
    copy_self_file(nullptr);
    // The answer is left out. CR LF and a lone CR both become LF, and the text that stopped at
    // "end" gains a line end.
    EXPECT_EQ(read_file(path), "Subject: hi\n\nbody\nend\n");
    std::filesystem::remove(path);
}

TEST_F(socklines, connect_lowercases_and_refuses_what_it_cannot_reach)
{
    script_server srv({say("+OK\r\n")});
    std::string host = "LocalHost";
    int err = 0;
    mail_socket = tcp_connect(host, srv.port(), &err);
    EXPECT_GE(mail_socket, 0);
    EXPECT_EQ(host, "localhost");
    ASSERT_EQ(readln(), 1);
    // The .invalid domain is reserved and never resolves, so this fails at the name lookup, which
    // is the case that sets err to 1.
    std::string nohost = "no-such-host.invalid";
    EXPECT_EQ(tcp_connect(nohost, 110, &err), -1);
    EXPECT_EQ(err, 1);
    // Cleared because a refused connection leaves err at 0; the reason is then in tcp_error_text.
    err = 0;
    std::string ip = "127.0.0.1";
    EXPECT_EQ(tcp_connect(ip, 1, &err), -1);  // nobody listens on port 1
    EXPECT_EQ(err, 0);
    EXPECT_STRNE(tcp_error_text(), "");
}

TEST_F(socklines, drain)
{
    // No connection is open yet, which gives -1 and not the 0 of a quiet one.
    EXPECT_EQ(sock_drain(), -1);
    script_server srv({say("+OK\r\n"), hear(), say("junk junk\r\nmore\r\n"), hold()});
    open_to(srv);
    ASSERT_EQ(readln(), 1);
    EXPECT_EQ(sock_drain(), 0);  // quiet connection
    tcp_printf(mail_socket, "noop\r\n");
    // the server's answer waited for, however long a loaded machine takes
    pollfd ready{mail_socket, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
    // Both lines with their line ends: 9 + 2 + 4 + 2 = 17 bytes. They are thrown away, so
    // readln_line stays empty.
    EXPECT_EQ(sock_drain(), 17);
    EXPECT_EQ(readln_line, "");
}

TEST(socklines_values, control_characters_are_refused)
{
    EXPECT_TRUE(tcp_value_ok("demo@x.example"));
    EXPECT_TRUE(tcp_value_ok("p\xe4ss word"));
    // A line end inside a value would start a second command on the wire, here DELE 1.
    EXPECT_FALSE(tcp_value_ok("demo\r\nDELE 1"));
    EXPECT_FALSE(tcp_value_ok("x\ny"));
    // The length is given because the constructor would otherwise stop at the NUL and test only
    // "a".
    EXPECT_FALSE(tcp_value_ok(std::string("a\0b", 3)));
    EXPECT_TRUE(is_dotted_ip("127.0.0.1"));
    EXPECT_FALSE(is_dotted_ip("127.0.0.1x"));
    EXPECT_FALSE(is_dotted_ip(""));
}

TEST_F(socklines, the_send_trace_in_the_log_hides_passwords)
{
    std::string log = testing::TempDir() + "/trace_" + std::to_string(getpid()) + ".log";
    // Path and switches must be set before the first send, and the file read back before they are
    // reset below.
    request_state.log_path = log;
    request_state.send_log = true;
    log_startup_end();
    debug_set(true);
    script_server srv({hear(), hear(), say("334 UGFzc3dvcmQ6\r\n"), hear()});
    open_to(srv);
    tcp_printf(mail_socket, "user %s\r\n", "demo");
    tcp_printf(mail_socket, "pass %s\r\n", "s3cret");
    ASSERT_EQ(readln(), 1);
    tcp_printf(mail_socket, "%s\r\n", "c2VjcmV0Mg==");  // the answer to the challenge
    std::string text = read_file(log);
    debug_set(false);
    request_state_reset();
    std::filesystem::remove(log);
    EXPECT_NE(text.find("-> user demo"), std::string::npos) << text;
    EXPECT_NE(text.find("-> pass ****"), std::string::npos) << text;
    // Five stars right after the arrow can only come from the challenge answer, as the pass line
    // has its command word in between.
    EXPECT_NE(text.find("-> *****"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("c2VjcmV0Mg"), std::string::npos) << text;
}
