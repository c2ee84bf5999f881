// test_rules.cpp - the filter rules as the fetch runs them against a small
// POP3 server: the match table, rule order, the trash copy that fails, the
// Move onto the inbox, and the escaped rule log
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "framework/framework.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/rule_names.h"
#include "mailstore/rules.h"
#include "mailui/send.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/pop_mailbox.h"

namespace {

const std::string MAIL = "From: Ann <ann@x.example>\nTo: me@x.example\nSubject: Special OFFER <b>now</b>\n"
                         "Message-ID: <1@x>\n\nhello\nBody Words here\n";

class rules : public ::testing::Test {
protected:
    cgi_area area;
    void SetUp() override
    {
        fresh_cache_state();
        ini_set(INI_WORKAREA, area.work);
        ini_set(INI_POP_TIMEOUT, "3");
        ini_set(INI_MCACHE_KBYTES, "-1");
        ini_set(INI_NO_TRASH, "false");
        user_info.user_id = "me@127.0.0.1";
        user_info.token_known = true;
        for (auto [n, name] : {std::pair{0, "Inbox"}, {1, "Trash Can"}, {2, "Copies"}, {3, "Saved"}, {4, "Other"}})
            user_info.folders[(size_t)n] = name;
        user_info.folder_count = 5;
        user_info.trash_num = 1;
        user_info.copies_num = 2;
        user_info.nextid = 1;
        user_info.max_download_msgs = 100;
        user_info.max_download_kbytes = 1000;
        std::filesystem::remove_all(user_dir_path(user_info.user_id));
        rule_set_fields({"(No Rule)", "From", "Subject", "To", "Body", "Sender", "CC"});
        rule_set_actions({"(No action)", "Move", "Copy", "Forward", "Delete"});
        rules_register();
        mail_hooks.pop_delete_item = pop_delete_item;
    }
    void TearDown() override
    {
        mail_hooks_reset();
        pop_session_reset();
        fld_index_reset();
        fresh_account_state();
    }
    void rule(const std::string& field, const std::string& text, const std::string& action,
              const std::string& folder = "Saved", int case_flag = 0)
    {
        UserRule r;
        r.field = field;
        r.text = text;
        r.action = action;
        r.folder = folder;
        r.case_flag = case_flag;
        user_info.rules.push_back(r);
    }
    // fetch - one session against the server, deleting after download off
    // unless asked
    void fetch(pop_mailbox& srv, int del = 0)
    {
        pop_session_reset();
        auto& e = user_info.pophosts[0];
        e.host = "127.0.0.1";
        e.user = "me";
        e.pass = "pw";
        e.del = del;
        ini_set(INI_PORT, std::to_string(srv.port()));
        ASSERT_EQ(pop_open(0), 1);
        pop_read();
        pop_close();
    }
    int count(int folder)
    {
        fld_counts c;
        return fld_stats(folder, c) ? c.records : -1;
    }
    // deleted - the client sent DELE for the message (the server applies it
    // at QUIT, after its answer)
    static bool deleted(pop_mailbox& srv)
    {
        for (const std::string& c : srv.log())
            if (c.rfind("dele ", 0) == 0 || c.rfind("DELE ", 0) == 0) return true;
        return false;
    }
};

TEST_F(rules, match_table)
{
    struct row {
        const char* field;
        const char* text;
        int case_flag;
        bool moves;
    } rows[] = {
        {"Subject", "offer", 0, true},
        {"Subject", "offer", 1, false},
        {"Subject", "OFFER", 1, true},
        {"Subject", "", 0, true},          // an empty text matches every message
        {"Body", "body words", 0, true},   // the message file, any line
        {"Body", "BODY WORDS", 1, false},
        {"Body", "nowhere", 0, false},     // and no other field instead
        {"Body", "Special", 0, true},      // headers are lines of the file too
        {"Body", "hello\nBody", 0, false}, // a text across lines is in no line
        {"From", "ann@x", 0, true},
        {"To", "me@x", 0, true},
        {"Sender", "ann", 0, false},       // no Sender header
        {"subject", "offer", 0, false},    // another letter case of a field name
        {"Betreff", "offer", 0, false},    // a translation
        {"(No Rule)", "", 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.field) + " " + r.text + " " + std::to_string(r.case_flag));
        SetUp();
        rule(r.field, r.text, "Move", "Saved", r.case_flag);
        pop_mailbox srv({msg("u1", MAIL)});
        fetch(srv);
        EXPECT_EQ(count(3), r.moves ? 1 : 0);
        EXPECT_EQ(count(0), r.moves ? 0 : 1);
        EXPECT_EQ(deleted(srv), r.moves);
        TearDown();
    }
}

TEST_F(rules, actions_of_another_language_or_unknown_do_nothing)
{
    for (const char* action : {"Verschieben", "move", "(No action)", ""}) {
        SetUp();
        rule("Subject", "", action);
        pop_mailbox srv({msg("u1", MAIL)});
        fetch(srv);
        EXPECT_EQ(count(0), 1) << action;
        EXPECT_EQ(count(3), 0) << action;
        TearDown();
    }
}

TEST_F(rules, rule_order)
{
    // Move first: the Copy after it never runs
    rule("Subject", "offer", "Move", "Saved");
    rule("Subject", "offer", "Copy", "Other");
    pop_mailbox a({msg("u1", MAIL)});
    fetch(a);
    EXPECT_EQ(count(3), 1);
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(count(0), 0);
    TearDown();
    // Copy then Move: both
    SetUp();
    rule("Subject", "offer", "Copy", "Other");
    rule("Subject", "offer", "Move", "Saved");
    pop_mailbox b({msg("u1", MAIL)});
    fetch(b);
    EXPECT_EQ(count(4), 1);
    EXPECT_EQ(count(3), 1);
    EXPECT_EQ(count(0), 0);
    EXPECT_TRUE(deleted(b));
}

TEST_F(rules, delete_goes_to_the_trash_and_ends_the_rules)
{
    rule("Subject", "offer", "Delete");
    rule("Subject", "offer", "Copy", "Other");
    pop_mailbox srv({msg("u1", MAIL)});
    fetch(srv);
    EXPECT_EQ(count(1), 1);
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(count(4), 0);
    EXPECT_TRUE(deleted(srv));
}

// A Move or Delete rule files a message away during a session whose QUIT
// is never answered, so the server keeps it: the next fetch deletes it
// there without taking it for new mail, even once the rule is gone.
TEST_F(rules, deletions_of_a_session_without_quit_are_sent_again)
{
    struct { const char* action; int folder; int del; } rows[] = {
        {"Move", 3, 0}, {"Move", 3, 1}, {"Delete", 1, 0}, {"Delete", 1, 1},
    };
    for (const auto& r : rows) {
        SetUp();
        std::string what = std::string(r.action) + (r.del ? " deleting after download" : "");
        rule("Subject", "offer", r.action);
        pop_faults no_quit;
        no_quit.quit_dropped = true;
        pop_mailbox broken({msg("u1", MAIL), msg("u2", "Subject: other\nMessage-ID: <2@x>\n\nkept\n")}, no_quit);
        fetch(broken, r.del);
        ASSERT_EQ(count(r.folder), 1) << what;
        ASSERT_EQ(broken.box().size(), 2u) << what << ": nothing was committed";
        user_info.rules.clear();  // the rules changed since
        pop_mailbox healthy(broken.box());
        fetch(healthy, r.del);
        for (const std::string& c : healthy.log())
            EXPECT_TRUE(c != "top 1 0" && c != "retr 1") << what << ": taken for new mail again (" << c << ")";
        EXPECT_EQ(count(r.folder), 1) << what;
        EXPECT_EQ(count(0), 1) << what << ": only the other message is in the inbox";
        std::vector<pop_msg> left = healthy.box();
        EXPECT_EQ(left.size(), r.del ? 0u : 1u) << what;
        if (!left.empty()) {
            EXPECT_EQ(left[0].uidl, "u2") << what;
        }
        EXPECT_FALSE(file_exists(user_file_path("dele.jnl"))) << what << ": the committed deletion stays noted";
        TearDown();
    }
}

// A Move or Delete rule killed at each step of filing a message away
// leaves it in one folder, once the next request has finished the move.
TEST_F(rules, a_rule_killed_while_filing_leaves_the_message_in_one_folder)
{
    static int kill_at = 0;
    for (const char* action : {"Move", "Delete"}) {
        for (int kill : {1, 10, 2, 3}) {
            SetUp();
            std::string what = std::string(action) + " kill " + std::to_string(kill);
            int folder = std::string(action) == "Move" ? 3 : 1;
            rule("Subject", "offer", action);
            pop_mailbox srv({msg("u1", MAIL)});
            kill_at = kill;
            pid_t child = fork();
            if (child == 0) {
                fld_cmd_state.move_step = [](int step) {
                    if (step == kill_at) _exit(9);
                };
                fetch(srv);
                _exit(0);
            }
            int st = 0;
            waitpid(child, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 9) << what << ": the step was never reached";
            fld_index_reset();
            fld_move_replay();  // the next request, under the lock
            EXPECT_EQ(count(0) + count(folder), 1) << what;
            EXPECT_FALSE(file_exists(user_file_path("move.jnl"))) << what;
            TearDown();
        }
    }
}

TEST_F(rules, a_failed_trash_copy_keeps_the_message)
{
    // the trash's index cannot be read: a directory stands in its place
    std::filesystem::create_directories(fld_file_path(1, "index.dat"));
    rule("Subject", "offer", "Delete");
    pop_mailbox srv({msg("u1", MAIL)});
    fetch(srv);
    EXPECT_EQ(count(0), 1);
    EXPECT_FALSE(deleted(srv));
}

TEST_F(rules, move_or_copy_onto_the_inbox_is_refused)
{
    for (const char* action : {"Move", "Copy"}) {
        SetUp();
        rule("Subject", "offer", action, "Inbox");
        pop_mailbox srv({msg("u1", MAIL)});
        fetch(srv);
        EXPECT_EQ(count(0), 1) << action;
        EXPECT_FALSE(deleted(srv)) << action;
        TearDown();
    }
}

TEST_F(rules, a_missing_folder_is_logged_and_ends_the_rules)
{
    rule("Subject", "offer", "Copy", "Gone");
    rule("Subject", "offer", "Move", "Saved");
    pop_mailbox srv({msg("u1", MAIL)});
    fetch(srv);
    EXPECT_EQ(count(3), 0);
    EXPECT_NE(rule_log_text().find("copy: Could not find folder (Gone)\n"), std::string::npos);
}

TEST_F(rules, three_actions_give_three_escaped_log_lines)
{
    rule("Subject", "offer", "Copy", "Other");
    rule("From", "ann", "Copy", "Copies");
    rule("Body", "words", "Move", "Saved");
    pop_mailbox srv({msg("u1", MAIL)});
    fetch(srv);
    rule_log_publish();
    std::string log = var_get("rule_log");
    EXPECT_EQ(log.find("<b>"), std::string::npos) << log;
    EXPECT_NE(log.find("&lt;b&gt;"), std::string::npos) << log;
    EXPECT_NE(log.back(), '\n');
    int lines = 0;
    for (char c : log) lines += c == '\n';
    // Copying, Copying, Body find matched, Moving
    EXPECT_EQ(lines, 3) << log;
    EXPECT_NE(log.find("Copying (Special OFFER"), std::string::npos) << log;
    EXPECT_NE(log.find("Moving ("), std::string::npos) << log;
}

TEST_F(rules, body_find_table)
{
    pop_mailbox srv({msg("u1", "Subject: a\n\nfirst LINE\nmiddle words Here\nab\nlast words")});
    fetch(srv);
    struct row {
        const char* text;
        int case_flag;
        int found;
    } rows[] = {
        {"Subject", 1, 1},      // the first bytes of the file
        {"last words", 1, 1},   // its last bytes, no line end after them
        {"LAST WORDS", 0, 1},   {"LAST WORDS", 1, 0}, {"line", 0, 1}, {"line", 1, 0},
        {"ab", 1, 1},           // shorter than the filter's key
        {"b", 0, 1},            {"z", 0, 0},          {"", 1, 1},
        {"words Here", 1, 1},   {"words here", 1, 0}, {"LINE\nmiddle", 0, 0},
        {"middle words Here\n", 1, 0}, {"last words and more", 0, 0},
    };
    for (const row& r : rows) EXPECT_EQ(rule_body_find(r.text, r.case_flag), r.found) << r.text << r.case_flag;
}

TEST_F(rules, the_log_stops_at_its_size)
{
    for (int i = 0; i < 3000; i++) rule_log_add("0123456789\n");
    EXPECT_EQ(rule_log_text().size(), RULE_LOG_MAX);
}

}  // namespace
