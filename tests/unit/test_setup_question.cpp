// test_setup_question.cpp - the question setup_dialogue, help file, listings,
// pattern lists and the version probe
#include <gtest/gtest.h>

#include <pwd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "setup/wizard.h"
#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drives the wizard's questions with typed text and checks the answers, the console output and the
// log, along with the helpers for help text, listings, patterns and the version probe. type()
// loads the answers into a memory stream that wiz.in reads, and ask() then puts one question and
// returns the answer together with what was printed. The log goes to pksetup.log in the scratch
// directory, where the tests read it back. The answer table, input and log are global, so they are
// reset both before and after a test.
struct setup_dialogue : ::testing::Test {
    scratch_dir dir;
    FILE* in = nullptr;
    std::string typed;
    void SetUp() override
    {
        wizard_reset();
        wlog_reset();
        wlog_set_level(WLOG_DEBUG);
        inilog(".", "pksetup");
        ini_init(&wiz.pkvalues, wlog_error, wlog_debug);
        ini_attach_tables(&wiz.pkvalues, pkvalues_table, pkvalues_replace);
    }
    void TearDown() override
    {
        if (in) fclose(in);
        wizard_reset();
        wlog_reset();
    }
    // the answers the administrator types
    void type(const std::string& lines)
    {
        // The stream reads straight from the buffer of typed, so the old one is closed before that
        // buffer changes. For the same reason typed is a member: it has to outlive this call.
        if (in) fclose(in);
        typed = lines;
        in = fmemopen(typed.data(), typed.size(), "r");
        wiz.in = in;
    }
    // ask and capture the console
    std::string ask(int n, const char* def, std::string& console)
    {
        ::testing::internal::CaptureStdout();
        // The capture holds the prompts, complaints and repeated prompts of the whole question, up
        // to the accepted answer.
        std::string a = ask_question(n, def);
        console = ::testing::internal::GetCapturedStdout();
        return a;
    }
};

TEST_F(setup_dialogue, answers_are_normalised)
{
    // A yes or no question shows YES or NO but returns TRUE or FALSE. In the case "N\nno\n" the
    // capital N is refused with the message, the question is put again, and "no" gives FALSE.
    // Question 43 turns an exact lower-case word into its menu number, so custom becomes 3 while
    // Install stays as it is. A blank line takes the default; without one, question 41 asks again
    // until it reads 1.0, while question 55 returns an empty answer.
    struct {
        int question;
        const char* def;
        const char* typed;
        const char* answer;
        const char* shown;
    } cases[] = {
        {22, "FALSE", "\n", "FALSE", "[NO]? "},
        {22, "TRUE", "\n", "TRUE", "[YES]? "},
        {22, "NO", "YES\n", "TRUE", "[NO]? "},
        {22, "NO", "n\n", "FALSE", "[NO]? "},
        {22, "NO", "N\nno\n", "FALSE", "Please enter either \"YES\" or \"NO\"\n"},
        {22, "NO", "maybe\ny\n", "TRUE", "Please enter either \"YES\" or \"NO\"\n"},
        // a host, a directory or a name is never a yes or a no
        {47, "pop.x", "y\n", "y", "your pop host [pop.x]? "},
        {47, "TRUE", "\n", "TRUE", "your pop host [TRUE]? "},
        {47, "TRUE", "mail.x\n", "mail.x", ""},
        {46, "x", "no\n", "no", ""},
        {47, "pop.x", "  mail.example  \n", "  mail.example  ", ""},
        {47, "pop.x", "\r\n", "pop.x", ""},
        {43, "custom", "\n", "3", "do [3]? "},
        {43, "install", "\n", "1", "do [1]? "},
        {43, "upgrade", "\n", "2", "do [2]? "},
        {43, "remove", "\n", "4", "do [4]? "},
        {43, "Install", "\n", "Install", "[Install]? "},
        {41, nullptr, "\n\n1.0\n", "1.0", "it? "},
        {55, nullptr, "\n", "", "to quit? "},
    };
    for (const auto& k : cases) {
        type(k.typed);
        std::string console;
        EXPECT_EQ(ask(k.question, k.def, console), k.answer) << k.typed;
        // An empty shown text matches any output, so those rows check the answer alone.
        EXPECT_NE(console.find(k.shown), std::string::npos) << console;
    }
}

TEST_F(setup_dialogue, directory_answers_are_checked)
{
    mkdir("exists", 0700);
    std::string here = dir.path + "/exists";
    // Four lines answer one question: the relative path, the blank line and the missing directory
    // are each turned down, and the existing one is returned.
    type("relative/dir\n\n" + dir.path + "/missing\n" + here + "\n");
    std::string console;
    // question 0 wants an existing directory from the root
    EXPECT_EQ(ask(0, nullptr, console), here);
    EXPECT_NE(console.find("No root given! please enter a directory from the root\n"),
              std::string::npos);
    EXPECT_NE(console.find("/missing does not exist... please enter a valid directory\n"),
              std::string::npos);
    // question 4 takes a missing one, which the wizard creates later
    type(dir.path + "/new\n");
    EXPECT_EQ(ask(4, nullptr, console), dir.path + "/new");
    EXPECT_NE(console.find("/new does not exist... pksetup will create it\n"), std::string::npos);
    // An empty answer counts as one without a leading slash, code 1. Code 3 is an absolute path
    // that does not exist, and 0 a usable directory.
    EXPECT_EQ(check_dir_answer(""), 1);
    EXPECT_EQ(check_dir_answer("x"), 1);
    EXPECT_EQ(check_dir_answer("/no/such/dir"), 3);
    EXPECT_EQ(check_dir_answer(here.c_str()), 0);
}

TEST_F(setup_dialogue, q_and_end_of_input_end_the_run)
{
    type("q\n");
    // The question ends the process, so it runs in a child of the test, which checks for exit
    // status 0.
    EXPECT_EXIT(ask_question(22, "NO"), ::testing::ExitedWithCode(0), "");
    type("Q\n");
    EXPECT_EXIT(ask_question(47, "x"), ::testing::ExitedWithCode(0), "");
    type("");
    // End of input is not a blank line: the default /tmp is not taken and the run ends.
    EXPECT_EXIT(ask_question(0, "/tmp"), ::testing::ExitedWithCode(0), "");
    type("\n");
    // The blank line is no answer without a default, so the question is put again and then meets
    // the end of the input.
    EXPECT_EXIT(ask_question(41, nullptr, "fendra"), ::testing::ExitedWithCode(0), "");
}

TEST_F(setup_dialogue, help_sections)
{
    // A section runs from its bracketed name to the next one. The tab, the carriage return, the
    // blank line and the # lines are left out of the text.
    write_file("hbsetup.hlp",
               "# comment line\n"
               "[KEEP_TMPLTS_HELP]\n"
               "\tRemoves files.\r\n"
               "\n"
               "[EMPTY_HELP]\n"
               "[NEXT_HELP]\n"
               "Shared text.\n"
               "# hidden\n"
               "[LAST_HELP]\n");
    hlp_reader r;
    ASSERT_EQ(hlp_open(&r, "hbsetup.hlp"), 1);
    EXPECT_EQ(hlp_section(&r, "KEEP_TMPLTS_HELP"), "Removes files.\n");
    // A name with no text of its own shares the text of the section below it. LAST_HELP has
    // nothing below it and gets the standard sentence, as an unknown name does.
    EXPECT_EQ(hlp_section(&r, "EMPTY_HELP"), "Shared text.\n");
    EXPECT_EQ(hlp_section(&r, "LAST_HELP"), "No specific help is available for this question.");
    EXPECT_EQ(hlp_section(&r, "ABSENT"), "No specific help is available for this question.");
    EXPECT_EQ(hlp_close(&r), 1);
    wiz.support = "help@example";
    // The question mark prints the help, and the blank line then takes the default so that the
    // question ends.
    type("?\n\n");
    std::string console;
    ask(22, "NO", console);  // DEL_TMP_HELP has no section
    EXPECT_NE(console.find("No specific help"), std::string::npos);
    type("?\n\n");
    ask(28, "YES", console);
    EXPECT_NE(console.find("\nRemoves files.\n\nFor more information, e-mail: help@example\n"),
              std::string::npos);
    // The help file is looked for when help is asked for, so removing it now changes what the next
    // question prints.
    unlink("hbsetup.hlp");
    type("?\n\n");
    ask(28, "YES", console);
    EXPECT_NE(console.find("Error: Help file not found\n"), std::string::npos);
}

TEST_F(setup_dialogue, console_messages_are_logged_as_text)
{
    ::testing::internal::CaptureStdout();
    // The value itself holds %s and has to come out unchanged, which fails if the finished message
    // is used as a format a second time.
    wiz_error("bad %s", "100%s");
    wiz_info("note");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: bad 100%s\nnote\n");
    std::string log = read_file("pksetup.log");
    EXPECT_NE(log.find("Error: bad 100%s\n"), std::string::npos);
    EXPECT_NE(log.find("Info:  note\n"), std::string::npos);
    // a message with line ends (or a value holding one) is one record
    ::testing::internal::CaptureStdout();
    wiz_info("%s does not exist... pksetup will create it\n", "/a\nInfo:  forged");
    // The leading line end becomes a space in the log, hence the two spaces after "Error:" in the
    // record expected below.
    wiz_error("\nCannot remove %s: %s", "x", "y");
    ::testing::internal::GetCapturedStdout();
    log = read_file("pksetup.log");
    EXPECT_NE(log.find("Info:  /a Info:  forged does not exist... pksetup will create it\n"),
              std::string::npos);
    EXPECT_EQ(log.find("\nInfo:  forged"), std::string::npos);
    EXPECT_NE(log.find("Error:  Cannot remove x: y\n"), std::string::npos);
}

TEST_F(setup_dialogue, listings_stop_at_maxwild)
{
    mkdir("many", 0700);
    // Five names more than the limit, so the listing has to stop with matching files left over.
    for (int i = 0; i < MAXWILD + 5; i++) write_file("many/f" + std::to_string(i) + ".gif", "");
    write_file("many/other.txt", "");
    std::vector<std::string> names;
    EXPECT_EQ(wild_find_in("many", "*", names), MAXWILD);
    std::string log = read_file("pksetup.log");
    EXPECT_NE(log.find("MAXWILD exceeded"), std::string::npos);
    // The first and the last hit are the same place, so the warning is logged once and not for
    // each name left out.
    EXPECT_EQ(log.find("MAXWILD exceeded"), log.rfind("MAXWILD exceeded"));
    write_file("a.tpl", "");
    write_file("b.tpl", "");
    write_file("c.txt", "");
    EXPECT_EQ(wild_find("*.tpl", names), 2);
    EXPECT_EQ(wild_find_in("no-such-dir", "*", names), 0);
}

TEST_F(setup_dialogue, pattern_lists_last_match_wins)
{
    // The list is read to its end and the last pattern that fits decides, with ! turning a match
    // into 0: logo.gif fits *.gif and then !logo.gif, so the result is 0. Letter case is ignored,
    // and blanks and line ends around a pattern do not count. An empty or null list matches
    // nothing.
    struct { const char *list, *name; int result; } cases[] = {
        {"!*.gif, *.gif", "a.gif", 1},
        {"*.gif,!logo.gif", "logo.gif", 0},
        {"*.gif,!logo.gif", "other.GIF", 1},
        {"  *.jpg\r\n,*.wav", "x.jpg", 1},
        {"*.gif,*.jpg,*.wav", "notes.txt", 0},
        {"", "x", 0},
    };
    for (const auto& k : cases) EXPECT_EQ(list_match_trim(k.list, k.name), k.result) << k.list;
    EXPECT_EQ(list_match_trim(nullptr, "x"), 0);
}

TEST_F(setup_dialogue, working_directory_test)
{
    mkdir("sub", 0700);
    EXPECT_EQ(is_cwd(dir.path.c_str()), 1);
    // The directories are compared, not their spelling: sub/.. is the scratch directory again.
    EXPECT_EQ(is_cwd((dir.path + "/sub/..").c_str()), 1);
    EXPECT_EQ(is_cwd((dir.path + "/sub").c_str()), 0);
    EXPECT_EQ(is_cwd("/no/such"), 0);
}

// stand_in - a program in the working directory that prints text
void stand_in(const std::string& name, const std::string& output)
{
    // The text passes through the shell's printf, which turns \n and \r into line ends, so it must
    // hold no single quote or percent sign.
    write_file(name, "#!/bin/sh\nprintf '" + output + "'\n");
    chmod(name.c_str(), 0755);
}

TEST_F(setup_dialogue, version_probe)
{
    ini_context* pk = &wiz.pkvalues;
    ini_add(pk, "cgi_name", "fendra");
    stand_in("fendra.cgi", "Usage\\nVersion: fendra v3.1 \\n");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 1);
    // The version is the rest of the line after the v, with the trailing blank kept.
    EXPECT_STREQ(ini_value_idx(pk, PK_VERSION), "3.1 ");
    EXPECT_NE(access("ver.txt", F_OK), 0);
    // The first Version line has no v before its number and is passed over; the second gives 2.0,
    // without its carriage return.
    stand_in("fendra.cgi", "Version: fendra 3.1\\nVersion: x v2.0\\r\\n");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 1);
    EXPECT_STREQ(ini_value_idx(pk, PK_VERSION), "2.0");
    stand_in("fendra.cgi", "Version: 3.1\\n");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 0);
    EXPECT_NE(read_file("pksetup.log").find("cannot find version"), std::string::npos);
    unlink("fendra.cgi");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 0);
    EXPECT_NE(read_file("pksetup.log").find("Cannot obtain version information"),
              std::string::npos);
    ini_add(pk, "cgi_name", "../fendra");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 0);
}

TEST_F(setup_dialogue, version_probe_runs_nothing_another_user_may_change)
{
    ini_context* pk = &wiz.pkvalues;
    ini_add(pk, "cgi_name", "fendra");
    const passwd* web = getpwnam("www-data");
    ASSERT_NE(web, nullptr);
    // The program is also run as www-data, who needs to get into this directory to reach it.
    chmod(".", 0755);
    // The program prints its user id as its version, so 0 means it ran as root and 33 as www-data.
    // That number, like the chown below, ties the test to a system where www-data is 33 and the
    // test runs as root.
    struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* version;  // null: not run
    } cases[] = {
        {"root's, closed to others", 0755, 0, "0"},
        {"writable by others", 0757, 0, nullptr},
        {"writable by the group", 0775, 0, nullptr},
        {"another user's: run as that user", 0755, web->pw_uid, "33"},
        {"another user's, writable by others", 0777, web->pw_uid, nullptr},
    };
    for (const auto& c : cases) {
        unlink("ran");
        write_file("fendra.cgi", "#!/bin/sh\ntouch ran 2>/dev/null; echo \"Version: f v$(id -u)\"\n");
        // The same file serves all cases, so its owner and mode are set anew in each.
        chown("fendra.cgi", c.owner, 0);
        chmod("fendra.cgi", c.mode);
        // Without this a version from the case before could pass for a new one.
        ini_remove_all(pk, "version");
        EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), c.version ? 1 : 0) << c.what;
        if (c.version) EXPECT_STREQ(ini_value_idx(pk, PK_VERSION), c.version) << c.what;
        else EXPECT_NE(access("ran", F_OK), 0) << c.what;
    }
    symlink("fendra.cgi", "link.cgi");
    ini_add(pk, "cgi_name", "link");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 0);
}

TEST_F(setup_dialogue, version_probe_reads_no_input_and_no_shell)
{
    ini_context* pk = &wiz.pkvalues;
    ini_add(pk, "cgi_name", "fendra");
    // A program that would wait for input gets end of file at once.
    write_file("fendra.cgi", "#!/bin/sh\nread x; echo \"Version: f v[$x]$1\"\n");
    chmod("fendra.cgi", 0755);
    type("typed answer\n");
    EXPECT_EQ(get_cgi_version(pk, PK_CGI_NAME), 1);
    // The empty brackets show that read got nothing, although a typed answer was waiting in
    // wiz.in. The rest is the program's first argument, -version.
    EXPECT_STREQ(ini_value_idx(pk, PK_VERSION), "[]-version");
}

}  // namespace
