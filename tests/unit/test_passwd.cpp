// The password change against a scripted POPPASS server, and "res.dat".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/framework.h"
#include "framework/template.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/passwd.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/script_server.h"
#include "tests/support/stdout_capture.h"

namespace fs = std::filesystem;

namespace {

// Runs pass_change() against a scripted server on the loopback address and checks the lines sent,
// the message left for the user and the stored passwords. A request is refused locally when the
// new passwords differ, the account is not the user's own or a value holds a line end; after that
// the server decides, and only a success changes user_info. dialogue() varies the replies to
// "pass" and "newpass". passwd_conf.port must name the scripted server before pass_change() runs.
// The last test covers lookups in "res.dat".
std::vector<script_step> dialogue(const std::string& pass_reply, const std::string& newpass_reply)
{
    return {say("200 poppassd hello\r\n"), hear(), say("200 your password please\r\n"), hear(),
            say(pass_reply), hear(), say(newpass_reply), hear(), say("200 Bye.\r\n")};
}

class passwd : public FreshState {
protected:
    cgi_area area;
    void SetUp() override
    {
        FreshState::SetUp();
        ini_set(INI_WORKAREA, area.work);
        ini_set(INI_NO_LOCKS, "true");
        user_info.user_id = "ann@127.0.0.1";
        fs::create_directories(user_dir_path(user_info.user_id));
        // Entries 0 and 1 are the same account, entry 2 differs in the user and entry 3 in the
        // host. An update that compared only one of the two would change a wrong entry.
        auto& p = user_info.pophosts;
        p[0].host = "127.0.0.1", p[0].user = "ann", p[0].pass = "old";
        p[1].host = "127.0.0.1", p[1].user = "ann", p[1].pass = "old";
        p[2].host = "127.0.0.1", p[2].user = "bob", p[2].pass = "bobs";
        p[3].host = "other.example", p[3].user = "ann", p[3].pass = "old";
    }
};

TEST_F(passwd, success_updates_the_matching_entries_only)
{
    script_server srv(dialogue("200 your new password please\r\n", "200 Password changed\r\n"));
    passwd_conf.port = srv.port();
    EXPECT_EQ(pass_change("127.0.0.1", "ann", "old", "new", "new"), 1);
    // Waits for the script to finish, so the list of heard lines is complete before it is read.
    srv.wait();
    // An assertion and not an expectation, because the lines below index the first three entries.
    ASSERT_GE(srv.heard().size(), 3u);
    EXPECT_EQ(srv.heard()[0], "user ann");
    EXPECT_EQ(srv.heard()[1], "pass old");
    EXPECT_EQ(srv.heard()[2], "newpass new");
    EXPECT_EQ(info_msg_get(), "Password change succeeded");
    EXPECT_EQ(user_info.pophosts[0].pass, "new");
    EXPECT_EQ(user_info.pophosts[1].pass, "new");
    EXPECT_EQ(user_info.pophosts[2].pass, "bobs");
    EXPECT_EQ(user_info.pophosts[3].pass, "old");
}

// The refusal comes at "pass", before any new password is sent. The server's text becomes part of
// the message shown to the user, so its markup must not survive as tags.
TEST_F(passwd, a_refusal_keeps_the_passwords_and_escapes_the_server_text)
{
    script_server srv({say("200 poppassd hello\r\n"), hear(), say("200 your password please\r\n"), hear(),
                       say("500 <b>Old password is incorrect</b>\r\n"), hear(), hang_up()});
    passwd_conf.port = srv.port();
    EXPECT_EQ(pass_change("127.0.0.1", "ann", "bad", "new", "new"), 0);
    const std::string& msg = info_msg_get();
    EXPECT_EQ(msg.rfind("Change password failed. Error ", 0), 0u) << msg;
    EXPECT_EQ(msg.find("<b>"), std::string::npos) << msg;
    EXPECT_EQ(user_info.pophosts[0].pass, "old");
}

TEST_F(passwd, refusals_before_any_connection)
{
    // a listener that must see no client: each case is refused first
    int port = 0;
    int fd = loopback_listener(&port);
    passwd_conf.port = port;
    // Host and user must both belong to one stored account: the second case fails on the host, the
    // third on the user. The last names a valid account but has a line end in the new password,
    // and gets the same message.
    struct {
        const char* host;
        const char* user;
        const char* new1;
        const char* new2;
        const char* msg;
    } cases[] = {
        {"127.0.0.1", "ann", "a", "b", "The two new password entries dont match, please re enter"},
        {"evil.example", "ann", "n", "n", "Change password failed. Error not one of your accounts"},
        {"127.0.0.1", "carl", "n", "n", "Change password failed. Error not one of your accounts"},
        {"127.0.0.1", "ann", "n\r\nquit", "n\r\nquit", "Change password failed. Error not one of your accounts"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pass_change(c.host, c.user, "old", c.new1, c.new2), 0) << c.host;
        EXPECT_EQ(info_msg_get(), c.msg) << c.host;
    }
    // A waiting connection makes a listening socket readable even before accept(). With a zero
    // timeout select() only looks and returns at once, so 0 means that no client came.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 0};
    EXPECT_EQ(select(fd + 1, &set, nullptr, nullptr, &tv), 0);  // nobody connected
    close(fd);
    EXPECT_EQ(user_info.pophosts[0].pass, "old");
}

// The key ends at the first colon and the rest is the value, so "x:a:b" gives "a:b". The first of
// two equal keys wins, and "nam" does not find "name". An empty "advert" gives "noaddress", but a
// missing file gives an empty string.
TEST_F(passwd, res_lookup_table)
{
    ini_set(INI_TEMPLATES, area.tpl);
    EXPECT_EQ(res_lookup("advert"), "");  // no file
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the lookups read it.
    std::ofstream(area.tpl + "/res.dat") << "advert:\nname:Fendra Mail\nname:second\nnoval\nx:a:b\n";
    struct {
        const char* key;
        const char* value;
    } cases[] = {{"advert", "noaddress"}, {"name", "Fendra Mail"}, {"x", "a:b"}, {"noval", ""}, {"nam", ""}};
    for (const auto& c : cases) EXPECT_EQ(res_lookup(c.key), c.value) << c.key;
}

}  // namespace
