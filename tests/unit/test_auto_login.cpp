// test_auto_login.cpp - the settings lines that fill lists (`auto_login`,
// `match`), and the automatic login's pass files and redirect: the scrambled
// line on disk, one read per file, names that could reach another file,
// stale files, and a Location that nothing from outside can bend
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>

#include "framework/request.h"
#include "framework/settings.h"
#include "framework/output.h"
#include "framework/request_vars.h"
#include "mailstore/auto_login.h"
#include "mailstore/match_list.h"
#include "mailstore/user_record.h"
#include "tests/support/fresh_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stdout_capture.h"

namespace fs = std::filesystem;

namespace {

// Tests how settings lines fill auto_login_table and match_list, and how a login is handed to
// another program through a pass file and a redirect. The fixture makes a work directory inside a
// scratch directory and sets INI_WORKAREA to it, so that pass_file and pass_file_read meet on the
// same files. The order for a pass file is scramble, write, then read, and a successful read
// removes it. The tables, user_info and request_state are globals, which the cases set before the
// call they check.
class AutoLogin : public FreshState {
protected:
    scratch_dir d;
    std::string work;
    void SetUp() override
    {
        FreshState::SetUp();
        work = d.path + "/work";
        // The work area is one level below the scratch directory, which leaves room for files
        // outside it, such as the link target of a later case.
        fs::create_directories(work);
        ini_set(INI_WORKAREA, work);
    }
    // pass_file - a pass file of the work area with the text scrambled for user
    std::string pass_file(const std::string& name, std::string text, const std::string& user)
    {
        // The scrambling changes the string in place, which is why text is taken by value.
        pass_file_scramble(text, user);
        std::string path = work + "/" + name + ".tmp";
        // An ASSERT cannot stand here, because it returns without a value and this method returns
        // a string.
        EXPECT_EQ(pass_file_write(path, text), 1);
        return path;
    }
};

TEST_F(AutoLogin, PassFileRoundTripServesOnce)
{
    std::string path = pass_file("pf_abc123", "abc", "b");
    // The user name's byte is added to each password byte: 'b' is 98, so 97, 98 and 99 become 195,
    // 196 and 197, and a line end closes the file.
    EXPECT_EQ(read_file(path), "\xC3\xC4\xC5\n");  // 195 196 197 LF
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The first read gives the password and removes the file, so the same call gives nothing the
    // second time.
    EXPECT_EQ(pass_file_read("pf_abc123", "b"), "abc");
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(pass_file_read("pf_abc123", "b"), "");

    // the user name repeats under a longer password; bytes wrap at 256
    pass_file("pf_Zz0921", "\xff\x01longer", "ab");
    // 255 plus 'a' (97) is 352, stored as 96, and the read takes 97 off again to reach 255. The
    // two-letter name is used four times over for the eight bytes.
    EXPECT_EQ(pass_file_read("pf_Zz0921", "ab"), "\xff\x01longer");
}

TEST_F(AutoLogin, PassFileIsMadeOnlyWhereNoFileIs)
{
    std::string path = work + "/pf_taken1.tmp";
    write_file(path, "old\n");
    // errno is cleared so that the EEXIST below can only come from this write.
    errno = 0;
    EXPECT_EQ(pass_file_write(path, "new"), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(path), "old\n");
    // a link planted under the name is not written through
    std::string target = d.path + "/target";
    // The target exists and lies outside the work area, so a write that followed the link would
    // change its text.
    write_file(target, "kept\n");
    ASSERT_EQ(symlink(target.c_str(), (work + "/pf_link01.tmp").c_str()), 0);
    EXPECT_EQ(pass_file_write(work + "/pf_link01.tmp", "new"), 0);
    EXPECT_EQ(read_file(target), "kept\n");
}

TEST_F(AutoLogin, NamesOtherThanAPassFileAreRefused)
{
    // The directory and the file in it are real, so the refusal has to come from the name and not
    // from a missing file.
    fs::create_directories(work + "/sub");
    std::string inner = pass_file("sub/pf_abc123", "abc", "b");
    pass_file("pf_abc12", "abc", "b");
    // The names cover both separators, a parent path, five and seven characters after "pf_"
    // instead of six, a dot, another prefix and a line end in sixth place.
    for (const char* name : {"sub/pf_abc123", "sub\\pf_abc123", "../work/pf_abc123", "pf_abc12", "pf_abc1234",
                             "pf_ab.123", "xx_abc123", "pf_abc12\n"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pass_file_read(name, "b"), "");
    }
    // A name that is refused leaves the file alone, unlike a successful read or one that finds the
    // file too old.
    EXPECT_TRUE(file_exists(inner));
    EXPECT_TRUE(file_exists(work + "/pf_abc12.tmp"));
    pass_file("pf_abc999", "abc", "b");
    EXPECT_EQ(pass_file_read("pf_abc999", ""), "");  // no user name, no password
}

TEST_F(AutoLogin, StaleFileIsRefusedAndRemoved)
{
    std::string path = pass_file("pf_old123", "abc", "b");
    // utimes takes the access time and then the modification time. Both lie a minute beyond the
    // limit, so the result does not hang on the second in which the test runs.
    struct timeval old[2] = {{std::time(nullptr) - PASS_FILE_MAX_AGE - 60, 0},
                             {std::time(nullptr) - PASS_FILE_MAX_AGE - 60, 0}};
    ASSERT_EQ(utimes(path.c_str(), old), 0);
    EXPECT_EQ(pass_file_read("pf_old123", "b"), "");
    EXPECT_FALSE(file_exists(path));
}

TEST_F(AutoLogin, SettingsLines)
{
    // filled is the expected return value and n the slot the entry should be in. Slot 10 is taken
    // and 11 refused, words after the third are dropped, and a number without a URL fills nothing.
    struct row {
        const char* line;
        int filled, n;
        const char *url, *dir, *extra;
    } rows[] = {
        {"2 $(server)/cgi/prog $(workarea)", 1, 2, "$(server)/cgi/prog", "$(workarea)", ""},
        {"10\thttp://other/x.cgi /var/pf ,fr", 1, 10, "http://other/x.cgi", "/var/pf", ",fr"},
        {"3 http://other/y.cgi /var/pf lang=de more", 1, 3, "http://other/y.cgi", "/var/pf", "lang=de"},
        {"4 http://other/z.cgi\r\n", 1, 4, "http://other/z.cgi", "", ""},
        {"11 x y", 0, 0, "", "", ""},
        {"0 x y", 0, 0, "", "", ""},
        {"five x y", 0, 0, "", "", ""},
        {"5", 0, 5, "", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        auto_login_reset();
        EXPECT_EQ(ini_auto_login_add(r.line), r.filled);
        // The whole table is checked, not just slot n, so an entry written to a wrong slot shows
        // up too.
        for (int i = 1; i <= AUTO_LOGIN_MAX; i++) {
            const auto_login_entry& e = auto_login_table[i];
            EXPECT_EQ(e.url, i == r.n ? r.url : "");
            EXPECT_EQ(e.dir, i == r.n ? r.dir : "");
            EXPECT_EQ(e.extra, i == r.n ? r.extra : "");
        }
    }
}

TEST_F(AutoLogin, MatchLines)
{
    struct row {
        const char* line;
        bool added;
        const char *field, *text;
        bool negate;
        const char *var, *value;
    } rows[] = {
        {"subject \"!spam\" v_clean yes", true, "subject", "spam", true, "v_clean", "yes"},
        {"from\t\"boss@x\"\tv_boss  <b>boss</b> mail\r\n", true, "from", "boss@x", false, "v_boss",
         "<b>boss</b> mail"},
        // the opening quotes are skipped as a run: an empty pattern leaves none to close
        {"subj \"\" v_any 1", false, "", "", false, "", ""},
        {"subject \"spam\" v_x", false, "", "", false, "", ""},
        {"subject \"spam", false, "", "", false, "", ""},
        {"", false, "", "", false, "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        match_list_reset();
        // One known entry goes in first. A new line lands in front of it, and a refused one leaves
        // it alone in the list.
        ini_match_add("x \"y\" v_first 1");
        // The return value is 0 whether or not the line was taken, so the size of the list has to
        // tell.
        EXPECT_EQ(ini_match_add(r.line), 0);
        ASSERT_EQ(match_list.size(), r.added ? 2u : 1u);
        EXPECT_EQ(match_list.back().var, "v_first");  // the newest line comes first
        if (!r.added) continue;
        const match_entry& m = match_list.front();
        EXPECT_EQ(m.field, r.field);
        EXPECT_EQ(m.text, r.text);
        EXPECT_EQ(m.negate, r.negate);
        EXPECT_EQ(m.var, r.var);
        EXPECT_EQ(m.value, r.value);
    }
}

TEST_F(AutoLogin, LocationText)
{
    request_state.scheme = "https://";
    request_state.server_name_raw = "mail.example";
    // An entry's extra text that starts with a comma goes straight behind the command, as in
    // "auto_login,fr"; other text follows pass_file as a parameter of its own. The location ends
    // in "&&".
    struct row {
        auto_login_entry e;
        const char *user, *extra, *location;
    } rows[] = {
        {{"$(server)/cgi/prog", "$(workarea)", ""}, "ann", "",
         "https://mail.example/cgi/prog?cmd=auto_login&user=ann&pass_file=pf_abc123&&"},
        {{"http://other/x.cgi", "/d", "lang=de"}, "ann", "",
         "http://other/x.cgi?cmd=auto_login&user=ann&pass_file=pf_abc123&lang=de&&"},
        {{"http://other/x.cgi", "/d", ",fr"}, "ann", "",
         "http://other/x.cgi?cmd=auto_login,fr&user=ann&pass_file=pf_abc123&&"},
        // the request's extra text arrives escaped once more
        {{"http://other/x.cgi", "/d", ""}, "ann", "a%3D1%26b%3D2",
         "http://other/x.cgi?cmd=auto_login&user=ann&pass_file=pf_abc123&a=1&b=2&&"},
        {{"http://other/x.cgi", "/d", ""}, "ann", "%2Cx%3D1",
         "http://other/x.cgi?cmd=auto_login&user=ann&pass_file=pf_abc123x=1&&"},
        // what would end or bend the URL is escaped
        {{"http://other/x.cgi", "/d", ""}, "a&b c", "t=%3Cb%3E%20%23x",
         "http://other/x.cgi?cmd=auto_login&user=a%26b%20c&pass_file=pf_abc123&t=%3Cb%3E%20%23x&&"},
        // control characters refuse the whole redirect
        {{"http://other/x.cgi", "/d", ""}, "ann", "%0D%0ASet-Cookie:%20x=1", ""},
        {{"http://other/x.cgi", "/d", ""}, "ann\r\nX: y", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.location);
        EXPECT_EQ(auto_login_location(r.e, r.user, "pf_abc123", r.extra), r.location);
    }
    // a port that is not the scheme's own goes with the server's name
    const auto_login_entry here = {"$(server)/cgi/prog", "/d", ""};
    // 443 is the port of https and is left out. A name that already has a port keeps it, and the
    // colons inside the brackets of an IPv6 address do not count as one.
    for (auto [port, name, location] :
         {std::tuple{8443, "mail.example", "https://mail.example:8443/cgi/prog"},
          std::tuple{443, "mail.example", "https://mail.example/cgi/prog"},
          std::tuple{8443, "mail.example:9000", "https://mail.example:9000/cgi/prog"},
          std::tuple{8443, "[::1]", "https://[::1]:8443/cgi/prog"}}) {
        request_state.server_port = port;
        request_state.server_name_raw = name;
        EXPECT_TRUE(auto_login_location(here, "ann", "pf_abc123", "").starts_with(std::string(location) + "?cmd="))
            << name << " " << port;
    }
    request_state.server_name_raw = "mail.example\r\nX-Evil: 1";
    EXPECT_EQ(auto_login_location({"$(server)/cgi/prog", "/d", ""}, "ann", "pf_abc123", ""), "");
}

TEST_F(AutoLogin, PasswordThatAPassFileCannotCarryIsRefused)
{
    // 0xC3 + '=' is 256: the scrambled byte would be a zero
    ini_auto_login_add("2 http://other/x.cgi $(workarea)");
    query_put("n", "2");
    user_info.user_id = "x@pop.example";
    user_info.pophosts[0].user = "\xC3";
    user_info.pophosts[0].pass = "=";
    // The refusal has to come before a pass file is left behind, which the empty work area shows.
    EXPECT_EQ(send_auto_login(0), 0);
    EXPECT_NE(error_text_get().find("Transfer 2 failed"), std::string::npos) << error_text_get();
    EXPECT_TRUE(fs::is_empty(work));
    // a password that goes through is handed over
    user_info.pophosts[0].pass = "pw";
    // With 195 added, 'p' (112) gives 307, stored as 51, and 'w' (119) gives 314, stored as 58;
    // neither is zero, so this password can be carried.
    int r = 0;
    std::string out = stdout_of([&] { r = send_auto_login(0); });
    EXPECT_EQ(r, 1);
    // The match stops at "pf_" because the rest of the file name is not known beforehand. The
    // user's byte 0xC3 arrives escaped as %C3.
    EXPECT_NE(out.find("Location: http://other/x.cgi?cmd=auto_login&user=%C3&pass_file=pf_"), std::string::npos) << out;
    EXPECT_FALSE(fs::is_empty(work));
}

}  // namespace
