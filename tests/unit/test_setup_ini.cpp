// test_setup_ini.cpp - the wizard's settings list: adding, lookups, files
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/ini.h"
#include "setup/wizard.h"
#include "tests/support/report_log.h"
#include "tests/support/scratch_dir.h"

namespace {

// A context with the wizard's tables, reporting into the test log.
struct setup_ini : ::testing::Test {
    scratch_dir dir;
    ini_context c;
    void SetUp() override
    {
        // The recorded lines are shared by all tests, so an earlier test's reports could otherwise
        // satisfy a report_seen here.
        report_lines().clear();
        ini_init(&c, report_record, report_record);
        ini_attach_tables(&c, pkvalues_table, pkvalues_replace);
    }
    void TearDown() override { ini_free(&c); }
    // every pair as "name=value;"
    std::string pairs()
    {
        // ini_next returns names and values in turn, so each round takes two steps. The rewind is
        // needed because the position is kept in the context and earlier calls may have moved it.
        std::string s;
        ini_rewind(&c);
        while (const char* n = ini_next(&c)) {
            const char* v = ini_next(&c);
            s += std::string(n) + "=" + (v ? v : "?") + ";";
        }
        return s;
    }
    // Adds to what the context already holds, so a caller that wants only this text has to call
    // ini_free first.
    int load(const std::string& text)
    {
        write_file("in.dat", text);
        return ini_load(&c, "in.dat");
    }
};

TEST_F(setup_ini, write_then_load_round_trips)
{
    ini_add(&c, "action", "install");
    ini_add(&c, "tpl_set", "1 /t/marble /hbimg/marble marble Set");
    ini_add(&c, "tpl_set", "2 /t/wml /hbimg/wml wml Set");
    // The result is one more than the number of settings, so three give 4, both here and when
    // loading. That leaves 0 for a file that cannot be opened.
    EXPECT_EQ(ini_write(&c, "out.dat", "pksetup, version 3.0h"), 4);
    EXPECT_EQ(read_file("out.dat"),
              "# file written by pksetup, version 3.0h\n"
              "# library: INI v1.3c\n\n"
              "# Lines starting with # are comments\n\n"
              "action install\n"
              "tpl_set 1 /t/marble /hbimg/marble marble Set\n"
              "tpl_set 2 /t/wml /hbimg/wml wml Set\n");
    struct stat st;
    ASSERT_EQ(stat("out.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string before = pairs();
    // ini_free empties the list but keeps the tables, so the context can be loaded again without
    // another ini_init.
    ini_free(&c);
    EXPECT_EQ(ini_load(&c, "out.dat"), 4);
    EXPECT_EQ(pairs(), before);
}

TEST_F(setup_ini, load_line_table)
{
    // Only the first blank or tab ends the name; a second one belongs to the value. A line ending
    // in " /" goes on with the next, whose leading blanks are dropped, so "first" and "second"
    // join without a gap. A blank after the slash makes it plain text, and a comment line ends the
    // continuation, so smtphost stays a setting of its own. A word without a value gives no pair.
    struct {
        const char* text;
        const char* pairs;
    } cases[] = {
        {"domain  two.blanks\n", "domain= two.blanks;"},
        {"domain\tx y \n", "domain=x y ;"},
        {"   pophost indented\n", "pophost=indented;"},
        {"domain first /\n   second\n", "domain=firstsecond;"},
        {"domain a /\n b /\n\tc\n", "domain=abc;"},
        {"domain slash/ \nsmtphost s\n", "domain=slash/ ;smtphost=s;"},
        {"domain a /\n# comment\nsmtphost s\n", "domain=a;smtphost=s;"},
        {"x\nword\n", ""},
        {"domain one\r\n", "domain=one;"},
        {"domain 100%s done\n", "domain=100%s done;"},
        {"domain a\ndomain b\n", "domain=b;"},
        {"tpl_set a\ntpl_set b\n", "tpl_set=a;tpl_set=b;"},
        {"domain last line without end", "domain=last line without end;"},
    };
    for (const auto& k : cases) {
        ini_free(&c);
        load(k.text);
        EXPECT_EQ(pairs(), k.pairs) << k.text;
    }
}

TEST_F(setup_ini, long_lines_are_read_whole)
{
    std::string v(2000, 'v');
    load("domain " + v + "\n");
    EXPECT_EQ(ini_value(&c, "domain", false), v);
}

TEST_F(setup_ini, single_replaces_in_place_multi_appends)
{
    ini_add(&c, "domain", "a");
    ini_add(&c, "set", "s1");
    ini_add(&c, "domain", "b");
    ini_add(&c, "set", "s2");
    // An empty value is ignored and does not clear the entry, so domain is still "b".
    ini_add(&c, "domain", "");
    EXPECT_EQ(pairs(), "domain=b;set=s1;set=s2;");
    // Removes only the first entry of that name: s1 goes and s2 stays.
    ini_remove(&c, "set");
    EXPECT_EQ(pairs(), "domain=b;set=s2;");
}

TEST_F(setup_ini, lookups_walk_pairs_and_follow_replacements)
{
    ini_add(&c, "domain", "templates");
    ini_add(&c, "templates", "/var/spool/fendra");
    // workarea is not set. With true the lookup falls back to the name that pkvalues_replace gives
    // for it, here templates; with false it finds nothing.
    EXPECT_STREQ(ini_value(&c, "workarea", true), "/var/spool/fendra");
    EXPECT_EQ(ini_value(&c, "workarea", false), nullptr);
    EXPECT_STREQ(ini_value_idx(&c, PK_INSTALL_DIR), "/var/spool/fendra");
    EXPECT_TRUE(report_seen("replace located {workarea}={templates}"));
    // "templates" as a value of domain is never taken for the name.
    ini_free(&c);
    // smtphost occurs only as a value, so a search that compared every item and not just the names
    // would wrongly return "x".
    ini_add(&c, "domain", "smtphost");
    ini_add(&c, "x", "y");
    EXPECT_EQ(ini_value(&c, "smtphost", false), nullptr);
}

TEST_F(setup_ini, values_are_copies_and_next_follows)
{
    ini_add(&c, "tpl_set", "a");
    ini_add(&c, "domain", "d");
    ini_add(&c, "tpl_set", "b");
    EXPECT_STREQ(ini_value(&c, "tpl_set", false), "a");
    // Goes on after the entry found by the ini_value call just before, passing over domain, and
    // returns null once no further entry has the name.
    EXPECT_STREQ(ini_value_next(&c, "tpl_set"), "b");
    EXPECT_EQ(ini_value_next(&c, "tpl_set"), nullptr);
    LIST* l = ini_values(&c, "tpl_set");
    ASSERT_EQ(list_count(l), 2);
    // The list is read only after the entries are removed, which shows that it holds copies of its
    // own.
    ini_remove_all(&c, "tpl_set");
    list_rewind(l);
    EXPECT_STREQ(static_cast<char*>(list_next(l)), "a");
    EXPECT_STREQ(static_cast<char*>(list_next(l)), "b");
    // The caller owns the list. list_free releases what it holds, and the LIST itself has to be
    // freed separately.
    list_free(l);
    free(l);
}

TEST_F(setup_ini, secrets_are_masked_and_never_written)
{
    ini_add(&c, "manager_password", "hunter2");
    ini_add(&c, "domain", "d");
    EXPECT_STREQ(ini_value(&c, "manager_password", false), "hunter2");
    ini_write(&c, "out.dat", "w");
    EXPECT_EQ(read_file("out.dat").find("hunter2"), std::string::npos);
    EXPECT_NE(read_file("out.dat").find("domain d"), std::string::npos);
    // Removing the entry may be reported too, so it comes before the search through the recorded
    // lines.
    ini_remove(&c, "manager_password");
    for (const std::string& line : report_lines())
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_TRUE(report_seen("ini settings changed {manager_password=xxxxx}"));
}

TEST_F(setup_ini, reports_keep_percent_literal)
{
    ini_add(&c, "domain", "%s%n%d");
    // The value must reach the report as text. Used as a format, its percent signs would ask for
    // arguments that are not there.
    EXPECT_TRUE(report_seen("INI: ini settings changed {domain=%s%n%d}"));
}

TEST_F(setup_ini, missing_file_is_reported)
{
    EXPECT_EQ(ini_load(&c, "nope.dat"), 0);
    EXPECT_TRUE(report_seen("INI: file {nope.dat} could not be opened for ini settings"));
}

TEST_F(setup_ini, values_written_stay_on_one_line)
{
    // The line feed and the carriage return each become a blank. Written as they are, they would
    // make "smtphost evil" load as a setting of its own.
    ini_add(&c, "domain", "a\nsmtphost evil\rb");
    ini_write(&c, "out.dat", "w");
    ini_free(&c);
    ini_load(&c, "out.dat");
    EXPECT_EQ(pairs(), "domain=a smtphost evil b;");
}

// A value that ends as a continued line does, and a name read from an
// indented line that begins as a comment does, read back as they were.
TEST_F(setup_ini, values_like_continued_lines_and_names_like_comments_read_back)
{
    // The zero byte is added as a single char because a string literal converted to std::string
    // would end there. The lines after the first yield no pair.
    load(std::string("  #name value\n") + '\0' + "\x15 nameless\n\r \xb8\n");
    // Written plainly, this value would look like a continued line and swallow the domain line
    // after it; the lone slash would do the same to smtphost.
    ini_add(&c, "cgi_path", "/usr/lib /");
    ini_add(&c, "domain", "/");
    ini_add(&c, "smtphost", "x.example");
    std::string before = pairs();
    ASSERT_EQ(before, "#name=value;cgi_path=/usr/lib /;domain=/;smtphost=x.example;");
    ini_write(&c, "out.dat", "w");
    ini_free(&c);
    ini_load(&c, "out.dat");
    EXPECT_EQ(pairs(), before);
}

TEST_F(setup_ini, product_file_skips_host_sections_and_comment_words)
{
    write_file("fendra.ini",
               "templates /t\n"
               "  #debug true\n"
               "vhost other.example\n"
               "templates /other\n"
               "vend\n"
               "smtphost s\n");
    // Two settings count, so the result is 3. Everything from vhost to vend is skipped, or /other
    // would replace /t, and the indented "#debug" is dropped here although ini_load keeps such a
    // name.
    EXPECT_EQ(ini_load_product(&c, "fendra.ini"), 3);
    EXPECT_EQ(pairs(), "templates=/t;smtphost=s;");
}

TEST_F(setup_ini, yes_and_count)
{
    ini_add(&c, "wml", "Yes please");
    ini_add(&c, "domain", "no");
    // A value that starts with "Yes" is enough for 1, while "no" and a missing name both give -1.
    // ini_count counts names and values separately, so two settings make 4.
    EXPECT_EQ(ini_yes_idx(&c, PK_WML), 1);
    EXPECT_EQ(ini_yes(&c, "domain"), -1);
    EXPECT_EQ(ini_yes(&c, "absent"), -1);
    EXPECT_EQ(ini_count(&c), 4);
}

TEST_F(setup_ini, replace_current_hands_back_the_old_text)
{
    ini_add(&c, "domain", "old");
    // The replacement applies to the item ini_next returned last, so two steps are needed: the
    // first gives the name, the second the value. The old text then belongs to the caller, who
    // frees it.
    ini_rewind(&c);
    ini_next(&c);
    ini_next(&c);
    char* old = ini_replace_current(&c, "new");
    EXPECT_STREQ(old, "old");
    free(old);
    EXPECT_STREQ(ini_value(&c, "domain", false), "new");
}

TEST(setup_ini_guard, use_before_init_ends_the_run)
{
    // This test does without the fixture, whose SetUp would call ini_init. The exit is checked in
    // a child process, so the test itself goes on, and a null context simply gives null.
    ini_context c;
    EXPECT_EXIT(ini_value(&c, "x", false), ::testing::ExitedWithCode(1),
                "Error Using ini before Init");
    EXPECT_EQ(ini_value(nullptr, "x", false), nullptr);
}

}  // namespace
