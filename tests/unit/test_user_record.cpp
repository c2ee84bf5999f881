// test_user_record.cpp - user.dat: round trip, recovery, line safety, crashes
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "framework/framework.h"
#include "framework/lib/pause.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/user_record_sample.h"

namespace fs = std::filesystem;

namespace {

// The one identity of these tests. fresh puts it into user_info, and the scrambled password in
// reader_rules is made with it, so both must use the same text.
const char* const ID = "ann@pop1";

// good_record_text - a record without its checksum lines
std::string good_record_text(int msgs)
{
    return "has_checksum 0\npophost 0 pop1\tann\t00\t0\nfolder 0 Inbox\nmsgs " + std::to_string(msgs) + "\n";
}

// good_record - a short record whose checksum matches
std::string good_record(int msgs)
{
    // The checksum is the number of lines, its own included: has_checksum, pophost, folder, msgs
    // and checksum make 5. Adding a line after it makes six and so spoils the record.
    return "has_checksum -1\npophost 0 pop1\tann\t00\t0\nfolder 0 Inbox\nmsgs " + std::to_string(msgs) +
           "\nchecksum 5\n";
}

// Each test works in an area of its own and plays several requests of one user in one process,
// with fresh standing for the border between two requests.
class record : public FreshState {
protected:
    cgi_area area;
    void SetUp() override
    {
        FreshState::SetUp();
        pause_scale_set(0);  // the retries between reads of a bad record
        fresh();
        ini_set(INI_WORKAREA, area.work);
        // Reads and writes run without lock files, so one process can play request after request.
        ini_set(INI_NO_LOCKS, "true");
        request_state.cmd = "list";
    }
    void TearDown() override
    {
        fresh();
        FreshState::TearDown();
    }
    // fresh - the state of a new request of the same user
    static void fresh()
    {
        // Settings are not reset here, so what a test puts in with ini_set still holds after
        // reread. The identity is filled in after the resets, which would otherwise wipe it.
        request_vars_reset();
        lang_disable();
        user_record_reset();
        user_identity_reset();
        scrambler_reset();
        error_text_clear();
        tpl_vars_reset();
        user_info.user_id = ID;
        user_info.login_host = "pop1";
    }
    std::string dir() const { return user_dir_path(ID); }
    std::string dat() const { return user_dat_path(ID); }
    // minimal - a record the writer accepts
    static void minimal()
    {
        // The writer refuses a record without a host in entry 0 or without a folder, so both are
        // given. The changed mark tells it that there is something to save.
        user_info.pophosts[0].host = "pop1";
        user_info.pophosts[0].user = "ann";
        user_info.pophosts[0].pass = "pw";
        Add_folder("0 New Mail");
        user_info.changed = 1;
    }
    void write_text(const std::string& name, const std::string& text)
    {
        // The user directory does not exist before the first write, so it is made here.
        fs::create_directories(dir());
        write_file(dir() + "/" + name, text);
    }
    // reread - the record read back as by a later request
    static int reread(int may_create = 0, int login_read = 0)
    {
        // Drops what is in memory first, so that the values tested can come from the file alone.
        // It also drops form fields and read_only; a test that needs those calls fresh, sets them
        // and then calls user_read itself.
        fresh();
        return user_read(may_create, login_read);
    }
};

// Counts line feeds, so a last line without one is not counted, which is how the checksum number
// is meant.
int file_lines(const std::string& text) { return (int)std::count(text.begin(), text.end(), '\n'); }

std::string last_line(const std::string& text)
{
    // end is the place of the final line feed, so the text must end with one. The search for the
    // line feed before it starts at end - 1: for "a\nb\n" end is 3, the earlier one is at 1, and
    // the result is "b". With a single line the search finds nothing, and npos + 1 wraps to 0.
    size_t end = text.size() - 1;
    return text.substr(text.rfind('\n', end - 1) + 1, end - text.rfind('\n', end - 1) - 1);
}

// Writes a filled sample, reads it back and builds the text again. Comparing whole texts finds a
// field that is lost or changed without naming it, and the single checks after it cover limits and
// values that are easy to damage.
TEST_F(record, maximal_record_round_trips)
{
    // Without this setting the reader does not keep v_asis, and the two texts would differ.
    ini_set(INI_SAVE_V_ASIS, "true");
    user_record_sample_fill();
    ASSERT_EQ(user_write(), 1) << error_text_get();
    std::string text = read_file(dat());
    EXPECT_EQ(last_line(text), "checksum " + std::to_string(file_lines(text)));
    EXPECT_EQ(text.rfind("has_checksum -1\nidentity ann@pop1\nfrom ", 0), 0u);
    ASSERT_EQ(reread(0, 1), 1) << error_text_get();
    EXPECT_EQ(user_info.gutokc, 0);  // a login starts a new browser binding
    // The login read cleared this value, so it is put back, as is composing below; otherwise the
    // rebuilt text could not equal the file.
    user_info.gutokc = 1234567;
    user_info.composing = true;  // "sw" tells of this request only
    EXPECT_EQ(user_record_text(nullptr), text);
    EXPECT_EQ(user_info.rules.size(), (size_t)RULES_MAX);
    EXPECT_EQ(user_info.folder_count, FOLDERS_MAX);
    EXPECT_EQ(user_info.pophosts[5].pass.value(), user_info.pophosts[4].pass.value());
    EXPECT_EQ(user_info.pophosts[5].pass->size(), 126u);
    EXPECT_NE(user_info.sig.find("\\\\ backslashes \\n and\n"), std::string::npos);
    // This size does not fit in 32 bits, so a narrower type on the way in or out would show here.
    EXPECT_EQ(user_info.diskuse, 5000000000LL);
    EXPECT_EQ(user_info.trash_num, 1);
    EXPECT_EQ(user_info.copies_num, 2);
    EXPECT_TRUE(user_info.was_composing);
    EXPECT_EQ(var_get("u_colour"), "blue green");
    EXPECT_EQ(user_info.read_path, dat());
}

TEST_F(record, files_and_directory_are_private)
{
    minimal();
    ASSERT_EQ(user_write(), 1);
    struct stat st;
    ASSERT_EQ(stat(dat().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir().c_str(), &st), 0);
    // For the directory just the group and other bits must be off, while the file must have
    // exactly 0600.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_FALSE(file_exists(user_tmp_path(ID)));
}

// In a record a line feed ends an entry and a tab parts its fields, so a value holding either
// could forge entries. The test puts both, and a carriage return, into each kind of value and
// checks that the number of lines and fields holds.
TEST_F(record, line_ends_and_tabs_in_values_add_no_line)
{
    const std::string bad = "a\rb\nc\td";
    minimal();
    UserInfo& u = user_info;
    for (std::string* s : {&u.usex, &u.child_edit, &u.nm_sound, &u.ni, &u.pi, &u.dflt_key, &u.dflt_reply,
                           &u.domain, &u.real_name, &u.abo, &u.add_book, &u.sort_on, &u.remote_addr,
                           &u.addr_books, &u.gaddr_books, &u.uvar[0], &u.uvar[3]})
        *s = bad;
    u.recent[0] = bad + "@x";
    u.accept_from = {bad};
    u.reject_from = {bad};
    u.children = {bad};
    Add_folder("5 " + bad);
    u.pophosts[1] = {bad, bad, bad, bad, 0, bad};
    u.rules.push_back({bad, bad, bad, bad, bad, 1});
    u.sig = bad;
    u.uaddress = bad;
    var_set("u_x", bad);
    u.user_vars.emplace_back("u_x", "");
    // Here the line feed is in the variable's name: written as it stands, it would add a line
    // "rule 0 x". Such a variable is left out of the record altogether.
    u.user_vars.emplace_back("u_y\nrule", "");
    var_set("u_y\nrule", "0 x");
    ASSERT_EQ(user_write(), 1);
    std::string text = read_file(dat());
    EXPECT_EQ(last_line(text), "checksum " + std::to_string(file_lines(text)));
    ASSERT_EQ(reread(), 1) << error_text_get();
    // Each of the three characters becomes one blank, so a\rb\nc\td reads back as "a b c d".
    EXPECT_EQ(user_info.usex, "a b c d");
    EXPECT_EQ(user_info.folders[5], "a b c d");
    EXPECT_EQ(user_info.pophosts[1].user, "a b c d");
    EXPECT_EQ(user_info.pophosts[1].pass.value(), bad);  // scrambled, so kept whole
    EXPECT_EQ(user_info.pophosts[1].reply, "a b c d");
    // One rule and no more: neither the line feeds in its fields nor the name of the second
    // variable has made another.
    ASSERT_EQ(user_info.rules.size(), 1u);
    EXPECT_EQ(user_info.rules[0].forward, "a b c d");
    EXPECT_EQ(user_info.rules[0].case_flag, 1);
    EXPECT_EQ(user_info.sig, "ab\nc\td");  // escaped: CR dropped, LF kept
    EXPECT_EQ(user_info.uaddress, "ab\nc\td");
    EXPECT_EQ(var_get("u_x"), "a b c d");
    // The address stayed one entry; split at its line feed it would have become two.
    EXPECT_EQ(user_info.accept_from.size(), 1u);
    EXPECT_EQ(text.find("\nu_y"), std::string::npos);
}

// Feeds the reader lines that are odd, out of range or cut short. Lines it cannot use are passed
// over and the read still succeeds.
TEST_F(record, reader_rules)
{
    // The last line turns the checksum test off, so "checksum 1" does no harm in a record of 21
    // lines, and diskuse after it is still taken.
    write_text("user.dat",
               "sig \n"
               "sig  two blanks\n"
               "nokey\n"
               "Unknown 5\n"
               "dflt_reply $(user)+list@x.org\n"
               "pophost 0 pop1\tann\t" + pass_scramble(ID, "pw", PASS_SEED) + "\t1\n"
               "pophost 1 oldhost\n"
               "pophost 6 toohigh\tu\tp\t0\n"
               "folder 0 Inbox\n"
               "folder 150 Deep\n"
               "folder 200 Beyond\n"
               "rule 999 From\ta\tMove\tInbox\t\t0\t\n"
               "rule 1000 From\tb\tMove\tInbox\t\t0\t\n"
               "rule 3 From\tshort\n"
               "v_asis 1\n"
               "af: a@x\n"
               "af: b@x\n"
               "u_eight_bit 1\n"
               "checksum 1\n"
               "diskuse 77\n"
               "has_checksum 0\n");
    ini_set(INI_PORT, "995");
    ASSERT_EQ(reread(), 1) << error_text_get();
    // A single blank parts the key from the value, so the second blank belongs to the signature.
    EXPECT_EQ(user_info.sig, " two blanks");
    EXPECT_EQ(user_info.dflt_reply, "ann+list@x.org");
    EXPECT_EQ(user_info.pophosts[0].pass.value(), "pw");
    EXPECT_EQ(user_info.pophosts[0].del, 1);
    // The line of entry 0 has no port field, so the port of the settings is used.
    EXPECT_EQ(user_info.pophosts[0].port, "995");
    EXPECT_EQ(user_info.pophosts[1].host.value(), "oldhost");
    EXPECT_TRUE(user_info.pophosts[1].user.empty());
    // Entry 6 is past the end of the table and must not land in the last place.
    EXPECT_FALSE(user_info.pophosts[5].host.has_value());
    EXPECT_EQ(user_info.folders[150], "Deep");
    // The count is the highest number plus one, not the number of names. 150 is the highest folder
    // read, 200 is refused, and the two default folders take 151 and 152, which gives 153.
    EXPECT_EQ(user_info.folder_count, 153);
    // Rule 999 stretches the list to 1000 places, and rule 1000 is refused.
    EXPECT_EQ(user_info.rules.size(), 1000u);
    EXPECT_EQ(user_info.rules[999].text, "a");
    EXPECT_EQ(user_info.v_asis, 0);  // kept only with save_v_asis
    EXPECT_EQ((text_list{"a@x", "b@x"}), user_info.accept_from);
    EXPECT_EQ(user_info.eight_bit, 1);
    EXPECT_EQ(user_info.diskuse, 77);
    // default folders were added at the end: trash and copies
    EXPECT_EQ(user_info.trash_num, 151);
    EXPECT_EQ(user_info.folders[152], "Copies to self");
}

TEST_F(record, old_form_pophost_line_never_deletes_server_copies)
{
    // a line of host alone carries no delete flag: it reads as 0 even with
    // pop_delete_default on, while entries of the full form keep their own
    write_text("user.dat", "has_checksum 0\npophost 0 pop1\tann\t00\t1\npophost 1 oldhost\n"
                           "pophost 2 two\tu\tp\n" "folder 0 Inbox\n");
    ini_set(INI_POP_DELETE_DEFAULT, "true");
    ASSERT_EQ(reread(), 1) << error_text_get();
    EXPECT_EQ(user_info.pophosts[0].del, 1);
    EXPECT_EQ(user_info.pophosts[1].host.value(), "oldhost");
    EXPECT_EQ(user_info.pophosts[1].del, 0);
    // Entry 2 has a user and a password but ends before the delete field, and that too reads as 0
    // in spite of the setting.
    EXPECT_EQ(user_info.pophosts[2].del, 0);
}

TEST_F(record, user_variables_of_the_form_are_stored)
{
    write_text("user.dat", good_record_text(3) + "u_kept old\nu_gone x\n");
    // The form fields are put in after this call because a fresh request has none, which is also
    // why reread cannot be used here.
    fresh();
    form_put("u_new", "fresh value");
    // This field names a variable to remove, while a field with a u_ name stores one. The field
    // "other" has no such beginning and stays out of the record.
    form_put("clear_uvars", "u_gone");
    form_put("other", "not a user variable");
    ASSERT_EQ(user_read(0, 0), 1) << error_text_get();
    EXPECT_EQ(var_get("u_new"), "fresh value");
    // The read itself marks the record as changed, so the write below saves the new variables
    // without further help.
    EXPECT_GE(user_info.changed, 2);
    ASSERT_EQ(user_write(), 1);
    std::string text = read_file(dat());
    EXPECT_NE(text.find("\nu_kept old\nu_new fresh value\nchecksum "), std::string::npos) << text;
    EXPECT_EQ(text.find("u_gone"), std::string::npos);
    EXPECT_EQ(text.find("other"), std::string::npos);
}

// A folder line is a number from 0 to 199, a blank and a name that may hold blanks itself. A
// missing number or name is refused, as are -1 and 200.
TEST_F(record, folder_numbers)
{
    struct row {
        const char* text;
        int ok;
    } rows[] = {{"0 Inbox", 1}, {"199 Last", 1}, {"200 Out", 0}, {"-1 Held", 0},
                {"Name only", 0}, {"7", 0}, {"12 Two words", 1}};
    for (const row& r : rows) EXPECT_EQ(Add_folder(r.text), r.ok) << r.text;
    EXPECT_EQ(user_info.folders[12], "Two words");
    // The search ignores case and gives the folder's number, or -1 when no name fits.
    EXPECT_EQ(fld_find_by_name("two WORDS"), 12);
    EXPECT_EQ(fld_find_by_name("Two words"), 12);
    EXPECT_EQ(fld_find_by_name("none"), -1);
}

TEST_F(record, escapes_and_lists)
{
    // Escaping doubles a backslash, turns a line feed into \n and drops a carriage return, so the
    // result fits on one line.
    EXPECT_EQ(user_escape("a\\b\r\nc"), "a\\\\b\\nc");
    // An unknown pair such as \x vanishes whole, so c\xd gives cd, and a lone backslash at the end
    // is dropped.
    EXPECT_EQ(user_unescape("a\\\\b\\nc\\xd\\"), "a\\b\ncd");
    EXPECT_EQ(text_crlf("a\nb\n"), "a\r\nb\r\n");
    text_list l;
    EXPECT_EQ(addr_list_add_unique(l, "Ann <ann@x.org>"), 1);
    EXPECT_EQ(addr_list_add_unique(l, "ann@x.org"), 0);
    EXPECT_EQ(addr_list_add_unique(l, "Bob <bob@x.org>"), 1);
    EXPECT_EQ(addr_list_add_unique(l, "no address"), 0);
    EXPECT_EQ(addr_list_add_unique(l, "ann@x.org (Ann)"), 0);
    EXPECT_EQ((text_list{"Bob <bob@x.org>", "Ann <ann@x.org>"}), l);
    text_list_push(l, "x");
    EXPECT_EQ(l.front(), "x");
    // Removing, in contrast, goes by the full text of the entry.
    EXPECT_EQ(text_list_remove(l, "Ann <ann@x.org>"), 1);
    EXPECT_EQ(text_list_remove(l, "Ann <ann@x.org>"), 0);
    EXPECT_EQ(l.size(), 2u);
}

TEST_F(record, writer_refusals_and_formats)
{
    user_info.changed = 1;
    // The refusals are met one at a time: host not set, host empty, no folder, then a read-only
    // request. Each step mends just the one before, so the next refusal has its own cause.
    EXPECT_EQ(user_write(), 0);  // no pophost 0 host
    user_info.pophosts[0].host = "";
    EXPECT_EQ(user_write(), 0);
    user_info.pophosts[0].host = "pop1";
    EXPECT_EQ(user_write(), 0);  // no folders
    EXPECT_NE(error_text_get().find("No folder information"), std::string::npos);
    Add_folder("0 New Mail");
    user_info.read_only = true;
    EXPECT_EQ(user_write(), 0);
    EXPECT_FALSE(file_exists(dat()));
    user_info.read_only = false;
    // With no login host, $(pophost) is filled with pop1, the host of entry 0.
    user_info.login_host = "";
    user_info.dflt_reply = "me@$(pophost)";
    user_info.pophosts[0].user = "ann";
    ASSERT_EQ(user_write(), 1);
    // A finished write clears the mark, so the test must set it again before its next write.
    EXPECT_EQ(user_info.changed, 0);
    std::string text = read_file(dat());
    EXPECT_NE(text.find("\ndflt_reply me@pop1\n"), std::string::npos);
    EXPECT_NE(text.find("\npophost 0 pop1\tann\t\t0\t\t110\n"), std::string::npos);
    EXPECT_NE(text.find("\nsig \n"), std::string::npos);
    EXPECT_EQ(text.find("\nsw "), std::string::npos);
    ini_set(INI_NO_CHECKSUM, "true");
    user_info.changed = 1;
    ASSERT_EQ(user_write(), 1);
    text = read_file(dat());
    // The search also covers has_checksum, so neither line may be there.
    EXPECT_EQ(text.find("checksum"), std::string::npos);
    // nor is one tested
    write_text("user.dat", good_record(5) + "extra 1\n");
    ASSERT_EQ(reread(), 1);
    EXPECT_EQ(user_info.msgs, 5);
}

// Without renaming there is no user.dat. The reader takes the record from a file named user_ and a
// process number, and the writer puts the new one under its own number and then removes the one it
// read.
TEST_F(record, no_rename_keeps_the_record_under_the_process_name)
{
    ini_set(INI_NO_RENAME, "true");
    write_text("user_1.dat", "has_checksum 0\npophost 0 pop1\tann\t00\t0\nfolder 0 Inbox\nmsgs 4\n");
    ASSERT_EQ(reread(), 1) << error_text_get();
    EXPECT_EQ(user_info.msgs, 4);
    user_info.changed = 1;
    ASSERT_EQ(user_write(), 1);
    EXPECT_FALSE(file_exists(dir() + "/user_1.dat"));
    EXPECT_TRUE(file_exists(user_tmp_path(ID)));
    EXPECT_FALSE(file_exists(dat()));
    ASSERT_EQ(reread(), 1);
    EXPECT_EQ(user_info.msgs, 4);
}

// --- recovery ------------------------------------------------------------

TEST_F(record, missing_record_is_found_in_a_temporary_file)
{
    // The file carries the number of another process, so the reader must find it by searching the
    // directory and not by its own temporary name.
    write_text("user_999.tmp", good_record(9));
    ASSERT_EQ(reread(), 1) << error_text_get();
    EXPECT_EQ(user_info.msgs, 9);
    user_info.changed = 1;
    ASSERT_EQ(user_write(), 1);
    EXPECT_FALSE(file_exists(dir() + "/user_999.tmp"));  // taken over by user.dat
    EXPECT_TRUE(file_exists(dat()));
}

// What a killed writer left is never the record: a temporary file cut
// before its checksum line, or one without it, is not read.
TEST_F(record, unfinished_temporary_file_is_not_read)
{
    const std::string cut = good_record(9);
    // The three are cut before msgs, cut by just the last line feed, and complete but without a
    // checksum line. The second still shows "checksum 5", yet the missing line feed marks it as
    // unfinished.
    const std::string rows[] = {cut.substr(0, cut.find("msgs")), cut.substr(0, cut.size() - 1),
                                good_record_text(9)};
    for (const std::string& t : rows) {
        fresh();
        // With user.dat out of the way, the temporary file is the one place a 9 could come from.
        std::remove(dat().c_str());
        write_text("user_999.tmp", t);
        // The result is not tested here; what counts is that the 9 of the unfinished file never
        // arrives.
        reread();
        EXPECT_NE(user_info.msgs, 9) << t;
    }
}

TEST_F(record, bad_checksum_then_good_temporary_file)
{
    write_text("user.dat", good_record(1) + "extra 1\n");
    write_text("user_5.tmp", good_record(2));
    ASSERT_EQ(reread(), 1) << error_text_get();
    // The two files differ in msgs, so the 2 shows that the temporary file was the one used.
    EXPECT_EQ(user_info.msgs, 2);
}

TEST_F(record, bad_checksum_everywhere_fails_after_five_reads)
{
    write_text("user.dat", good_record(1) + "extra 1\n");
    write_text("user_5.tmp", good_record(2) + "extra 2\n");
    EXPECT_EQ(reread(), 0);
    // Tries count from 0, so the 4 in the message belongs to the fifth and last one.
    EXPECT_NE(error_text_get().find("user_5.tmp 4 fails aborting"), std::string::npos) << error_text_get();
    // As long as a temporary file is there too, the bad record stays in place and is not moved
    // aside.
    EXPECT_TRUE(file_exists(dat()));
}

// On a request that is no login nothing is rebuilt: the read fails and the bad record is kept as
// user.lost.
TEST_F(record, bad_checksum_without_temporary_file_is_lost_on_a_request)
{
    write_text("user.dat", "has_checksum -1\nmsgs 1\n");  // cut short: no checksum line
    EXPECT_EQ(reread(), 0);
    EXPECT_NE(error_text_get().find("User settings lost please let"), std::string::npos);
    EXPECT_FALSE(file_exists(dat()));
    std::string lost = read_file(dir() + "/user.lost");
    // The added has_checksum line comes last and tells the two ways apart: 00 on a plain request,
    // 0 when a login rebuilds the record.
    EXPECT_EQ(lost, "has_checksum -1\nmsgs 1\nhas_checksum 00\n");
}

// At a login the same damage ends in success. The settings come from default.dat, the folders from
// the directories still on disk, and the message tells the user that the old settings are gone.
TEST_F(record, corrupt_record_is_rebuilt_at_a_login_of_a_user_with_an_inbox)
{
    write_text("user.dat", "has_checksum -1\nmsgs 1\n");
    fs::create_directories(dir() + "/0");
    fs::create_directories(dir() + "/3");
    fs::create_directories(dir() + "/4");
    for (int n : {0, 1, 2, 3, 4}) {
        fs::create_directories(dir() + "/" + std::to_string(n));
        write_file(dir() + "/" + std::to_string(n) + "/index.dat", "");
    }
    write_file(area.work + "/default.dat", "real_name %%user%% Example\nrefresh 300\n");
    ASSERT_EQ(reread(1, 1), 1) << error_text_get();
    EXPECT_NE(error_text_get().find("User settings corrupt"), std::string::npos);
    EXPECT_TRUE(user_info.new_user);
    EXPECT_EQ(user_info.real_name, "ann Example");
    EXPECT_EQ(user_info.refresh, 300);
    EXPECT_EQ(read_file(dir() + "/user.lost"), "has_checksum -1\nmsgs 1\nhas_checksum 0\n");
    EXPECT_EQ(user_info.folders[0], "New Mail");
    EXPECT_EQ(user_info.folders[1], "Trash Can");
    EXPECT_EQ(user_info.folders[2], "Copies to self");
    // The first three folders get their usual names. Others are named after their number plus one,
    // so directory 3 becomes "folder 4".
    EXPECT_EQ(user_info.folders[3], "folder 4");
    EXPECT_EQ(user_info.folders[4], "folder 5");
    EXPECT_EQ(user_info.folder_count, 5);
}

TEST_F(record, new_user_from_default_dat)
{
    write_file(area.work + "/default.dat", "sig Hi %%user%%\\nBye\nv_inline 0\n");
    ASSERT_EQ(reread(1, 1), 1) << error_text_get();
    EXPECT_TRUE(error_text_get().empty()) << error_text_get();
    EXPECT_TRUE(user_info.new_user);
    // The value went through both steps: %%user%% became ann, and the escaped \n became a line
    // feed.
    EXPECT_EQ(user_info.sig, "Hi ann\nBye");
    EXPECT_EQ(user_info.v_inline, 0);
    EXPECT_EQ(user_info.autoadd, 1);
    // No record of the user's own was read, so there is no path to name even though default.dat
    // was used.
    EXPECT_TRUE(user_info.read_path.empty());
    EXPECT_FALSE(file_exists(dir() + "/user.lost"));
    ini_set(INI_NO_NEW_USERS, "true");
    // Nothing was written by the first read, so the user is still new at this second login and
    // meets the setting.
    EXPECT_EQ(reread(1, 1), 0);
    EXPECT_NE(error_text_get().find("new account creation has been disabled"), std::string::npos);
}

TEST_F(record, an_open_error_is_not_a_lost_record)
{
    fs::create_directories(dir());
    fs::create_symlink("user.dat", dat());  // opening it fails with ELOOP
    // Both arguments would allow a new record, but a file that exists and cannot be opened must
    // not count as missing: a new record would then replace settings that may still be there.
    EXPECT_EQ(reread(1, 1), 0);
    EXPECT_NE(error_text_get().find("Error while reading user.dat file"), std::string::npos);
    EXPECT_FALSE(file_exists(dir() + "/user.lost"));
    EXPECT_FALSE(user_info.new_user);
}

TEST_F(record, a_request_without_the_lock_moves_nothing_aside)
{
    write_text("user.dat", "has_checksum -1\nmsgs 1\n");
    fresh();
    // Must follow fresh, which resets it. The same record without this mark is moved to user.lost,
    // and doing that without the lock could take the file from under a request that is writing it.
    user_info.read_only = true;
    EXPECT_EQ(user_read(0, 0), 0);
    EXPECT_TRUE(file_exists(dat()));
    EXPECT_FALSE(file_exists(dir() + "/user.lost"));
}

TEST_F(record, an_identity_outside_the_user_directories_is_not_read)
{
    ini_set(INI_ALLOW_SLASH, "1");
    ini_set(INI_ALLOW_DOT, "1");
    fresh();
    // Put in directly, past the form checks, so that user_read has to refuse it by itself. The two
    // settings keep slashes and dots in the name.
    user_info.user_id = "a/../../../../etc@x";
    EXPECT_EQ(user_read(1, 1), 0);
    EXPECT_NE(error_text_get().find("Username cannot contain .."), std::string::npos);
    EXPECT_FALSE(user_info.new_user);
}

TEST_F(record, read_once_per_request_and_locked)
{
    write_text("user.dat", good_record(3));
    ASSERT_EQ(reread(), 1);
    write_text("user.dat", good_record(4));
    // The second call succeeds without going back to the file, so msgs stays 3 although the file
    // now says 4. A request thus sees one state of the record from start to end.
    EXPECT_EQ(user_read(0, 0), 1);
    EXPECT_EQ(user_info.msgs, 3);
}

// --- crashes ----------------------------------------------------------------

TEST_F(record, writer_killed_at_random_moments_leaves_old_or_new_record)
{
    user_record_sample_fill();
    user_info.msgs = 1;
    // A whole record must exist before the first kill, since a child may die before it finishes a
    // single write.
    ASSERT_EQ(user_write(), 1);
    // The seed is fixed, so each run uses the same series of delays, though where the child is
    // when the signal comes still varies.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never leaves this loop, so it cannot run the rest of the test or its
            // clean-up. Its records switch between a signature of 100 and one of 3000 characters;
            // a shorter text written over a longer one would leave a tail behind, which the last
            // line would show.
            for (int i = 2;; i++) {
                user_info.msgs = i % 2 ? 1 : 2;
                user_info.sig = std::string((size_t)(i % 2 ? 3000 : 100), 'a' + (char)(i % 2));
                user_info.changed = 1;
                user_write();
            }
        }
        usleep(std::uniform_int_distribution<int>(0, 4000)(rng));
        kill(pid, SIGKILL);
        // Waits until the child is really gone, so the file cannot change while it is read.
        waitpid(pid, nullptr, 0);
        std::string text = read_file(dat());
        ASSERT_FALSE(text.empty()) << "round " << round;
        // The checksum line comes last and counts the lines, so a cut or mixed file fails here.
        ASSERT_EQ(last_line(text), "checksum " + std::to_string(file_lines(text))) << "round " << round;
    }
    // After 200 kills there may be temporary files left in the directory, and the record must
    // still be read as usual.
    ASSERT_EQ(reread(0, 1), 1);
    EXPECT_TRUE(user_info.msgs == 1 || user_info.msgs == 2);
    EXPECT_EQ(user_info.rules.size(), (size_t)RULES_MAX);
}

}  // namespace
