// test_screening.cpp - "kuser.dat" byte for byte against a golden file, the
// read-write round trip, and the screening page and its save
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailui/screening.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

// The path starts from the source directory given at build time, so the golden file is found
// whatever directory the tests run in.
const std::string GOLDEN = std::string(FENDRA_SOURCE_DIR) + "/tests/unit/data/kuser_golden.dat";

// golden_record - the record the golden file holds
kuser_record golden_record()
{
    // Fields not assigned below keep what kuser_init gave them, so the golden file also pins those
    // starting values. A changed default shows up as a difference in the bytes.
    kuser_record r;
    kuser_init(&r);
    r.smtp_address = "smtp.x.example";
    r.last_check = 1700000000;
    r.last_report = 1699990000;
    r.hold_days = 7;
    r.hostiles_removed = 3;
    r.current_held = 2;
    r.intros_sent = 11;
    r.offer = {"Hello, I screen my mail.", "Reply to be let through."};
    r.mpoh = {"Your message is held."};
    r.report = {"Held this week:"};
    r.nir = {"You have an introduction."};
    r.nirm = {"An introduction came without messages."};
    r.ifoa = {"You are on my list."};
    r.friends = {"bob@x.example", "carol@y.example"};
    r.gen_friend = {"*@x.example"};
    r.hostile = {"spam@z.example"};
    r.intro_header = {{"dave@w.example", {1700000100, 2, 0}}};
    // Both ids lie within 1 to 32000, the range the round-trip test expects of ids made up at
    // reading, and 32000 is its upper edge.
    r.report_id = 123;
    r.offer_id = 32000;
    return r;
}

// Sets up a user with an existing directory but no "kuser.dat", so a test starts as a new user
// unless it writes that file itself. The records, the settings and the page commands all work on
// this one user.
class screening : public FreshState {
protected:
    cgi_area area;
    std::string user_dir;
    void SetUp() override
    {
        // The base class goes first, so that the handlers, settings and user given below come on
        // top of its fresh state.
        FreshState::SetUp();
        handlers_reset();
        // The handler answers 1 whatever its argument, so the page commands can run here without a
        // real login.
        handler_register("user_check", [](int) { return 1; });
        ini_set(INI_WORKAREA, area.work);
        ini_set(INI_TEMPLATES, area.tpl);
        ini_set(INI_SMTPHOST, "smtp.x.example");
        user_info.user_id = "ann@pop.x.example";
        user_dir = user_dir_path(user_info.user_id);
        std::filesystem::create_directories(user_dir);
    }
    void TearDown() override
    {
        handlers_reset();
        FreshState::TearDown();
    }
    // Reads the disk again at each call, so a comparison before and after a write sees the file
    // and not the record in memory.
    std::string kuser() { return read_file(kuser_path(user_info.user_id)); }
};

TEST_F(screening, written_byte_for_byte_as_the_golden_file)
{
    kuser_record r = golden_record();
    EXPECT_EQ(kuser_text(r, KUSER_WRITER), read_file(GOLDEN));
    // kuser_write writes only a record marked as changed. Without the mark it would still return
    // 1, but there would be no file to compare.
    r.changed = true;
    ASSERT_EQ(kuser_write(&r, kuser_path(user_info.user_id), KUSER_WRITER), 1);
    EXPECT_EQ(kuser(), read_file(GOLDEN));
}

TEST_F(screening, golden_file_read_back_whole)
{
    kuser_record r;
    kuser_init(&r);
    ASSERT_EQ(kuser_read(&r, GOLDEN), 1);
    EXPECT_FALSE(r.changed);
    // Comparing the text made from the record, instead of field after field, covers each field the
    // writer puts out.
    EXPECT_EQ(kuser_text(r, KUSER_WRITER), read_file(GOLDEN));
}

TEST_F(screening, round_trip_drops_a_short_intro_and_writes_random_ids_back)
{
    std::string path = kuser_path(user_info.user_id);
    // The text mixes CR LF with a bare LF, and adds a line without a blank, an unknown key and a
    // comment. The first intro line has one number where three are needed, and there is no
    // report_id or offer_id.
    write_file(path, "smtp_address mail.x.example\r\ncheck_mins 15\nfriend a@b.example\r\n"
                     "intro_header three parts 1\r\nintro_header ok@x.example 1 2 3\r\nnoblank\r\n"
                     "unknown_key 5\r\n# List of Friends\r\n");
    kuser_record r;
    kuser_init(&r);
    ASSERT_EQ(kuser_read(&r, path), 1);
    // The mark set by reading is what lets the kuser_write below do its work, since the test does
    // not set it by hand.
    EXPECT_TRUE(r.changed);
    EXPECT_GE(r.report_id, 1);
    EXPECT_LE(r.report_id, 32000);
    EXPECT_GE(r.offer_id, 1);
    EXPECT_LE(r.offer_id, 32000);
    ASSERT_EQ(r.intro_header.size(), 1u);
    EXPECT_EQ(r.check_mins, 15);
    ASSERT_EQ(kuser_write(&r, path, KUSER_WRITER), 1);
    std::string text = kuser();
    EXPECT_EQ(text.find("three parts"), std::string::npos);
    EXPECT_NE(text.find("\r\nintro_header ok@x.example 1 2 3\r\n"), std::string::npos);
    // The ids drawn at reading must reach the file. Otherwise the next reading would draw others,
    // and the comparison with the second record would fail.
    EXPECT_NE(text.find("\r\nreport_id " + std::to_string(r.report_id) + "\r\noffer_id " +
                        std::to_string(r.offer_id) + "\r\n"),
              std::string::npos);
    kuser_record again;
    kuser_init(&again);
    ASSERT_EQ(kuser_read(&again, path), 1);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.report_id, r.report_id);
    EXPECT_EQ(again.offer_id, r.offer_id);
}

// intro_list - the intro entries as one comparable text
std::string intro_list(const kuser_record& r)
{
    // The brackets keep an empty or blank text visible: "a_b" with 4, 5 and 6 becomes
    // "[a_b]4,5,6;".
    std::string t;
    for (const kuser_intro& e : r.intro_header)
        t += "[" + e.text + "]" + std::to_string(e.n[0]) + "," + std::to_string(e.n[1]) + "," +
             std::to_string(e.n[2]) + ";";
    return t;
}

TEST_F(screening, intro_entries_survive_write_and_read_back)
{
    std::string path = kuser_path(user_info.user_id);
    // Lines as a file may hold them, and entries as the program may hold them.
    const char* lines[] = {"intro_header \r 2 d 2", "intro_header \x01 1 2 3", "intro_header  1 2 3",
                           "intro_header a\tb 1 2 3", "intro_header a\x7f 1 2 3", "intro_header ok 4 5 6"};
    // A line may be changed or dropped by the first reading. The test asks that whatever was kept
    // then comes back the same after a write and a second reading.
    for (const char* line : lines) {
        write_file(path, std::string(line) + "\r\n");
        kuser_record r;
        kuser_init(&r);
        ASSERT_EQ(kuser_read(&r, path), 1);
        r.changed = true;
        ASSERT_EQ(kuser_write(&r, path, KUSER_WRITER), 1);
        kuser_record again;
        kuser_init(&again);
        ASSERT_EQ(kuser_read(&again, path), 1);
        EXPECT_EQ(intro_list(again), intro_list(r)) << line;
    }
    kuser_record r;
    kuser_init(&r);
    // A blank or control character in the text would upset the split into text and numbers, so "a
    // b" comes back as "a_b", "\r" as "_" and "c\x02" as "c_". The entry with an empty text is
    // dropped.
    r.intro_header = {{"", {1, 2, 3}}, {"a b", {4, 5, 6}}, {"\r", {7, 8, 9}}, {"c\x02", {1, 1, 1}}};
    r.report_id = 5;
    r.offer_id = 6;
    r.changed = true;
    ASSERT_EQ(kuser_write(&r, path, KUSER_WRITER), 1);
    std::string first = kuser();
    kuser_record back;
    kuser_init(&back);
    ASSERT_EQ(kuser_read(&back, path), 1);
    // Marked by hand, because the ids are in the file and the second write would otherwise be
    // skipped. The equal bytes show that the replacements settle after one write.
    back.changed = true;
    ASSERT_EQ(kuser_write(&back, path, KUSER_WRITER), 1);
    EXPECT_EQ(kuser(), first);
    EXPECT_EQ(intro_list(back), "[a_b]4,5,6;[_]7,8,9;[c_]1,1,1;");
}

TEST_F(screening, an_unmarked_record_writes_nothing_and_a_missing_file_reads_nothing)
{
    kuser_record r;
    kuser_init(&r);
    EXPECT_EQ(kuser_read(&r, user_dir + "/none.dat"), 0);
    // A reading that finds no file draws no ids either, so the record stays as kuser_init left it.
    EXPECT_EQ(r.report_id, 0);
    // Having nothing to write counts as success, so the return value alone does not tell whether a
    // file was made. The check below does.
    EXPECT_EQ(kuser_write(&r, kuser_path(user_info.user_id), KUSER_WRITER), 1);
    EXPECT_FALSE(file_exists(kuser_path(user_info.user_id)));
}

TEST_F(screening, a_new_user_gets_the_site_defaults_or_the_built_in_ones)
{
    const struct {
        const char* kdefault;  // nullptr: no kdefault.dat
        const char* expect;
    } cases[] = {
        {nullptr, "\r\ncheck_mins 60\r\nlast_report 0\r\nreport_days 5\r\nhold_days 5\r\n"},
        {"check_mins 30\r\nhold_days 9\r\nfriend site@x.example\r\nsmtp_address other.example\r\n",
         "\r\ncheck_mins 30\r\nlast_report 0\r\nreport_days 5\r\nhold_days 9\r\n"},
    };
    // Without a site file the values are 60, 5 and 5. With one, check_mins and hold_days become 30
    // and 9, while report_days, which it does not name, stays 5. Its smtp_address gives way to the
    // smtphost setting.
    for (const auto& c : cases) {
        // Both files go, or the second round would find the user's file from the first and not
        // treat the user as new.
        std::filesystem::remove(kuser_path(user_info.user_id));
        std::filesystem::remove(kdefault_path());
        if (c.kdefault) write_file(kdefault_path(), c.kdefault);
        ASSERT_EQ(cmd_kconf(0), 1);
        std::string text = kuser();
        EXPECT_NE(text.find(c.expect), std::string::npos) << text;
        EXPECT_NE(text.find("\r\nsmtp_address smtp.x.example\r\n"), std::string::npos) << text;
        // rfind with position 0 can match only at the very start, so this checks the first line of
        // the file.
        EXPECT_EQ(text.rfind("# ini file written by Pelmora 2.8a\r\n", 0), 0u);
        EXPECT_EQ(var_get("k_check_mins"), c.kdefault ? "30" : "60");
    }
    EXPECT_EQ(var_get("k_friends"), "site@x.example\n");
}

TEST_F(screening, dfltkconf_overwrites_the_users_file)
{
    write_file(kuser_path(user_info.user_id), "friend mine@x.example\r\ncheck_mins 7\r\nreport_id 5\r\noffer_id 6\r\n");
    write_file(kdefault_path(), "check_mins 45\r\n");
    // Argument 0 shows the user's own file as it is, and argument 1 replaces it with the site
    // defaults, so the friend is gone afterwards.
    ASSERT_EQ(cmd_kconf(0), 1);
    EXPECT_EQ(var_get("k_friends"), "mine@x.example\n");
    ASSERT_EQ(cmd_kconf(1), 1);
    std::string text = kuser();
    EXPECT_EQ(text.find("mine@x.example"), std::string::npos);
    EXPECT_NE(text.find("\r\ncheck_mins 45\r\n"), std::string::npos);
}

TEST_F(screening, the_page_escapes_list_items)
{
    write_file(kuser_path(user_info.user_id), "hostile <b>x</b>@y.example\r\nreport_id 5\r\noffer_id 6\r\n");
    ASSERT_EQ(cmd_kconf(0), 1);
    EXPECT_EQ(var_get("k_hostile"), "&lt;b&gt;x&lt;/b&gt;@y.example\n");
}

TEST_F(screening, save_changes_the_fields_sent_and_keeps_the_rest)
{
    write_file(kuser_path(user_info.user_id),
               "friend old@x.example\r\nhostile h@x.example\r\nhold_days 9\r\nreport_id 5\r\noffer_id 6\r\n");
    ini_set(INI_FETCH_MIN, "120");
    // A field sent empty clears its list, whereas k_hostile is not sent at all and its list stays.
    form_put("k_friends", "");
    form_put("k_check_mins", "20");
    // The empty line between the two patterns must give no entry, so the two gen_hostile lines are
    // expected next to each other.
    form_put("k_wild_hostile", "*@spam.example\r\n\r\n*@junk.example\r\n");
    form_put("refresh", "30");
    ASSERT_EQ(cmd_savekconf(0), 1);
    std::string text = kuser();
    EXPECT_NE(text.find("\r\n# List of Friends\r\n\r\n# List of Generic Friends\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nhostile h@x.example\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nhold_days 9\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\ncheck_mins 20\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\ngen_hostile *@spam.example\r\ngen_hostile *@junk.example\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nreport_id 5\r\noffer_id 6\r\n"), std::string::npos);
    // The form asked for 30, but fetch_min is 120 and acts as the lower limit.
    EXPECT_EQ(user_info.refresh, 120);
    EXPECT_EQ(var_get("msg"), "Skelmar settings saved");
}

TEST_F(screening, a_missing_directory_gives_only_the_save_error)
{
    std::filesystem::remove_all(user_dir);
    form_put("k_check_mins", "20");
    ASSERT_EQ(cmd_savekconf(0), 1);
    EXPECT_EQ(var_get("msg"), "Error saving Skelmar settings");
    EXPECT_EQ(error_text_get(), "");
    // Saving must not create the user's directory as a side effect.
    EXPECT_FALSE(std::filesystem::exists(user_dir));
}

TEST_F(screening, a_failed_write_keeps_the_old_file)
{
    std::string path = kuser_path(user_info.user_id);
    write_file(path, "friend keep@x.example\r\nreport_id 5\r\noffer_id 6\r\n");
    ::chmod(path.c_str(), 0640);
    std::string before = kuser();
    kuser_record r = golden_record();
    r.changed = true;
    // a file size limit below the new text makes the write fail part way
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit fail with an
    // error instead, so this must come before the limit is lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    int got = kuser_write(&r, path, KUSER_WRITER);
    // The limit is lifted before the first check, because it holds for the whole process and could
    // also cut a report the test framework writes to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(kuser(), before);
    // Marked again, so that the retry writes whatever state the failed call left the mark in.
    r.changed = true;
    ASSERT_EQ(kuser_write(&r, path, KUSER_WRITER), 1);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old mode is kept";
    // The name looked for ends in a dot, so "kuser.dat" itself does not match. One pass covers
    // leftovers of both the failed and the successful write.
    for (const auto& e : std::filesystem::directory_iterator(user_dir))
        EXPECT_EQ(e.path().filename().string().find("kuser.dat."), std::string::npos) << "no temporary left";
}

}  // namespace
