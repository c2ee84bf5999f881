// test_settings.cpp - the settings file reader
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "framework/entry.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "mailstore/user_record.h"
#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

namespace {
// Gives each test its own directory, cleared settings and a known program name and URL. The read
// helper writes a settings file there and runs the reader on it. It does not clear the settings,
// so several readings in one test add up.
struct settings : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/fendra-ini-XXXXXX";
        dir = mkdtemp(tmpl);
        ini_reset();
        request_state_reset();
        // These fields are filled in after request_state_reset, which would otherwise clear them.
        request_state.base_name = "fendra";
        request_state.cgi_url = "/cgi-bin/fendra";
        request_state.log_path = dir + "/fendra.log";  // immediate errors are logged
    }
    void TearDown() override { fs::remove_all(dir); }
    // read - writes the file and reads it for the host; the page text shown
    std::string read(const std::string& text, const std::string& host = "localhost", int want = 1)
    {
        write_file(dir + "/fendra.ini", text);
        ::testing::internal::CaptureStdout();
        // The reader gets the program's path and derives the file name from it: "fendra" leads to
        // "fendra.ini" beside it.
        int r = ini_read(dir + "/fendra", host);
        // Flushed so that text still in the stdio buffer is captured too.
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, want);
        return out;
    }
};

struct value_case {
    const char* file;
    int pos;
    const char* value;  // nullptr: unset
};
}  // namespace

TEST_F(settings, values_by_line_rules)
{
    const value_case cases[] = {
        {"DEBUG true\n", INI_DEBUG, "true"},                       // keywords are lower-cased
        {"debug TRUE\n", INI_DEBUG, "TRUE"},                       // values are not
        {"pophost  mail.x  \n", INI_POPHOST, "mail.x"},            // trimmed
        {"pophost a\npophost b\n", INI_POPHOST, "b"},              // the last line wins
        {"domain\n", INI_DOMAIN, nullptr},                         // keyword alone: no value
        {"domain   \n", INI_DOMAIN, ""},                           // blanks only: empty, set
        {"fetch_min\n", INI_FETCH_MIN, "200"},                     // default stays
        {"pop_timeout   \n", INI_POP_TIMEOUT, ""},                 // empty beats the default
        {"reply_prefix False\n", INI_REPLY_PREFIX, ""},
        {"", INI_REPLY_PREFIX, ">"},
        {"debug true\r\nrset 1\r\n", INI_DEBUG, "true"},          // CR LF line ends
        {"# debug true\n\n   \n", INI_DEBUG, nullptr},            // comments, empty lines
        {"\tsmtphost\tout.x\n", INI_SMTPHOST, "out.x"},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.file);
        // Values of earlier readings stay otherwise, and a row that expects an unset value could
        // see one from the row before.
        ini_reset();
        read(c.file);
        // ini_get gives an empty text both for an unset keyword without a default and for one set
        // to blanks. Only ini_is_set tells "domain" alone from "domain" followed by blanks.
        if (!c.value)
            EXPECT_FALSE(ini_is_set(c.pos));
        else
            EXPECT_EQ(ini_get(c.pos).c_str(), std::string(c.value));
    }
}

TEST_F(settings, booleans)
{
    read("rset TRUE\nnfs 1\nwml yes\nkcgi true\n");
    EXPECT_EQ(ini_bool(INI_RSET), 1);
    EXPECT_EQ(ini_bool(INI_NFS), 1);
    // "yes" does not count as true. The values taken as true here are 1 and "true" in either case.
    EXPECT_EQ(ini_bool(INI_WML), 0);
    EXPECT_EQ(ini_bool(INI_KCGI), 1);
    EXPECT_EQ(ini_bool(INI_ISO), 0);
}

TEST_F(settings, defaults_after_reading)
{
    read("");
    for (int i = 0; i < ini_specs_count; i++) {
        const ini_spec& e = ini_specs[i];
        // An entry not marked as stored has its default only in the table, so ini_get shows it as
        // empty.
        EXPECT_EQ(ini_get(e.pos), e.stored ? e.text : "") << ini_keys[e.pos];
    }
    EXPECT_EQ(ini_get(INI_USER_PREFIX), "u_");
    EXPECT_EQ(ini_get(INI_POP_BUSY), "try again");
    // An unset `hbimg` follows the cgi URL, also when `cgi_path` changes it later.
    EXPECT_EQ(ini_get(INI_HBIMG), "/cgi-bin/fendra");
    request_state.cgi_url = "/mail/x";
    EXPECT_EQ(ini_get(INI_HBIMG), "/mail/x");
}

TEST_F(settings, typed_readers_take_their_defaults_from_the_table)
{
    struct {
        int pos;
        const char* value;  // nullptr: unset
        int got;
    } numbers[] = {
        {INI_AUTO_LOGOUT_MINS, nullptr, 60}, {INI_AUTO_LOGOUT_MINS, "15", 15},
        {INI_AUTO_LOGOUT_MINS, "0", 60},     {INI_AUTO_LOGOUT_MINS, "soon", 60},
        {INI_AUTO_LOGOUT_MINS, "", 60},      {INI_LOCK_WAIT, "0", 0},
        {INI_LOCK_WAIT, nullptr, 5},         {INI_PORT, nullptr, 110},
        {INI_PORT, "995", 995},              {INI_PORT, "99999", 110},
        {INI_SMTP_PORT, nullptr, 25},        {INI_POP_TIMEOUT, "-3", 30},
        {INI_PAGESIZE, "abc", 0},            {INI_PAGESIZE, "12", 12},
    };
    // A value that is empty, not a number or out of bounds falls back to the default: port "99999"
    // gives 110 and pop_timeout "-3" gives 30. The bounds differ by setting, so "0" stands for
    // lock_wait but turns into 60 for auto_logout_mins.
    for (const auto& c : numbers) {
        ini_reset();
        if (c.value) ini_set(c.pos, c.value);
        EXPECT_EQ(ini_int(c.pos), c.got) << ini_keys[c.pos] << "=" << (c.value ? c.value : "(unset)");
    }
    ini_reset();
    EXPECT_EQ(ini_bool(INI_FORCE_PRIMARY), 1);
    EXPECT_EQ(ini_bool(INI_UTOK_COOKIE), 1);
    EXPECT_EQ(ini_bool(INI_WML), 0);
    ini_set(INI_UTOK_COOKIE, "false");
    // A value in the file can also switch off a setting that is on by default.
    EXPECT_EQ(ini_bool(INI_UTOK_COOKIE), 0);
    EXPECT_EQ(ini_str(INI_WASTE_NAME), "Trash Can");
    EXPECT_EQ(ini_str(INI_PORT), "110");
    ini_set(INI_WASTE_NAME, "Bin");
    EXPECT_EQ(ini_str(INI_WASTE_NAME), "Bin");
    // one entry per position, every numeric default inside its own bounds
    for (int i = 0; i < ini_specs_count; i++) {
        const ini_spec& e = ini_specs[i];
        // Comparing addresses shows that the lookup finds this very entry. A second entry for the
        // same position would fail here.
        EXPECT_EQ(ini_spec_of(e.pos), &e) << ini_keys[e.pos];
        if (e.kind == INI_KIND_INT) {
            // The default is what a value out of bounds falls back to, so it must lie within the
            // bounds itself.
            EXPECT_GE(ini_default_int(e.pos), e.min) << ini_keys[e.pos];
            EXPECT_LE(ini_default_int(e.pos), e.max) << ini_keys[e.pos];
        }
    }
}

TEST_F(settings, key_table)
{
    // Fixed numbers pin the order of the table: a keyword put in or taken out ahead of "smtp_auth"
    // would shift it from 158.
    EXPECT_EQ(ini_key_index("templates"), 0);
    EXPECT_EQ(ini_key_index("smtp_auth"), 158);
    EXPECT_EQ(ini_key_index("dump"), INI_DUMP);
    EXPECT_EQ(ini_key_index("allow../"), INI_ALLOW_DOTDOT);
    EXPECT_EQ(ini_key_index(""), -1);  // the reserved position has no keyword
    // The lookup itself tells capitals from small letters. The file reader lowers the keyword
    // first, which is why "DEBUG true" works in a file.
    EXPECT_EQ(ini_key_index("DEBUG"), -1);
    int named = 0;
    // Adds one for each keyword that is not empty, so the reserved position is not counted.
    for (const char* k : ini_keys) named += *k != 0;
    EXPECT_EQ(named, 158 + 2);  // and the two test-account passwords after them
    EXPECT_EQ(ini_key_index("testweb_password"), 159);
}

TEST_F(settings, unknown_keywords_and_junk)
{
    std::string junk = "templates /t\nbogus 1\n";
    // The length 16 is given because the text contains zero bytes. Without it the string would
    // stop at the first one, lose its newline and run into the next line.
    junk += std::string("\x01\xff\xfe garbage\0\0 x\n", 16);
    junk += std::string(100000, 'k') + " v\n";
    // The value is longer than INI_VALUE_MAX and must be cut to that size, not refused.
    junk += "pophost " + std::string(5000, 'p') + "\n";
    junk += "debug true";  // no newline at the end
    std::string out = read(junk);
    // An unknown keyword is reported with its line number and the reading goes on, so the valid
    // lines after the junk still count.
    EXPECT_NE(out.find("E24: Unknown ini file setting line 2 {bogus}"), std::string::npos);
    EXPECT_NE(out.find("E24: Unknown ini file setting line 3 {"), std::string::npos);
    EXPECT_NE(out.find("E24: Unknown ini file setting line 4 {kkk"), std::string::npos);
    EXPECT_EQ(ini_get(INI_TEMPLATES), "/t");
    EXPECT_EQ(ini_get(INI_POPHOST).size(), INI_VALUE_MAX);
    EXPECT_EQ(ini_get(INI_DEBUG), "true");
}

TEST_F(settings, vhost_sections)
{
    // Lines before the first section hold for every host, and a section's lines replace them for
    // its own host. The last section has no "vend" and runs to the end of the file.
    const char* file =
        "fetch_min 1\n"
        "vhost a.example\nfetch_min 2\nvend\n"
        "vhost A.example\npop_retry 9\nvend\n"
        "vhost\nlock_wait 7\nbogus\nvend\n"
        "vhost b.example\nsmtphost b\n";
    read(file, "a.example");
    EXPECT_EQ(ini_get(INI_FETCH_MIN), "2");
    EXPECT_EQ(ini_get(INI_POP_RETRY), "1");  // capitals never match
    EXPECT_EQ(ini_get(INI_LOCK_WAIT), "5");  // "vhost" alone applies to no host
    EXPECT_FALSE(ini_is_set(INI_SMTPHOST));
    // A second reading for another host keeps what only the first host set.
    std::string out = read(file, "b.example");
    // The common line "fetch_min 1" is read again and the section of a.example is skipped, so its
    // 2 is gone.
    EXPECT_EQ(ini_get(INI_FETCH_MIN), "1");
    EXPECT_EQ(ini_get(INI_SMTPHOST), "b");
    EXPECT_EQ(out.find("E24"), std::string::npos);  // skipped lines give no E24
}

TEST_F(settings, vhost_match_takes_the_host)
{
    setenv("FENDRA_T_HOST", "Mail.Example", 1);
    setenv("FENDRA_T_BAD", "x.example\r\nSet-Cookie: a=b", 1);
    // The vhost_match line names an environment variable whose value, in small letters, takes the
    // place of the host passed in. It stands before the section, so "vhost mail.example" already
    // sees the new host.
    read("vhost_match FENDRA_T_HOST\nvhost mail.example\nsmtphost m\nvend\n", "other");
    EXPECT_EQ(request_state.vhost, "mail.example");
    EXPECT_EQ(ini_get(INI_SMTPHOST), "m");
    // Set by hand, so the next check can show that a value with a line break leaves the host as it
    // was.
    request_state.vhost = "other";
    read("vhost_match FENDRA_T_BAD\n", "other");
    EXPECT_EQ(request_state.vhost, "other");
    // The environment belongs to the process and would carry over into later tests.
    unsetenv("FENDRA_T_HOST");
    unsetenv("FENDRA_T_BAD");
}

TEST_F(settings, body_add_joined_once_per_reading)
{
    const char* file = "body_add  one \nbody_add two\nbody_add three\n";
    read(file);
    // The lines are joined with CR LF within one reading, and the next reading starts anew. If it
    // added to the old value, there would be six parts instead of three.
    read(file);
    EXPECT_EQ(ini_get(INI_BODY_ADD), "one\r\ntwo\r\nthree");
}

// The lines the setup wizard's customise flow writes: "set NAME TEXT" and
// wrapped `set` and `body_add` lines ending in " /".
TEST_F(settings, wizard_set_and_continued_lines)
{
    const std::string applet = "<applet code=\"Scrolltext.class\" width = 80% height = 40>" +
                               std::string(600, 'm') + "</applet>";
    struct wizard_case {
        std::string file;
        const char* var;    // the template variable looked at, or nullptr
        std::string value;  // its value, or the `body_add` value
        const char* e24;    // an E24 text expected, or nullptr for none
    };
    const wizard_case cases[] = {
        {"set logo my.gif\n", "logo", "my.gif", nullptr},
        {"SET background   b.jpg  \r\n", "background", "b.jpg", nullptr},
        {"set scrollmessage " + applet + "\n", "scrollmessage", applet, nullptr},  // kept whole
        {"set scrollmessage <applet a> /\n<param b> /\n   </applet>\n", "scrollmessage",
         "<applet a><param b></applet>", nullptr},
        {"set logo a  /\n b.gif\n", "logo", "a b.gif", nullptr},  // blanks before " /" stay
        {"vhost other\nset logo no.gif\nvend\n", "logo", "", nullptr},
        {"set\nset \n", nullptr, "", nullptr},
        {"body_add first /\n  second\nbody_add next\n", nullptr, "firstsecond\r\nnext", nullptr},
        {"body_add a /\n# note\nbody_add b\n", nullptr, "a\r\nb", nullptr},  // a comment ends it
        {"body_add a /\n\nbody_add b\n", nullptr, "a\r\nb", nullptr},        // so does an empty line
        {"body_add a /", nullptr, "a", nullptr},                              // and the end of the file
        {"body_add x/ \nbody_add y /  \n", nullptr, "x/\r\ny /", nullptr},     // a blank after the slash
        {"body_add a /\nb /\nc\nbogus 1\n", nullptr, "abc", "E24: Unknown ini file setting line 4 {bogus}"},
        {"hbimg /\nbody_add b\n", nullptr, "b", nullptr},  // other keywords never go on
    };
    for (const wizard_case& c : cases) {
        SCOPED_TRACE(c.file);
        ini_reset();
        // "set" lines fill template variables, which are kept apart from the settings, so both are
        // cleared for each case.
        tpl_vars_reset();
        std::string out = read(c.file);
        if (c.var)
            EXPECT_EQ(var_get(c.var), c.value);
        else
            EXPECT_EQ(ini_get(INI_BODY_ADD), c.value);
        if (c.e24)
            EXPECT_NE(out.find(c.e24), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("E24"), std::string::npos) << out;
    }
    // With hbimg the slash is simply the value, and the next line is read as a setting of its own.
    read("hbimg /\ndebug true\n");
    EXPECT_EQ(ini_get(INI_HBIMG), "/");
    EXPECT_EQ(ini_get(INI_DEBUG), "true");
    EXPECT_EQ(ini_key_index("set"), -1);  // a line of its own, no position
    // The fixture's set-up does not call this, so the variables are cleared here for the tests
    // that follow.
    tpl_vars_reset();
}

TEST_F(settings, tpl_set_lines)
{
    read("tpl_set 0 /zero\ntpl_set 30 /thirty\ntpl_set 3 $templates/green\ntpl_set 4 /w \r\n"
         "tpl_set 3 /again\ntpl_set 5\n");
    // Numbers 0 and 30 are outside the range and their lines have no effect. Of two lines for one
    // number the later wins, and a line without a path sets nothing.
    EXPECT_EQ(tpl_set_path(0), "");
    EXPECT_EQ(tpl_set_path(30), "");
    EXPECT_EQ(tpl_set_path(3), "/again");
    EXPECT_EQ(tpl_set_path(4), "/w ");  // kept as written, up to the line end
    EXPECT_EQ(tpl_set_path(5), "");
    // The paths go into a table of their own, so the keyword's position among the settings stays
    // unset.
    EXPECT_FALSE(ini_is_set(INI_TPL_SET));
}

TEST_F(settings, work_ranges_lines)
{
    read("work a-m /w1\nwork n z /w2 extra\nwork q r\nwork x\n");
    // The range may be written "a-m" or as two words, and words after the directory are ignored.
    // "work q r" and "work x" name no directory and add no range.
    ASSERT_EQ(work_ranges().size(), 2u);
    EXPECT_EQ(work_ranges()[0].from, "a");
    EXPECT_EQ(work_ranges()[0].to, "m");
    EXPECT_EQ(work_ranges()[0].dir, "/w1");
    EXPECT_EQ(work_ranges()[1].dir, "/w2");
    read("work s-t /w3\n");  // a second reading appends
    EXPECT_EQ(work_ranges().size(), 3u);
}

TEST_F(settings, pophost_copies)
{
    read("pophost mail1\noriginal_pophost mail1\n");
    EXPECT_EQ(ini_pophost_copy(), "mail1");
    // An original_pophost equal to pophost counts as none, so its copy stays empty until a
    // different name is read.
    EXPECT_EQ(ini_original_pophost_copy(), "");
    read("original_pophost mail0\n");
    EXPECT_EQ(ini_original_pophost_copy(), "mail0");
}

TEST_F(settings, three_places_then_e21_e23)
{
    // Beside the program first.
    read("smtphost here\n");
    EXPECT_EQ(ini_path_used(), dir + "/fendra.ini");
    // A directory in its place counts as absent; so does a missing file.
    fs::remove(dir + "/fendra.ini");
    // With a directory under the file's name, the reader must test for a regular file and not just
    // for existence.
    fs::create_directory(dir + "/fendra.ini");
    char cwd[4096];
    // The working directory is one of the places searched, so the test moves into its own
    // directory and has to remember where to return.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ::testing::internal::CaptureStdout();
    int r = ini_read(dir + "/sub/fendra.cgi", "h");
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Goes back before the checks and before TearDown removes the directory the process stands in.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("E21: Unable to find ini file in {fendra.ini} <br>"), std::string::npos);
    EXPECT_NE(out.find("E23: Also looked in {" + dir + "/sub/fendra.ini} <br> and {/etc/fendra.ini} <br>"),
              std::string::npos);
    // After a failed search the path is that of the last place tried. The test relies on the
    // machine having no such file there.
    EXPECT_EQ(ini_path_used(), "/etc/fendra.ini");
}

// The base name is the script's file name without its extension, and "fendra" when there is none,
// as for "/cgi-bin/". Backslashes separate as well, and "/cgi-bin/fendra.cgi/x" still gives
// "fendra". The URL keeps the script text unchanged.
TEST(settings_paths, separator_and_base_name)
{
    struct {
        const char* script;
        const char* base;
    } cases[] = {
        {"/cgi-bin/fendra", "fendra"},   {"/cgi-bin/fendra.cgi/x", "fendra"},
        {"/cgi-bin/mail.cgi", "mail"},   {"", "fendra"},
        {"\\cgi\\webmail.exe", "webmail"}, {"/cgi-bin/", "fendra"},
        {"/a.cgi", "a"},                  {"plain", "plain"},
    };
    for (auto& c : cases) {
        cgi_name_set(c.script);
        EXPECT_EQ(request_state.base_name, c.base) << c.script;
        EXPECT_EQ(request_state.cgi_url, c.script);
    }
}

// A port after a colon is accepted, while brackets, blanks and semicolons are refused. The length
// may be 255 at most, which the last two lines check from both sides, and an empty name is no
// host.
TEST(settings_paths, vhost_acceptable_names)
{
    EXPECT_TRUE(vhost_acceptable("mail.example.org"));
    EXPECT_TRUE(vhost_acceptable("[::1]") == false);
    EXPECT_TRUE(vhost_acceptable("10.0.0.1:8080"));
    EXPECT_FALSE(vhost_acceptable(""));
    EXPECT_FALSE(vhost_acceptable("a b"));
    EXPECT_FALSE(vhost_acceptable("a;domain=evil"));
    EXPECT_FALSE(vhost_acceptable(std::string(256, 'a')));
    EXPECT_TRUE(vhost_acceptable(std::string(255, 'a')));
}

TEST_F(settings, tpl_dir_of_the_users_set)
{
    read("templates /t/main\ntpl_set 3 $templates/green\ntpl_set 4 /other\n");
    const std::pair<int, const char*> cases[] = {
        {0, "/t/main"}, {3, "/t/main/green"}, {4, "/other"}, {5, "/t/main"}, {30, "/t/main"}, {-1, "/t/main"},
    };
    // "$templates" stands for the templates setting, so set 3 gives "/t/main/green". A set without
    // a path, such as 5, or outside the range, such as 30 or -1, falls back to the main directory.
    for (auto& [set, dir] : cases) {
        user_info.tpl_set = set;
        EXPECT_EQ(tpl_dir(), dir) << set;
    }
    EXPECT_EQ(tpl_set_path(3), "/t/main/green");  // replaced once, then kept
    // user_info is global and the fixture's set-up does not assign it, so the number is put back
    // by hand.
    user_info.tpl_set = 0;
}
