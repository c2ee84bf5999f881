// test_user_identity.cpp - identities, user directories and name escaping
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

// One settings entry, a position and its text. The pointer is not owned, so the text must live
// until the call that stores it has returned.
struct setting {
    int pos;
    const char* value;
};

class identity : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() { fresh_account_state(); }
    // Stores the settings first and resets the identity state after, so that the paths asked for
    // next are worked out under the new values. Settings add up: a second call keeps what an
    // earlier one stored until clean runs.
    static void with(std::initializer_list<setting> s)
    {
        for (const setting& x : s) ini_set(x.pos, x.value);
        user_identity_reset();
    }
};

// The two name forms differ in how they treat special characters. "nhash" and "2" escape them
// under an n_ directory, so x.y@p becomes x_Iy_Pp. An empty method and "1" replace them by _ under
// a u_ directory named after the first two characters, so ann-x gives u_an and ann_x.
TEST_F(identity, directory_names_of_both_hash_methods)
{
    struct row {
        const char* method;
        const char* extra_pos;  // "dot": allow. on
        const char* id;
        const char* dir;
    } rows[] = {
        {"nhash", "", "a@b", "/w/n_r7/t3/a_Pb"},
        {"2", "", "x.y@p", "/w/n_o4/e0/x_Iy_Pp"},
        {"", "", "a@b", "/w/u_a@/a@b"},
        {"", "", "Jo.Smith@pop", "/w/u_Jo/Jo_Smith@pop"},
        {"", "dot", "Jo.Smith@pop", "/w/u_Jo/Jo.Smith@pop"},
        {"1", "", "ann-x@p\xe9", "/w/u_an/ann_x@p_"},
    };
    for (const row& r : rows) {
        clean();
        with({{INI_WORKAREA, "/w"}, {INI_HASH_METHOD, r.method}});
        // Adds to the settings of the line before, so the work area and the hash method stay in
        // force.
        if (std::string(r.extra_pos) == "dot") with({{INI_ALLOW_DOT, "true"}});
        EXPECT_EQ(user_dir_path(r.id), r.dir) << r.id;
    }
}

// Names that clean to one directory name: the identity whose record is
// there keeps it; any other gets a stable directory of its own beside it.
TEST_F(identity, a_second_identity_of_one_cleaned_name_gets_its_own_directory)
{
    cgi_area area;
    with({{INI_WORKAREA, area.work.c_str()}});
    const std::string first = area.work + "/u_kk/kk_N@pop";
    // No record exists yet, so nothing tells the two apart and both get the shared name.
    EXPECT_EQ(user_dir_path("kk.N@pop"), first);
    EXPECT_EQ(user_dir_path("kk-N@pop"), first);
    // The owner is read from the identity line or, without one, put together from pophost 0: user
    // kk.N at host pop gives kk.N@pop. A record that names no owner, as in the last row, leaves
    // the directory to whoever asks.
    struct { const char* record; const char* id; bool first; } rows[] = {
        {"identity kk-N@pop\n", "kk-N@pop", true},
        {"identity kk-N@pop\n", "kk.N@pop", false},
        {"identity kk-N@pop\n", "kk_N@pop", false},
        {"pophost 0 pop\tkk.N\t00\t0\t\t110\n", "kk.N@pop", true},
        {"pophost 0 pop\tkk.N\t00\t0\t\t110\n", "kk-N@pop", false},
        {"folder 0 New Mail\n", "kk-N@pop", true},
    };
    std::filesystem::create_directories(first);
    for (auto& r : rows) {
        write_file(first + "/user.dat", r.record);
        user_identity_reset();
        std::string dir = user_dir_path(r.id);
        // Without this reset the second answer could come from state kept since the first, and
        // would not show that a later request finds the same directory.
        user_identity_reset();
        EXPECT_EQ(user_dir_path(r.id), dir) << r.id;  // the same at every request
        if (r.first) {
            EXPECT_EQ(dir, first) << r.record << r.id;
        } else {
            EXPECT_EQ(dir.rfind(first + "+", 0), 0u) << dir;
            // The 17 further characters are the "+" and 16 more.
            EXPECT_EQ(dir.size(), first.size() + 17) << dir;
        }
    }
    write_file(first + "/user.dat", "identity kk-N@pop\n");
    user_identity_reset();
    // Two identities that both lose the shared name must not meet again in one directory of their
    // own.
    EXPECT_NE(user_dir_path("kk.N@pop"), user_dir_path("kk_N@pop"));
}

TEST_F(identity, hash_num_sets_the_first_level)
{
    // The work area is given with a slash at its end, and the path still has a single one there.
    with({{INI_WORKAREA, "/w/"}, {INI_HASH_NUM, "3"}});
    EXPECT_EQ(user_dir_path("kim@pop"), "/w/u_kim/kim@pop");
    clean();
    // With no work area set, the template directory is the base and its backslash turns into a
    // slash. The name ab@c has four characters, so asking for five takes it whole without padding.
    with({{INI_TEMPLATES, "C:\\t"}, {INI_HASH_NUM, "5"}});
    EXPECT_EQ(user_dir_path("ab@c"), "C:/t/u_ab@c/ab@c");
}

// Covers codes 32 to 127, which takes in DEL after the printable ones. The size of 1024 leaves
// ample room for 96 characters of at most two each, so nothing is cut and unescaping must give the
// input back.
TEST_F(identity, escape_round_trip_of_every_printable_character)
{
    std::string all;
    for (int c = 32; c <= 127; c++) all += (char)c;
    std::string esc = all;
    name_escape(esc, 1024);
    for (char c : esc) EXPECT_TRUE(isalnum((unsigned char)c) || c == '_') << esc;
    std::string back = esc;
    name_unescape(back);
    EXPECT_EQ(back, all);
    // The first six characters, blank to %, become pairs of _ and a digit from 4 to 9. Fixing them
    // here matters because a round trip alone would still pass if the codes changed and existing
    // directory names no longer matched.
    EXPECT_EQ(esc.substr(0, 12), "_4_5_6_7_8_9");
}

TEST_F(identity, escape_rules)
{
    // The size n includes one place for an end mark, so n of 4 gives at most three characters. In
    // "ab@" the third place takes the _ and its P is lost. The literals are split after \x01
    // because a following b would be read as another hex digit.
    struct row {
        const char* in;
        size_t n;
        bool wild;
        const char* out;
    } rows[] = {
        {"a@b", 512, false, "a_Pb"},
        {"a\x01" "b\xc3z", 512, false, "abz"},
        {"a*b", 512, true, "a*b"},
        {"a*b", 512, false, "a_Eb"},
        {"ab@", 4, false, "ab_"},     // room ends after the "_" of a pair
        {"a\x01\x01" "bc", 4, false, "a"},  // dropped characters use room too
        {"_:`~\x7f", 512, false, "___0_U_Y_Z"},
    };
    for (const row& r : rows) {
        std::string t = r.in;
        if (r.wild) name_escape_wild(t, r.n);
        else name_escape(t, r.n);
        EXPECT_EQ(t, r.out) << r.in;
    }
    // An _ followed by a character that is no code, or by nothing, stays as it is.
    std::string odd = "a_!b_";
    name_unescape(odd);
    EXPECT_EQ(odd, "a_!b_");
}

TEST_F(identity, login_name_host_and_from_name)
{
    // The cut is at the last @, since a login name may hold one itself.
    EXPECT_EQ(user_strip_host("joe@home@pop1"), "joe@home");
    EXPECT_EQ(user_strip_host("joe@pop1"), "joe");
    with({{INI_PREFIX, "x-"}, {INI_SUFFIX, "-y"}});
    // The host goes first, then the configured prefix and suffix: x-ann-y leaves ann. A name that
    // lacks them, such as ab, gives an empty result.
    EXPECT_EQ(user_from_name("x-ann-y@pop1"), "ann");
    EXPECT_EQ(user_from_name("ab@p"), "");
}

// settings_read - a settings file read as the program reads its own
void settings_read(cgi_area& area, const std::string& lines)
{
    area.ini(lines);
    // ASSERT_EQ needs a function that returns void, and a failure leaves this helper but not the
    // test that called it.
    ASSERT_EQ(ini_read(area.dir + "/fendra", ""), 1);
    user_identity_reset();
}

// Users of the new host mail2 keep the directories made under mail1. The host is compared without
// regard to case but as a whole, so MAIL2b, which merely begins alike, is not mapped.
TEST_F(identity, renamed_host_maps_only_on_an_exact_host)
{
    cgi_area area;
    settings_read(area, "pophost mail2\noriginal_pophost mail1\n");
    EXPECT_EQ(user_dir_path("ann@MAIL2"), user_dir_path("ann@mail1"));
    EXPECT_NE(user_dir_path("ann@MAIL2b"), user_dir_path("ann@mail1"));
    EXPECT_EQ(user_dir_path("ann@mail1"), area.work + "/u_an/ann@mail1");
}

// A range holds names from its start up to, but not including, its end, and may be written with a
// blank or a dash. Case counts: Zed lies outside both ranges and falls back to the work area.
TEST_F(identity, work_ranges_choose_the_base_directory)
{
    cgi_area area;
    settings_read(area, "work a m /disk1\nwork m-zz /disk2/\n");
    EXPECT_EQ(user_dir_path("kim@pop"), "/disk1/u_ki/kim@pop");
    EXPECT_EQ(user_dir_path("sue@pop"), "/disk2/u_su/sue@pop");
    EXPECT_EQ(user_dir_path("Zed@pop"), area.work + "/u_Ze/Zed@pop");
    EXPECT_EQ(user_dir_path("zz@pop"), area.work + "/u_zz/zz@pop");  // TO is not inside
}

TEST_F(identity, path_family)
{
    with({{INI_WORKAREA, "/w"}});
    // The functions below that take no identity use this one.
    user_info.user_id = "a@b";
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(user_dat_path("a@b"), "/w/u_a@/a@b/user.dat");
    EXPECT_EQ(user_tmp_path("a@b"), "/w/u_a@/a@b/user_" + pid + ".tmp");
    EXPECT_EQ(user_file_path("x\\y"), "/w/u_a@/a@b/x/y");
    EXPECT_EQ(fld_file_path(3, "index.dat"), "/w/u_a@/a@b/3/index.dat");
    // Folder -1 is the held directory, and an empty file name leaves the path ending in a slash.
    EXPECT_EQ(fld_file_path(-1, ""), "/w/u_a@/a@b/held/");
    EXPECT_EQ(fld_index_tmp_path(0), "/w/u_a@/a@b/0/index" + pid + ".tmp");
    EXPECT_EQ(default_user_path(), "/w/default.dat");
    // When records are not renamed into place, the file with the process number is the record
    // itself and so ends in .dat.
    with({{INI_NO_RENAME, "true"}});
    EXPECT_EQ(user_tmp_path("a@b"), "/w/u_a@/a@b/user_" + pid + ".dat");
}

TEST_F(identity, cleaners)
{
    std::string t = "a.b-c/d@e%f g\xff";
    path_name_clean(t);
    EXPECT_EQ(t, "a_b_c_d@e%f_g_");
    with({{INI_ALLOW_DASH, "1"}, {INI_ALLOW_SLASH, "1"}, {INI_ALLOW_DOT, "1"}});
    t = "a.b-c/d";
    path_name_clean(t);
    EXPECT_EQ(t, "a.b-c/d");
    // The three allow settings are still in force, yet the dot becomes _ here: abook_name_clean
    // does not follow them for dots.
    t = "my.book-1@x%y z";
    abook_name_clean(t);
    EXPECT_EQ(t, "my_book-1@x%y_z");
}

TEST_F(identity, unsafe_directories_refuse_the_identity)
{
    // The allow settings let slashes and dots through the cleaning, so that the refusals below
    // come from the directory check itself.
    with({{INI_WORKAREA, "/w"}, {INI_ALLOW_SLASH, "1"}, {INI_ALLOW_DOT, "1"}, {INI_ALLOW_DOTDOT, "1"}});
    EXPECT_TRUE(user_dir_safe("ann@pop"));
    EXPECT_FALSE(user_dir_safe("../../../etc@x"));
    EXPECT_FALSE(user_dir_safe(""));
    EXPECT_FALSE(user_id_form("a/../../../../x", "pop"));
    EXPECT_TRUE(user_info.user_id.empty());
    // a name that would be cut to fit a directory name is refused too
    EXPECT_FALSE(user_dir_safe(std::string(505, 'a') + "@p"));
}

TEST_F(identity, forming_the_login_name_and_host)
{
    struct row {
        const char* user;
        const char* host;  // nullptr: no pophost field
        // The list's values live as long as rows because rows is filled as an aggregate. With a
        // constructor in row they would be gone before the loop runs.
        std::initializer_list<setting> settings;
        int ok;
        const char* id;
        // Text looked for in the collected errors. An empty text is found in whatever is there, so
        // rows with "" do not test for silence. The "evil" row shows a message together with
        // success: the host is ignored and the login goes on with p.
        const char* error;
    } rows[] = {
        {"  Ann \r\n", nullptr, {{INI_POPHOST, "pop1"}}, 1, "Ann@pop1", ""},
        {"Ann", nullptr, {{INI_POPHOST, "pop1"}, {INI_LOWERCASE_USERNAME, "true"}}, 1, "ann@pop1", ""},
        {"ann", nullptr, {{INI_POPHOST, "p"}, {INI_PREFIX, "x-"}, {INI_SUFFIX, "-y"}}, 1, "x-ann-y@p", ""},
        {"   ", nullptr, {{INI_POPHOST, "p"}}, 0, "", "You must enter a username and password\n"},
        {"a/../b", nullptr, {{INI_POPHOST, "p"}}, 0, "", "Username cannot contain ..\n"},
        {"ann", " Other", {{INI_POPHOST, "p"}, {INI_FORCE_PRIMARY, "false"}, {INI_LOWERCASE_POPHOST, "1"}},
         1, "ann@other", ""},
        {"ann", "mailhost", {{INI_POPHOST, "p"}, {INI_FORCE_PRIMARY, "false"}}, 1, "ann@p", ""},
        {"ann", "evil", {{INI_POPHOST, "p"}}, 1, "ann@p", "Sorry this option is not enabled"},
        {"ann", "p", {{INI_POPHOST, "p"}}, 1, "ann@p", ""},
        {"ann@home@x.org", nullptr, {{INI_POPHOST, "p"}, {INI_AT_POP, "true"}}, 1, "ann@home@x.org", ""},
        {"ann", "a..b", {{INI_FORCE_PRIMARY, "0"}}, 0, "", "Host cannot contain ..\n"},
    };
    for (const row& r : rows) {
        clean();
        with(r.settings);
        form_put("user", r.user);
        if (r.host) form_put("pophost", r.host);
        std::string name, host;
        // The first call fills name and host from the form and the second joins them into
        // user_info.user_id, so it runs just when the first has succeeded.
        int ok = user_login_name_form(name, host) && user_id_form(name, host);
        EXPECT_EQ(ok, r.ok) << r.user;
        EXPECT_EQ(user_info.user_id, r.id) << r.user;
        EXPECT_NE(error_text_get().find(r.error), std::string::npos) << error_text_get();
    }
}

// Both steps have a limit. 231 characters fail already as a login name, while 200 pass there and
// fail once a host of 400 is joined to them.
TEST_F(identity, over_long_names_are_refused_not_cut)
{
    with({{INI_POPHOST, "p"}});
    form_put("user", std::string(231, 'a'));
    std::string name, host;
    EXPECT_FALSE(user_login_name_form(name, host));
    clean();
    with({{INI_POPHOST, std::string(400, 'h').c_str()}});
    form_put("user", std::string(200, 'a'));
    EXPECT_TRUE(user_login_name_form(name, host));
    EXPECT_FALSE(user_id_form(name, host));
}

}  // namespace

namespace {

// A list holds patterns separated by commas, and one with ! takes names out again: "*,!b*" accepts
// Ann but not bob. Case is ignored. Without a setting each name passes except the empty one.
TEST(ValidUser, SettingDecides)
{
    struct {
        const char* setting;
        const char* user;
        int ok;
    } cases[] = {
        {"", "ann", 1},       {"", "", 0},          {"@/etc/users", "ann", 0},
        {"a*", "ann", 1},     {"a*", "bob", 0},     {"*,!b*", "bob", 0},
        {"*,!b*", "Ann", 1},  {"ANN", "ann", 1},
    };
    for (const auto& c : cases) {
        ini_reset();
        // An empty text stands for a setting that was never made.
        if (*c.setting) ini_set(INI_VALID_USER, c.setting);
        EXPECT_EQ(valid_user_check(c.user), c.ok) << c.setting << " " << c.user;
    }
    // These tests have no fixture to clean up, so a setting left here would reach the next test of
    // the process.
    ini_reset();
}

// The file is looked up in the template directory, and the first word of a line is the name. So
// "other" fails as a second word and "jo" fails as a mere beginning of john.
TEST(ValidUser, FileOfNames)
{
    cgi_area area;
    std::ofstream(area.tpl + "/valid.txt") << "mary\njohn other words\n";
    struct {
        const char* user;
        int ok;
    } cases[] = {{"John", 1}, {"mary", 1}, {"jo", 0}, {"other", 0}};
    for (const auto& c : cases) {
        ini_reset();
        ini_set(INI_TEMPLATES, area.tpl);
        ini_set(INI_VALID_USER, "@valid.txt");
        std::string user = c.user;
        EXPECT_EQ(valid_user_check(user), c.ok) << c.user;
        EXPECT_EQ(user, c.user);  // the caller's text stays
    }
    // An @ without a file name refuses even john, who was accepted from the file.
    ini_set(INI_VALID_USER, "@");
    EXPECT_EQ(valid_user_check("john"), 0);
    ini_reset();
}

}  // namespace
