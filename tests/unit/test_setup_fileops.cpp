// test_setup_fileops.cpp - the wizard's directories, copies and removals
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "setup/fileops.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wizard_drive.h"

namespace {

// Tests the setup program's work on files, that is making directories, copying files and trees and
// removing by pattern, and checks the contents, owners and modes left behind. Each test starts in
// a scratch directory with fresh answers and no file owner chosen, and standard output is captured
// while it runs. The answers live in the global wiz and the chosen owner in wiz_owner, so both
// ends of a test reset state that would otherwise reach the next one. The ownership checks expect
// uid 0 and give files to another user, so they need to run as root.
struct setup_files : ::testing::Test {
    scratch_dir dir;
    void SetUp() override
    {
        wizard_fresh_answers();
        file_owner_reset();
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        wizard_reset();
        wlog_reset();
    }
    // Builds an absolute path, which make_dirs insists on: it refuses a relative one.
    std::string p(const std::string& rel) { return dir.path + "/" + rel; }
};

// Uses lstat, so a link reports its own mode and not its target's. A missing path gives 0, which
// equals none of the modes expected here.
mode_t mode_of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Uses lstat, so a link counts as existing even when its target is gone, and a removed link is
// told apart from a removed target.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(setup_files, make_dirs_creates_missing_levels)
{
    mkdir("a", 0700);
    // Only "a" exists, so two levels have to be made. The same call again finds everything in
    // place and still returns 1.
    EXPECT_EQ(make_dirs(p("a/b/c").c_str(), 0770), 1);
    EXPECT_EQ(mode_of(p("a/b/c")), 0770u);
    EXPECT_EQ(make_dirs(p("a/b/c").c_str(), 0770), 1);
    EXPECT_EQ(make_dirs("rel/dir", 0770), 0);
    EXPECT_NE(read_file("pksetup.log").find("Can't create \"rel/dir\": no root supplied"),
              std::string::npos);
}

TEST_F(setup_files, tree_copy_overwrites_inside_and_keeps_modes)
{
    mkdir("src", 0755);
    mkdir("src/sub", 0755);
    write_file("src/sub/t.tpl", "new");
    mkdir("dst", 0755);
    // A copied directory goes into the target under its own name, so this prepares the place where
    // the tree will land.
    mkdir("dst/src", 0755);
    mkdir("dst/src/sub", 0755);
    write_file("dst/src/sub/t.tpl", "old");
    // Overwriting is off, yet the file inside the tree is replaced. The flag holds back only the
    // single file copied further down, and that call still returns 1.
    EXPECT_EQ(DoCopy(p("src").c_str(), p("dst").c_str(), false), 1);
    EXPECT_EQ(read_file("dst/src/sub/t.tpl"), "new");
    // in a directory of root's the copy is root's and open to read
    EXPECT_EQ(mode_of(p("dst/src/sub/t.tpl")), 0644u);
    write_file("one", "1");
    write_file("dst/one", "keep");
    EXPECT_EQ(DoCopy(p("one").c_str(), p("dst").c_str(), false), 1);
    EXPECT_EQ(read_file("dst/one"), "keep");
    EXPECT_EQ(DoCopy(p("one").c_str(), p("dst").c_str(), true), 1);
    EXPECT_EQ(read_file("dst/one"), "1");
}

TEST_F(setup_files, self_copy_is_refused_also_through_an_alias)
{
    write_file("f", "data");
    mkdir("sub", 0700);
    EXPECT_EQ(DoCopy(p("f").c_str(), dir.path.c_str(), true), 0);
    // "sub/.." and the alias name the same directory in other words, so comparing path strings
    // would not notice that source and target are one file.
    EXPECT_EQ(DoCopy(p("f").c_str(), p("sub/..").c_str(), true), 0);
    symlink(dir.path.c_str(), "alias");
    EXPECT_EQ(DoCopy(p("f").c_str(), p("alias").c_str(), true), 0);
    EXPECT_EQ(read_file("f"), "data");
    // Unlike DoCopy, copy_to_path reports success for a file copied onto itself. The contents must
    // survive, which they would not if the target were emptied before the source is read.
    EXPECT_EQ(copy_to_path(p("f").c_str(), p("sub/../f").c_str(), true), 1);
    EXPECT_EQ(read_file("f"), "data");
}

TEST_F(setup_files, planted_links_are_neither_followed_nor_overwritten_through)
{
    write_file("victim", "precious");
    mkdir("dst", 0777);
    symlink(p("victim").c_str(), "dst/t.tpl");
    write_file("t.tpl", "template");
    // The copy takes the place of the link. read_file follows links, so it takes both checks below
    // to show that victim was not the file written.
    EXPECT_EQ(DoCopy(p("t.tpl").c_str(), p("dst").c_str(), true), 1);
    EXPECT_EQ(read_file("victim"), "precious");
    EXPECT_EQ(read_file("dst/t.tpl"), "template");
    // a link in place of a set directory is not written through
    mkdir("set", 0755);
    write_file("set/a.tpl", "a");
    mkdir("elsewhere", 0755);
    symlink(p("elsewhere").c_str(), "dst/set");
    // For a directory the link is not replaced: the whole copy fails, and nothing arrives in the
    // directory the link points to.
    EXPECT_EQ(DoCopy(p("set").c_str(), p("dst").c_str(), true), 0);
    EXPECT_FALSE(exists(p("elsewhere/a.tpl")));
    // a link inside a source tree is not copied
    symlink("/etc/passwd", "set/link.tpl");
    mkdir("dst2", 0755);
    // The link in the source is skipped without making the copy fail, so the result is still 1.
    EXPECT_EQ(DoCopy(p("set").c_str(), p("dst2").c_str(), true), 1);
    EXPECT_TRUE(exists(p("dst2/set/a.tpl")));
    EXPECT_FALSE(exists(p("dst2/set/link.tpl")));
}

TEST_F(setup_files, programs_by_name)
{
    mkdir("src", 0755);
    write_file("src/pksetup", "p");
    write_file("src/notes.txt", "t");
    write_file("src/saronel.cgi", "s");
    mkdir("dst", 0755);
    // The sources are all written alike, so the modes follow from the names: pksetup and the .cgi
    // file become executable, the text file does not.
    EXPECT_EQ(copy_dir_matching(p("src").c_str(), "*", p("dst").c_str(), true), 1);
    EXPECT_EQ(mode_of(p("dst/pksetup")), 0755u);
    EXPECT_EQ(mode_of(p("dst/notes.txt")), 0644u);
    EXPECT_EQ(mode_of(p("dst/saronel.cgi")), 0755u);
    write_file("saronel.cgi", "s");
    write_file("fendra.cgi", "f");
    mkdir("dst3", 0755);
    // copy_matching takes its pattern from the current directory. Here saronel.cgi ends up as
    // 0644, although copy_dir_matching gave the same name 0755 above.
    EXPECT_EQ(copy_matching("*.cgi", p("dst3").c_str(), true), 1);
    EXPECT_EQ(mode_of(p("dst3/saronel.cgi")), 0644u);
    EXPECT_EQ(mode_of(p("dst3/fendra.cgi")), 0755u);
    // The target name is given in full here, so the program is renamed as it is copied and stays
    // executable under the new name.
    EXPECT_EQ(copy_program_to(p("fendra.cgi").c_str(), p("dst3/webmail.cgi").c_str(), true), 1);
    EXPECT_EQ(mode_of(p("dst3/webmail.cgi")), 0755u);
}

TEST_F(setup_files, remove_matching_keeps_what_does_not_match)
{
    mkdir("img", 0755);
    mkdir("img/sub", 0755);
    write_file("img/a.gif", "");
    write_file("img/sub/b.jpg", "");
    write_file("img/sub/readme.txt", "");
    // The patterns are separated by commas and also apply in subdirectories. The result is 0
    // although both pictures are removed; readme.txt matches nothing and stays, and its directory
    // with it.
    EXPECT_EQ(remove_matching(&wiz.pkvalues, "*.gif,*.jpg,*.wav", p("img").c_str(), true), 0);
    EXPECT_FALSE(exists(p("img/a.gif")));
    EXPECT_FALSE(exists(p("img/sub/b.jpg")));
    EXPECT_TRUE(exists(p("img/sub/readme.txt")));
}

TEST_F(setup_files, remove_keeps_users_work_area_and_links)
{
    mkdir("t", 0755);
    mkdir("t/u_ab", 0700);
    write_file("t/u_ab/user.dat", "x");
    mkdir("t/n_cd", 0700);
    write_file("t/n_cd/user.dat", "x");
    mkdir("t/work", 0700);
    write_file("t/work/keep", "x");
    mkdir("t/marble", 0755);
    write_file("t/marble/list.tpl", "x");
    mkdir("outside", 0755);
    write_file("outside/precious", "x");
    symlink(p("outside").c_str(), "t/link");
    // Nothing in the name "work" protects that directory. It is kept because the removal finds its
    // path in the context under workarea.
    ini_add(&wiz.pkvalues, "workarea", p("t/work").c_str());
    remove_matching(&wiz.pkvalues, "*", p("t").c_str(), true);
    EXPECT_TRUE(exists(p("t/u_ab/user.dat")));
    EXPECT_TRUE(exists(p("t/n_cd/user.dat")));
    EXPECT_TRUE(exists(p("t/work/keep")));
    EXPECT_FALSE(exists(p("t/marble")));
    // The link itself is removed but not entered, so the file in the directory it points to is
    // still there.
    EXPECT_FALSE(exists(p("t/link")));
    EXPECT_TRUE(exists(p("outside/precious")));
}

TEST_F(setup_files, cgi_name_globs_widen_nothing)
{
    mkdir("cgi", 0755);
    write_file("cgi/fendra.cgi", "");
    write_file("cgi/fendra.ini", "");
    write_file("cgi/other.cgi", "");
    // Without glob_literal this would be the pattern "*.*" and would match all three files. Made
    // literal, the star matches only a file whose name is a star.
    std::string list = glob_literal("*") + ".*";
    remove_matching(&wiz.pkvalues, list.c_str(), p("cgi").c_str(), false);
    EXPECT_TRUE(exists(p("cgi/fendra.cgi")));
    EXPECT_TRUE(exists(p("cgi/other.cgi")));
    list = glob_literal("fendra") + ".*";
    remove_matching(&wiz.pkvalues, list.c_str(), p("cgi").c_str(), false);
    EXPECT_FALSE(exists(p("cgi/fendra.cgi")));
    EXPECT_FALSE(exists(p("cgi/fendra.ini")));
    EXPECT_TRUE(exists(p("cgi/other.cgi")));
}

TEST_F(setup_files, remove_work_files_takes_only_the_distribution)
{
    for (const char* f : {"fendra.cgi", "fendra.ini", "hbsetup.hlp", "pksetup", "pksetup.dat",
                          "notes-of-the-admin.txt", "x.js"})
        write_file(f, "");
    mkdir("tpl", 0755);
    write_file("tpl/list.tpl", "");
    mkdir("u_keep", 0700);
    // Even "*" removes only names known to the distribution: the administrator's notes, the user
    // directory and the setup program's own files stay.
    EXPECT_EQ(remove_work_files(&wiz.pkvalues, "*"), 1);
    for (const char* gone : {"fendra.cgi", "fendra.ini", "hbsetup.hlp", "tpl", "x.js"})
        EXPECT_FALSE(exists(p(gone))) << gone;
    for (const char* kept : {"pksetup", "pksetup.dat", "pksetup.log", "notes-of-the-admin.txt",
                             "u_keep"})
        EXPECT_TRUE(exists(p(kept))) << kept;
}

// owner_answer - the web server's user as answered to typed lines
std::string owner_answer(std::string typed)
{
    // The stream reads straight from typed, which is passed by value, so the buffer is writable
    // and lives until the stream is closed.
    FILE* in = fmemopen(typed.data(), typed.size(), "r");
    wiz.in = in;
    // The chosen owner is remembered, so without this reset a second call would carry over the
    // earlier answer.
    file_owner_reset();
    ask_file_owner();
    fclose(in);
    // The stream is closed by now, so wiz.in must not go on pointing to it.
    wiz.in = stdin;
    return wiz_owner.name;
}

TEST_F(setup_files, the_web_servers_user_is_asked)
{
    // On this Debian machine lighttpd's configuration names www-data.
    EXPECT_EQ(web_user_default(), "www-data");
    // An empty line takes the default. An unknown user and root are both refused and asked for
    // again, which is why those cases type a second line.
    struct {
        const char* typed;
        const char* user;
    } cases[] = {
        {"\n", "www-data"},
        {"nobody\n", "nobody"},
        {"no-such-user-here\n\n", "www-data"},
        {"root\nwww-data\n", "www-data"},
    };
    for (const auto& c : cases) EXPECT_EQ(owner_answer(c.typed), c.user) << c.typed;
    // This looks at what the last case left behind, so that case has to end with www-data.
    EXPECT_EQ(wiz_owner.uid, getpwnam("www-data")->pw_uid);
    EXPECT_EQ(get_file_owner(), 1);  // answered once, not asked again
}

struct ids {
    uid_t uid;
    mode_t mode;
};
// On failure the uid is the highest value the type holds, which is neither root's nor the web
// user's, so a missing file fails the owner checks.
ids ids_of(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {static_cast<uid_t>(-1), 0};
    return {st.st_uid, st.st_mode & 07777};
}

// The web server's user owns the templates and may plant links there: root
// writes nothing through them and hands nothing of its own over.
TEST_F(setup_files, a_hostile_web_user_steers_no_write)
{
    // The owner must be settled first, since the directories and copies made below are given to
    // the user held in wiz_owner.
    owner_answer("www-data\n");
    const uid_t web = wiz_owner.uid;
    chmod(dir.path.c_str(), 0755);
    mkdir("outside", 0755);
    write_file("outside/victim", "precious");
    chmod("outside/victim", 0600);
    write_file("list.tpl", "template");
    chmod("list.tpl", 0644);
    write_file("frame.tpl", "template");
    write_file("pksetup.dat", "answers");
    chmod("pksetup.dat", 0600);
    write_file("fendra.cgi", "program");
    chmod("fendra.cgi", 0755);

    // the templates and their missing parents
    ASSERT_EQ(dir_made(p("spool/fendra/t"), DIR_WEB), 1);
    EXPECT_EQ(ids_of(p("spool")).mode, 0755u);
    EXPECT_EQ(ids_of(p("spool")).uid, 0u);
    EXPECT_EQ(ids_of(p("spool/fendra/t")).uid, web);
    EXPECT_EQ(ids_of(p("spool/fendra/t")).mode, 0770u);
    ASSERT_EQ(dir_made(p("www/hbimg"), DIR_PUBLIC), 1);
    EXPECT_EQ(ids_of(p("www/hbimg")).uid, 0u);
    EXPECT_EQ(ids_of(p("www/hbimg")).mode, 0755u);

    // what lands in them
    std::string t = p("spool/fendra/t");
    // Owner and mode depend on the file as well as the directory: in the same place the template
    // becomes the web user's with 0660, while pksetup.dat stays root's with 0600 and the program
    // root's with 0755.
    EXPECT_EQ(DoCopy(p("list.tpl").c_str(), t.c_str(), true), 1);
    EXPECT_EQ(ids_of(t + "/list.tpl").uid, web);
    EXPECT_EQ(ids_of(t + "/list.tpl").mode, 0660u);
    EXPECT_EQ(DoCopy(p("pksetup.dat").c_str(), t.c_str(), true), 1);
    EXPECT_EQ(ids_of(t + "/pksetup.dat").uid, 0u);
    EXPECT_EQ(ids_of(t + "/pksetup.dat").mode, 0600u);
    EXPECT_EQ(copy_program(p("fendra.cgi").c_str(), t.c_str(), true), 1);
    EXPECT_EQ(ids_of(t + "/fendra.cgi").uid, 0u);
    EXPECT_EQ(ids_of(t + "/fendra.cgi").mode, 0755u);
    EXPECT_EQ(DoCopy(p("list.tpl").c_str(), p("www/hbimg").c_str(), true), 1);
    EXPECT_EQ(ids_of(p("www/hbimg/list.tpl")).mode, 0644u);

    // links the web server's user planted
    auto plant = [&](const std::string& target, const std::string& link) {
        symlink(target.c_str(), link.c_str());
        // lchown changes the link itself. chown would follow it and give away the target, which
        // the checks at the end expect to be root's.
        lchown(link.c_str(), web, web);
    };
    plant(p("outside"), t + "/originals");
    plant(p("outside/victim"), t + "/frame.tpl");
    mkdir("spool/fendra/t/set", 0770);
    chown("spool/fendra/t/set", web, web);
    // This link sits in the middle of a path, so looking only at the last part of a target such as
    // set/sub/x.tpl would not reveal it.
    plant(p("outside"), t + "/set/sub");
    // The calls run in the order written while this array is filled, so all attempts are over
    // before the first result or the state of outside is checked.
    struct {
        const char* what;
        int result, expected;
    } attempts[] = {
        {"originals made through a link", dir_made(t + "/originals", DIR_WEB), 0},
        {"a copy into the linked directory",
         DoCopy(p("list.tpl").c_str(), (t + "/originals").c_str(), true), 0},
        {"a copy through a linked parent",
         copy_to_path(p("list.tpl").c_str(), (t + "/set/sub/x.tpl").c_str(), true), 0},
        {"a set directory in place of the link", subdir_made(t + "/originals"), 0},
        {"a copy over a linked file", DoCopy(p("frame.tpl").c_str(), t.c_str(), true), 1},
    };
    for (const auto& a : attempts) EXPECT_EQ(a.result, a.expected) << a.what;
    EXPECT_EQ(read_file("outside/victim"), "precious");
    EXPECT_EQ(ids_of(p("outside/victim")).uid, 0u);
    EXPECT_EQ(ids_of(p("outside/victim")).mode, 0600u);
    EXPECT_EQ(ids_of(p("outside")).mode, 0755u);
    EXPECT_FALSE(exists(p("outside/list.tpl")));
    EXPECT_FALSE(exists(p("outside/x.tpl")));
    // the linked file itself is replaced, its target untouched
    EXPECT_EQ(read_file("spool/fendra/t/frame.tpl"), "template");
}

TEST_F(setup_files, a_copy_without_overwriting_names_what_it_left)
{
    mkdir("dst", 0755);
    for (const char* f : {"same.inc", "changed.inc", "new.inc"}) write_file(f, "distributed");
    write_file("dst/same.inc", "distributed");
    write_file("dst/changed.inc", "installed");
    for (const char* f : {"same.inc", "changed.inc", "new.inc"})
        EXPECT_EQ(DoCopy(p(f).c_str(), p("dst").c_str(), false), 1);
    EXPECT_EQ(read_file("dst/changed.inc"), "installed");
    EXPECT_EQ(read_file("dst/new.inc"), "distributed");
    // All three calls return 1, so wiz.kept is what tells them apart. It names only the file whose
    // contents differ: same.inc is identical and new.inc was copied.
    ASSERT_EQ(wiz.kept.size(), 1u);
    EXPECT_EQ(wiz.kept[0], p("dst/changed.inc"));
}

}  // namespace
