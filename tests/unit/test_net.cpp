// test_net.cpp - the NET client against scripted POPPASS, POP and SMTP peers
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/lib/list.h"
#include "framework/lib/net.h"
#include "tests/support/report_log.h"
#include "tests/support/script_server.h"

namespace {

// A record for the POPPASS service of a scripted server.
struct poppass : ::testing::Test {
    NET n;
    // Both callbacks are report_record, so whatever NET reports can be searched afterwards. The
    // short timeout matters for scripts in which the peer goes silent: without it a test would sit
    // waiting for a reply that never comes.
    void SetUp() override
    {
        report_lines().clear();
        net_init(&n, report_record, report_record);
        net_set_timeout(&n, 2, 0);
        net_set_user(&n, "demo", "oldsecret");
    }
    void TearDown() override
    {
        // The record is freed before the check, so lines reported while it shuts down are searched
        // for passwords as well.
        net_free(&n);
        for (auto& r : report_lines()) {  // no password ever reaches a report
            EXPECT_EQ(r.find("oldsecret"), std::string::npos) << r;
            EXPECT_EQ(r.find("newsecret"), std::string::npos) << r;
        }
    }
    // User and password set in SetUp stay in force, so a test can point the same record at one
    // scripted server after another.
    void to(const script_server& srv) { net_set(&n, "127.0.0.1", srv.port(), NET_POPPASS); }
};

// The POPPASS dialogue up to the reply to "newpass".
std::vector<script_step> dialogue(const std::string& newpass_reply)
{
    // The server speaks first, and each hear() holds the next reply back until the client has sent
    // something. Only the reply to "newpass" varies, so a test that uses this script gets through
    // the login and differs from there on.
    return {say("200 poppassd hello\r\n"), hear(), say("200 your password please\r\n"), hear(),
            say("200 your new password please\r\n"), hear(), say(newpass_reply), hear(), say("200 Bye.\r\n")};
}

}  // namespace

// There is no net_open() here: net_newpass() connects and logs in by itself, which is why "user"
// and "pass" come before "newpass" in what the server heard.
TEST_F(poppass, accepted_change)
{
    script_server srv(dialogue("200 Password changed, thank-you.\r\n"));
    to(srv);
    EXPECT_EQ(net_newpass(&n, "newsecret"), 1);
    EXPECT_EQ(net_quit(&n), 1);
    EXPECT_EQ(srv.heard(), (std::vector<std::string>{"user demo", "pass oldsecret", "newpass newsecret", "QUIT"}));
    EXPECT_TRUE(report_seen("NET: Password has been changed at POPPASS"));
    // The server hears the real passwords, while the report shows the same two commands with the
    // value replaced by "****".
    EXPECT_TRUE(report_seen("NET: Server <-- pass ****"));
    EXPECT_TRUE(report_seen("NET: Server <-- newpass ****"));
}

// The 500 arrives as the answer to "pass", so the open itself fails with 30. The error text is a
// fixed phrase followed by the server's own line in brackets.
TEST_F(poppass, refused_old_password)
{
    script_server srv({say("200 hello\r\n"), hear(), say("200 ok\r\n"), hear(), say("500 Old password is incorrect\r\n")});
    to(srv);
    EXPECT_EQ(net_open(&n), 30);
    EXPECT_TRUE(report_seen("NET: Failed password check to POPPASS"));
    EXPECT_STREQ(net_error_text(&n), "Incorrect Username/Password (500 Old password is incorrect)");
    EXPECT_EQ(net_error_code(&n), 30);
}

// Four kinds of refusal must all count as failure: a 5xx code, a 4xx code, a POP style "-ERR" and
// a line without any status.
TEST_F(poppass, refused_newpass_is_a_failure)
{
    for (const char* reply : {"500 Password not changed\r\n", "421 try later\r\n", "-ERR no\r\n", "whatever\r\n"}) {
        // Cleared for each reply, or the failure line of the previous round would satisfy the
        // check below.
        report_lines().clear();
        script_server srv(dialogue(reply));
        to(srv);
        EXPECT_EQ(net_newpass(&n, "newsecret"), 0) << reply;
        EXPECT_TRUE(report_seen("NET: New Password Failed at POPPASS")) << reply;
        net_quit(&n);
    }
}

// The peer disappears at different points: before the greeting, after "pass" and after "newpass".
// In the last script it stays connected but silent, so only the timeout ends the wait. An
// unanswered "newpass" must never pass for a changed password.
TEST_F(poppass, dropped_connection_is_a_failure)
{
    std::vector<std::vector<script_step>> scripts = {
        {hang_up()},
        {say("200 hello\r\n"), hear(), say("200 ok\r\n"), hear(), hang_up()},
        {say("200 hello\r\n"), hear(), say("200 ok\r\n"), hear(), say("200 ok\r\n"), hear(), hang_up()},
        {say("200 hello\r\n"), hear(), say("200 ok\r\n"), hear(), say("200 ok\r\n"), hear(), hold()},  // silent
    };
    for (size_t i = 0; i < scripts.size(); i++) {
        script_server srv(scripts[i]);
        to(srv);
        EXPECT_EQ(net_newpass(&n, "newsecret"), 0) << i;
        net_close(&n);
    }
}

// The protocol is line based, so a line end inside a value would start a second command: this user
// name would send "newpass evil" as a line of its own. The bad user name stops everything before
// the first byte, and a bad new password stops only the "newpass" command.
TEST_F(poppass, line_ends_in_values_are_never_sent)
{
    script_server srv({say("200 hello\r\n"), hear(), say("200 ok\r\n"), hear(), say("200 ok\r\n")});
    net_set_user(&n, "demo\r\nnewpass evil", "oldsecret");
    to(srv);
    EXPECT_EQ(net_newpass(&n, "newsecret"), 0);
    // A valid user name goes back in, so that with the second server only the new password, with
    // its lone CR, can cause the failure.
    net_set_user(&n, "demo", "oldsecret");
    net_close(&n);
    EXPECT_TRUE(srv.heard().empty());
    script_server srv2(dialogue("200 changed\r\n"));
    to(srv2);
    EXPECT_EQ(net_newpass(&n, "new\rsecret"), 0);
    net_close(&n);
    EXPECT_EQ(srv2.heard().size(), 2u);  // user and pass only
}

TEST_F(poppass, greeting_in_pieces_and_unreachable_hosts)
{
    // The client has to join the pieces into a whole line before it judges the code. The script
    // ends with the greeting, so this open must succeed without a login.
    script_server srv({say_bytes("200 hello\r\n")});
    to(srv);
    EXPECT_EQ(net_pop_smtp_open(&n, NET_POPPASS), 1);
    net_close(&n);
    net_set(&n, "127.0.0.1", 1, NET_POPPASS);  // nobody listens there
    EXPECT_EQ(net_open(&n), 32);
    EXPECT_STREQ(net_error_text(&n), "Failed to Connected to 'invalid ip address'");
    net_set(&n, "abc", 106, NET_POPPASS);
    EXPECT_EQ(net_open(&n), 32);
    EXPECT_TRUE(report_seen("NET: Could not open net -- IP Address not set {2}"));
    EXPECT_EQ(net_cmd(&n, NET_POPPASS, "QUIT"), 1);  // not open: nothing is sent
}

// Codes 200, 354 and 399 are accepted and leave n.code at 0; 421 and 550 are refused and stored
// there. "-ERR" and text without a number are refused too, but leave no code.
TEST(net, reply_acceptance)
{
    NET n;
    net_init(&n, nullptr, nullptr);
    struct { const char* reply; int ok; int code; } cases[] = {
        {"+OK ready", 1, 0}, {"-ERR no", 0, 0}, {"200 ok", 1, 0}, {"354 go on", 1, 0},
        {"399 odd", 1, 0}, {"421 closing", 0, 421}, {"550 no such user", 0, 550}, {"no number", 0, 0},
    };
    for (auto& c : cases) {
        // Reset for each case, so a code left by an earlier refusal cannot show up in the next
        // one.
        n.code = 0;
        EXPECT_EQ(net_reply_ok(&n, c.reply), c.ok) << c.reply;
        EXPECT_EQ(n.code, c.code) << c.reply;
    }
    EXPECT_STREQ(net_error_text(&n), "no number");
    EXPECT_EQ(net_error_code(nullptr), 1);
    EXPECT_EQ(net_open(nullptr), 100);
}

TEST(net, address_parts)
{
    std::string a = "Joe <joe.b@mail.x.example> more";
    EXPECT_EQ(addr_local_part(a).value_or("-"), "joe.b");
    EXPECT_EQ(addr_domain_part(a).value_or("-"), "mail.x.example");
    EXPECT_EQ(a, "Joe <joe.b@mail.x.example");
    EXPECT_FALSE(addr_local_part("nobody").has_value());
    EXPECT_EQ(addr_normal("a@b@c.example").value_or("-"), "a@b@c.example");
    EXPECT_EQ(addr_same("Joe@127.0.0.1", "joe@localhost"), 1);
    EXPECT_EQ(addr_same("joe@x.example", "jim@x.example"), 0);
    EXPECT_EQ(addr_name_to_ip("localhost"), "127.0.0.1");
}

// The second recipient is refused with 550, yet the message still goes out and the result is 1.
// The body line "." travels as ".." because a single dot ends an SMTP message, and the item
// holding a CRLF is sent as two lines.
TEST(net, forward_through_smtp_with_dots_doubled)
{
    script_server pop({say("+OK pop\r\n"), hear(), say("+OK\r\n"), hear(), say("+OK\r\n"), hear(), say("+OK bye\r\n")});
    std::vector<script_step> smtp = {say("220 smtp\r\n"), hear(), say("250 hi\r\n"), hear(), say("250 ok\r\n"),
                                     hear(), say("250 ok\r\n"), hear(), say("550 no\r\n"), hear(), say("354 go\r\n")};
    for (int i = 0; i < 6; i++) smtp.push_back(hear());
    smtp.push_back(say("250 queued\r\n"));
    smtp.push_back(hear());
    smtp.push_back(say("221 bye\r\n"));
    script_server srv(smtp);
    NET n;
    net_init(&n, nullptr, nullptr);
    net_set_timeout(&n, 2, 0);
    net_set_user(&n, "demo", "pw");
    net_set(&n, "127.0.0.1", pop.port(), NET_POP);
    net_set(&n, "127.0.0.1", srv.port(), NET_SMTP);
    LIST to, body;
    list_init(&to, nullptr);
    list_init(&body, nullptr);
    char a1[] = "Ann <ann@x.example>", a2[] = "bob@y.example", b1[] = "Subject: hi", b2[] = ".", b3[] = "two\r\nlines";
    list_add(&to, a1), list_add(&to, a2);
    list_add(&body, b1), list_add(&body, b2), list_add(&body, b3);
    EXPECT_EQ(net_fwd_index(&n, &to, &body), 1);
    net_free(&n);
    EXPECT_EQ(srv.heard(), (std::vector<std::string>{"HELO 127.0.0.1", "MAIL FROM: demo@127.0.0.1",
                                                     "RCPT TO: ann@x.example", "RCPT TO: bob@y.example", "DATA",
                                                     "to:    ann@x.example,", "   bob@y.example",
                                                     "from: demo@127.0.0.1", "Subject: hi", "..", "two", "lines",
                                                     ".", "QUIT"}));
    list_clear(&to);
    list_clear(&body);
}

// EXPECT_EXIT runs the call in a child process, so the exit with status 1 does not end the test
// program; the message is matched against the child's stderr.
TEST(net_death, use_before_init_ends_the_run)
{
    NET n;  // never initialised
    EXPECT_EXIT(net_open(&n), ::testing::ExitedWithCode(1), "Error Using Network before Init");
}
