// test_folder_index.cpp - index.dat: round trip, append, sort, capacity,
// counts, rebuild and the flag words
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "framework/framework.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_index.h"
#include "mailstore/index_side.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

// Gives each test its own work area, an empty index table and an account with two named folders, 0
// and 3. The table and user_info are globals, so they are reset both before and after a test;
// otherwise one test's records and ids would leak into the next.
class folder_index : public ::testing::Test {
protected:
    cgi_area area;
    void SetUp() override
    {
        fresh_account_state();
        fld_index_reset();
        ini_set(INI_WORKAREA, area.work);
        user_info.user_id = "ann@pop1";
        user_info.folders[0] = "Inbox";
        user_info.folders[3] = "Saved";
        user_info.pophosts[0].host = "pop1";
        user_info.pophosts[0].user = "ann";
        // Tests that append count on this start: the first new record gets id 1 unless the index
        // or a message file already holds a higher one.
        user_info.nextid = 1;
    }
    void TearDown() override
    {
        fld_index_reset();
        fresh_account_state();
    }
    std::string index_path(int f = 0) { return fld_file_path(f, "index.dat"); }
    // Puts raw text in place without going through the index code, so a test can set up lines that
    // the writer would not produce.
    void write_index(const std::string& text, int f = 0)
    {
        dir_create_parents(index_path(f));
        write_file(index_path(f), text);
    }
    // a record with the message id, identifier, host and user given
    static fld_record rec(const std::string& mid, const std::string& uidl = "u",
                          const std::string& host = "pop1", const std::string& user = "ann")
    {
        // The id is left empty because append assigns it. Records built with the defaults share
        // the identifier "u", so a test that needs them distinct must vary the Message-ID.
        fld_record r;
        r[FLD_MSGID] = mid;
        r[FLD_UIDL] = uidl;
        r[FLD_POPHOST] = host;
        r[FLD_POPUSER] = user;
        r[FLD_FLAGS] = "new,";
        r[FLD_SUBJECT] = "s";
        return r;
    }
};

// line - n values "v0".."v<n-1>", each tab-ended
std::string line(int n, const std::string& status = "")
{
    std::string s;
    // Value k is "v<k>", so the id field holds "v0", which is no number. Tests that need an id put
    // "7\t" before line(23): that makes 24 values and moves the others up by one field.
    for (int i = 0; i < n; i++) s += (i == FLD_STATUS && !status.empty() ? status : "v" + std::to_string(i)) + "\t";
    return s + "\n";
}

TEST_F(folder_index, round_trip_of_23_and_24_values)
{
    // With the extended index on, a record without a status gets an empty 24th value, so the line
    // grows by one tab.
    std::string v23 = line(23), v23_empty = v23.substr(0, v23.size() - 1) + "\t\n";
    struct {
        int values;
        bool extended;
        std::string back;
    } cases[] = {{23, false, v23}, {23, true, v23_empty}, {24, false, v23}, {24, true, line(24, "RO")}};
    // The status is the 24th value, so line(23, "RO") is plain line(23). Reading takes a status
    // whatever the setting is; writing keeps it only when the extended index is on, so the third
    // case loads "RO" and then loses it on disk.
    for (const auto& c : cases) {
        write_index(line(c.values, "RO"));
        if (c.extended) ini_set(INI_EXTENDED_INDEX, "true"); else ini_unset(INI_EXTENDED_INDEX);
        ASSERT_EQ(fld_index_read(0), 1);
        ASSERT_EQ(fld_index_count(), 1);
        EXPECT_EQ(fld_index_rec(0)[FLD_STATUS], c.values == 24 ? "RO" : "");
        ASSERT_EQ(fld_index_write(0), 1);
        std::string back = read_file(index_path());
        EXPECT_EQ(back, c.back) << c.values << c.extended;
        // The rewrite goes through a temporary file, which must be gone once the write has
        // succeeded.
        EXPECT_FALSE(file_exists(fld_index_tmp_path(0)));
    }
}

TEST_F(folder_index, short_lines_skipped_or_filled)
{
    // Thirteen values are the least a record needs. The line of 12, the blank one and the one
    // without tabs are skipped, and the line of 13 is loaded with its later fields empty.
    write_index(line(12) + line(13) + "\n" + "just text\n");
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), 1);
    EXPECT_EQ(fld_index_rec(0)[12], "v12");
    EXPECT_EQ(fld_index_rec(0)[13], "");
}

TEST_F(folder_index, values_cleaned_of_tab_cr_lf)
{
    ASSERT_EQ(fld_index_read(0), 1);
    fld_record r = rec("<a@x>");
    // A tab inside a value would shift the fields after it, and a line end would split the record
    // in two. Each such character becomes one blank, so "\r\n" leaves two.
    r[FLD_SUBJECT] = "one\ttwo\r\nthree";
    ASSERT_GT(fld_index_append(r), 0);
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), 1);
    EXPECT_EQ(fld_index_rec(0)[FLD_SUBJECT], "one two  three");
    EXPECT_EQ(fld_index_rec(0)[FLD_MSGID], "<a@x>");
}

TEST_F(folder_index, append_duplicates_and_rkeep)
{
    ASSERT_EQ(fld_index_read(0), 1);
    fld_record a = rec("<m@x>", "u1");
    EXPECT_EQ(fld_index_append(a), 1);
    // A duplicate needs both the Message-ID and the identifier to match; a message delivered twice
    // under different identifiers is kept twice.
    fld_record other_uidl = rec("<m@x>", "u2");
    EXPECT_EQ(fld_index_append(other_uidl), 2);  // same Message-ID, another identifier
    std::string before = read_file(index_path());
    fld_record dup = rec("<m@x>", "u1");
    // A refused duplicate leaves the file byte for byte as it was, so the "rkeep," marks checked
    // below are looked for in the loaded table, not on disk.
    EXPECT_EQ(fld_index_append(dup), -1);
    EXPECT_EQ(read_file(index_path()), before);
    // both records of that Message-ID are marked seen
    EXPECT_NE(fld_index_rec(0)[FLD_FLAGS].find("rkeep,"), std::string::npos);
    EXPECT_NE(fld_index_rec(1)[FLD_FLAGS].find("rkeep,"), std::string::npos);
    // Without a Message-ID a record is not compared, even though "u1" is already there.
    fld_record no_mid = rec("", "u1");
    EXPECT_EQ(fld_index_append(no_mid), 3);
    // Three appends took ids 1, 2 and 3, and the refused one used none up.
    EXPECT_EQ(user_info.nextid, 4);
}

TEST_F(folder_index, append_id_skips_ids_in_use)
{
    write_index(line(24));
    std::string idx = "7\t" + line(23);
    write_index(idx);
    write_file(msg_file_path(0, 8), "x\n");
    ASSERT_EQ(fld_index_read(0), 1);
    // The new id must lie above those in the index, not merely be unused: 7 is the highest there,
    // 8 would overwrite an existing message file, so 9 is taken and nextid moves on to 10. Ids 1
    // to 6 are free but are not handed out.
    fld_record r = rec("<n@x>");
    // nextid is 1, the index holds id 7 and m_8.dat exists
    EXPECT_EQ(fld_index_append(r), 9);
    EXPECT_EQ(user_info.nextid, 10);
}

TEST_F(folder_index, sort_table)
{
    struct row {
        const char* date;
        const char* bytes;
        const char* subject;
    } rows[] = {{"Mon, 1 Jan 2024 10:00:00 +0000", "999", "beta"},
                {"Tue, 2 Jan 2024 10:00:00 +0000", "1000", "\"Alpha\""},
                {"Fri, 29 Dec 2023 10:00:00 +0000", "5", "gamma"}};
    // A leading '-' means ascending and a plain name descending, so "-datetime" starts with the
    // December message. "bytes:" compares numbers: as text, "999" would come before "1000". The
    // rows start out of order for each column tried, in either direction.
    struct {
        const char* column;
        const char* first_subject;
        int sorted_before;
    } cases[] = {{"datetime", "\"Alpha\"", 0}, {"-datetime", "gamma", 0}, {"bytes:", "\"Alpha\"", 0},
                 {"-bytes:", "gamma", 0},      {"subject:", "gamma", 0},  {"-subject:", "\"Alpha\"", 0},
                 {"date:", "Tue, 2 Jan 2024 10:00:00 +0000", 0}};
    for (const auto& c : cases) {
        // Sorting works in place, so the table is filled afresh for each case; otherwise a case
        // would start from the order the last one left.
        fld_index_free(fld_index);
        for (const auto& r : rows) {
            fld_record f;
            f[FLD_DATE] = r.date;
            f[FLD_BYTES] = r.bytes;
            f[FLD_SUBJECT] = r.subject;
            fld_index_add(fld_index, f);
        }
        EXPECT_EQ(fld_index_is_sorted(fld_index, c.column), c.sorted_before) << c.column;
        fld_index_sort(fld_index, c.column);
        EXPECT_EQ(fld_index_is_sorted(fld_index, c.column), 1) << c.column;
        // Only the "date:" case compares dates. The colon matters, since "datetime" does not
        // contain "date:" and is checked by its subject.
        const std::string& first = std::string(c.column).find("date:") != std::string::npos
                                       ? fld_index_rec(0)[FLD_DATE]
                                       : fld_index_rec(0)[FLD_SUBJECT];
        EXPECT_EQ(first, c.first_subject) << c.column;
    }
    // an unknown column sorts nothing and is never "in order"
    std::string before = fld_index_rec(0)[FLD_SUBJECT];
    fld_index_sort(fld_index, "nonsense");
    EXPECT_EQ(fld_index_rec(0)[FLD_SUBJECT], before);
    EXPECT_EQ(fld_index_is_sorted(fld_index, "nonsense"), 0);
    // An empty column asks for no order, so the table counts as sorted, unlike with an unknown
    // name.
    EXPECT_EQ(fld_index_is_sorted(fld_index, ""), 1);
}

TEST_F(folder_index, capacity_on_append_and_large_index_kept)
{
    std::string text;
    // This is more than FLD_RECORDS_MAX. The limit holds for appends only: an index that is
    // already larger must be read and rewritten without losing records.
    for (int i = 1; i <= 10500; i++) text += std::to_string(i) + "\t" + line(23);
    write_index(text);
    ASSERT_EQ(fld_index_read(0), 1);
    EXPECT_EQ(fld_index_count(), 10500);
    ASSERT_EQ(fld_index_write(0), 1);
    ASSERT_EQ(fld_index_read(0), 1);
    EXPECT_EQ(fld_index_count(), 10500);

    // the 9998th append fails and writes nothing
    text.clear();
    for (int i = 1; i <= FLD_RECORDS_MAX; i++) text += std::to_string(i) + "\t" + line(23);
    write_index(text);
    ASSERT_EQ(fld_index_read(0), 1);
    fld_record r = rec("<full@x>");
    // The refusal comes before anything is changed, so both the file and the count in memory stay
    // at the limit.
    EXPECT_EQ(fld_index_append(r), -1);
    EXPECT_EQ(read_file(index_path()), text);
    EXPECT_EQ(fld_index_count(), FLD_RECORDS_MAX);
}

TEST_F(folder_index, write_failure_keeps_old_index)
{
    write_index(line(23));
    ASSERT_EQ(fld_index_read(0), 1);
    fld_index_rec(0)[FLD_SUBJECT] = "changed";
    // the temporary name is a directory: the rewrite cannot be made
    ASSERT_EQ(::mkdir(fld_index_tmp_path(0).c_str(), 0700), 0);
    // The new text goes to the temporary name first and replaces the index only when complete. A
    // failure there leaves the old file whole, and the changed subject exists in memory only.
    EXPECT_EQ(fld_index_write(0), 0);
    EXPECT_EQ(read_file(index_path()), line(23));
    ::rmdir(fld_index_tmp_path(0).c_str());
}

TEST_F(folder_index, deleted_records_dropped_on_write)
{
    write_index("1\t" + line(23) + "2\t" + line(23) + "3\t" + line(23));
    ASSERT_EQ(fld_index_read(0), 1);
    // The argument is a position, not an id: position 1 holds id 2. Marking leaves the record in
    // the table until the rewrite drops it, and positions outside the table, here 7 and -1, are
    // refused with 0.
    EXPECT_EQ(fld_index_mark_deleted(1), 1);
    EXPECT_EQ(fld_index_mark_deleted(7), 0);
    EXPECT_EQ(fld_index_mark_deleted(-1), 0);
    ASSERT_EQ(fld_index_write(0), 1);
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), 2);
    EXPECT_EQ(fld_index_rec_id(1), 3);
    // Unlike marking, this takes the record out at once and the later ones move up, so id 3 is now
    // at position 0.
    EXPECT_EQ(fld_index_delete(0), 1);
    EXPECT_EQ(fld_index_rec_id(0), 3);
    EXPECT_EQ(fld_index_find_id(3), 0);
    EXPECT_EQ(fld_index_find_id(1), -1);
}

TEST_F(folder_index, read_only_request_creates_nothing)
{
    user_info.read_only = true;
    // A missing index still reads as an empty folder, but the rebuild may not write its result.
    // Append and rewrite are refused outright.
    ASSERT_EQ(fld_index_read(0), 1);
    EXPECT_EQ(fld_index_count(), 0);
    EXPECT_FALSE(file_exists(index_path()));
    fld_record r = rec("<a@x>");
    EXPECT_EQ(fld_index_append(r), -1);
    EXPECT_EQ(fld_index_write(0), 0);
    EXPECT_FALSE(file_exists(index_path()));
}

TEST_F(folder_index, folder_numbers_a_request_may_name)
{
    // Folders 0 and 3 have names in this fixture, and -1 is accepted as well. Number 4 is in range
    // but unnamed, the rest lie outside.
    struct {
        int folder;
        bool ok;
    } cases[] = {{-1, true}, {0, true}, {3, true}, {4, false}, {-2, false}, {200, false}, {99999, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(fld_folder_ok(c.folder), c.ok) << c.folder;
        if (!c.ok) {
            // A refused number must not leave a directory behind.
            EXPECT_EQ(fld_index_read(c.folder), 0);
            EXPECT_FALSE(file_exists(fld_file_path(c.folder, "")));
        }
    }
}

TEST_F(folder_index, stats_of_a_folder)
{
    std::string a = line(23), b = line(23);
    // Splits a line at its tabs, replaces the flags and the size, and joins it again with a tab
    // after each value, so the line stays a valid record.
    auto set = [](std::string l, const char* flags, const char* bytes) {
        std::vector<std::string> v;
        size_t p = 0;
        for (size_t t; (t = l.find('\t', p)) != std::string::npos; p = t + 1) v.push_back(l.substr(p, t - p));
        v[FLD_FLAGS] = flags;
        v[FLD_BYTES] = bytes;
        std::string s;
        for (auto& x : v) s += x + "\t";
        return s + "\n";
    };
    // The sizes are added before the division: 1500 + 600 = 2100 bytes is 2 whole kilobytes,
    // whereas cutting each record down first would give 1.
    write_index(set(a, "unseen,new,", "1500") + set(b, "read,", "600"), 3);
    fld_counts c;
    ASSERT_EQ(fld_stats(3, c), 1);
    EXPECT_EQ(c.records, 2);
    EXPECT_EQ(c.unseen, 1);
    EXPECT_EQ(c.unread, 1);
    EXPECT_EQ(c.kbytes, 2);
    // The counts come from the file alone, so asking about one folder does not disturb the records
    // loaded for another.
    EXPECT_EQ(fld_index_count(), 0);  // nothing loaded

    // damaged sizes neither wrap the total nor take from it
    write_index(set(a, "read,", "9223372036854775807") + set(b, "read,", "77777777777777777777777") +
                    set(a, "read,", "-5000") + set(b, "read,", "2048"),
                3);
    // The first size is the largest signed 64-bit number, so adding to it would overflow, and the
    // second does not fit at all. The lower bound is the 2048 bytes of the sound record. Clearing
    // c keeps the earlier counts out of the result.
    ASSERT_EQ(fld_stats(3, c = {}), 1);
    EXPECT_EQ(c.records, 4);
    EXPECT_GE(c.kbytes, 2);
}

// Every reader takes only the values a line has: a line of exactly 14
// values ends before the size field, and an earlier, longer line's values
// must not stand in for the missing ones.
TEST_F(folder_index, stats_read_only_the_values_a_line_has)
{
    std::string full = line(23);
    // Value 14 is the size, the fifteenth on the line, so the full record alone accounts for 2
    // kilobytes.
    full.replace(full.find("v14"), 3, "2048");
    std::string fourteen = "7\tu7\tread,\t<m7@x>\tS\tF\t1\tT\tD\t\t\th\t0\tu1\n";  // no size value
    write_index(full + fourteen, 3);
    fld_counts c;
    ASSERT_EQ(fld_stats(3, c), 1);
    EXPECT_EQ(c.records, 2);
    EXPECT_EQ(c.unread, 1);
    // If the short line took over the size of the line before it, the sum would be 4096 bytes and
    // this would be 4.
    EXPECT_EQ(c.kbytes, 2);
}

// A last line without its line end is an append still being written (or
// one a kill cut): readers skip it, and the next append under the lock
// repairs the file instead of gluing its line to the cut one.
TEST_F(folder_index, unterminated_last_line_is_an_append_in_progress)
{
    // This cut record has all 24 values and lacks only its line end, which is enough to have it
    // skipped: the number of values does not show that a line is finished.
    std::string cut = line(24);
    cut.pop_back();
    struct {
        const char* name;
        std::string tail;
    } cases[] = {{"cut record", cut}, {"cut in its first value", "12"}};
    for (const auto& c : cases) {
        write_index(line(23) + c.tail);
        ASSERT_EQ(fld_index_read(0), 1);
        EXPECT_EQ(fld_index_count(), 1) << c.name;
        fld_counts n;
        ASSERT_EQ(fld_stats(0, n), 1);
        EXPECT_EQ(n.records, 1) << c.name;
        fld_record r = rec("<new@x>");
        // Appending straight after the tail "12" would put those digits in front of the new id and
        // so change it. The count of 2 below shows that the cut text neither survives as a record
        // nor swallows the new one.
        ASSERT_GT(fld_index_append(r), 0) << c.name;
        ASSERT_EQ(fld_index_read(0), 1);
        ASSERT_EQ(fld_index_count(), 2) << c.name << ": " << read_file(index_path());
        EXPECT_EQ(fld_index_rec(0)[FLD_SUBJECT], "v4") << c.name;
        EXPECT_EQ(fld_index_rec(1)[FLD_MSGID], "<new@x>") << c.name;
        std::string text = read_file(index_path());
        EXPECT_EQ(text.back(), '\n') << c.name;
    }
}

TEST_F(folder_index, missing_index_rebuilt_from_files)
{
    // File 12 is the highest found, so nextid must become 13 although that file is not indexed; a
    // lower value could reuse a number.
    user_info.nextid = 3;
    dir_create_parents(index_path());
    write_file(msg_file_path(0, 5), "Subject: five\nMessage-ID: <5@x>\nLines: 99\nBytes: 1\n\nbody\n");
    write_file(msg_file_path(0, 9), "Date: Mon, 1 Jan 2024 10:00:00 +0000\nFendra_flags: read,\n\nnine\n");
    // "rbody," marks a file whose body was left on the server. The rebuild does not index it and
    // deletes it.
    write_file(msg_file_path(0, 12), "Subject: stub\nFendra_flags: rbody,\n\nleft on server\n");
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), 2);
    EXPECT_EQ(user_info.nextid, 13);
    EXPECT_FALSE(file_exists(msg_file_path(0, 12)));
    EXPECT_TRUE(file_exists(index_path()));
    // Records are looked up by id because the order in which the rebuild finds files is not part
    // of the test.
    int five = fld_index_find_id(5), nine = fld_index_find_id(9);
    ASSERT_GE(five, 0);
    ASSERT_GE(nine, 0);
    EXPECT_EQ(fld_index_rec(five)[FLD_SUBJECT], "five");
    // With no server identifier in the file, the Message-ID stands in for it, and for a message
    // without one, its date. The host comes from the first account.
    EXPECT_EQ(fld_index_rec(five)[FLD_UIDL], "<5@x>");
    // Four header lines, the blank one and one of body make 6.
    EXPECT_EQ(fld_index_rec(five)[FLD_LINES], "6");     // counted, not the sender's "Lines:"
    EXPECT_EQ(fld_index_rec(five)[FLD_BYTES], "57");    // the file's size
    EXPECT_EQ(fld_index_rec(nine)[FLD_FLAGS], "read,");
    EXPECT_EQ(fld_index_rec(nine)[FLD_SUBJECT], "(no subject)");
    EXPECT_EQ(fld_index_rec(nine)[FLD_UIDL], "Mon, 1 Jan 2024 10:00:00 +0000");
    EXPECT_EQ(fld_index_rec(nine)[FLD_REMOTE], "0");
    EXPECT_EQ(fld_index_rec(nine)[FLD_POPHOST], "pop1");
}

TEST_F(folder_index, header_lines_into_fields)
{
    fld_record r;
    // Carries what must be remembered between lines: which field a continuation belongs to, and
    // that the header has ended.
    fld_header_state st;
    const char* lines[] = {"Subject: hello", "\tworld", "X-Priority: 3", "Priority: urgent",
                           "_remote: 1",     "Bytes: 5", "content-disposition: inline", "",
                           "From: late"};
    // A continuation is joined with its tab kept. The later "Priority:" replaces the value from
    // "X-Priority:". "_remote:" and "Bytes:" are ignored, since a sender must not set fields the
    // program keeps for itself. The disposition keeps its leading blank, and "From:" comes after
    // the blank line, so it is body text.
    for (const char* l : lines) fld_header_take(r, l, st);
    EXPECT_EQ(r[FLD_SUBJECT], "hello\tworld");
    EXPECT_EQ(r[FLD_PRIORITY], "urgent");
    EXPECT_EQ(r[FLD_REMOTE], "");
    EXPECT_EQ(r[FLD_BYTES], "");
    EXPECT_EQ(r[FLD_CDISP], " inline");
    EXPECT_EQ(r[FLD_FROM], "");
}

TEST_F(folder_index, flag_words)
{
    // Words end in a comma and are matched with it. A new word goes to the front, and one already
    // present is not added twice. Removing returns whether the word was there.
    struct {
        const char* flags;
        const char* word;
        bool add;
        const char* result;
        int removed;
    } cases[] = {{"read,", "read,", true, "read,", 0},
                 {"new,", "read,", true, "read,new,", 0},
                 {"new,unseen,rkeep,", "new,", false, "unseen,rkeep,", 1},
                 {"unseen,", "new,", false, "unseen,", 0}};
    for (const auto& c : cases) {
        std::string f = c.flags;
        if (c.add)
            flag_add(f, c.word);
        else
            EXPECT_EQ(flag_remove(f, c.word), c.removed);
        EXPECT_EQ(f, c.result);
    }
    std::string n = "3";
    // Clearing with false drops only the 2 from "3", while true drops the 1 as well. Setting adds
    // a bit to what is there, so "2" becomes "3", and an empty text counts as 0.
    flagnum_clear(n, false);
    EXPECT_EQ(n, "1");
    n = "3";
    flagnum_clear(n, true);
    EXPECT_EQ(n, "0");
    n = "";
    flagnum_set(n, 1);
    EXPECT_EQ(n, "1");
    n = "2";
    flagnum_set(n, 1);
    EXPECT_EQ(n, "3");
}

TEST_F(folder_index, save_and_restore)
{
    write_index("1\t" + line(23));
    ASSERT_EQ(fld_index_read(0), 1);
    // Saving sets the loaded records aside and leaves an empty table, so another folder can be
    // read in between. Restoring brings back the folder number too, or a later write would go to
    // the wrong folder.
    fld_index_save();
    EXPECT_EQ(fld_index_count(), 0);
    write_index("4\t" + line(23) + "5\t" + line(23), 3);
    ASSERT_EQ(fld_index_read(3), 1);
    EXPECT_EQ(fld_index_count(), 2);
    fld_index_restore();
    EXPECT_EQ(fld_index_count(), 1);
    EXPECT_EQ(fld_index_folder, 0);
}

// big_index - n records with ids first.., dates a day apart (oldest first),
// every third one unread; the file's times set a minute back, as an index
// that has stood for a while
std::string big_index(int n, int first = 1)
{
    std::string text;
    for (int i = 0; i < n; i++) {
        char date[64];
        // Dates and sizes both rise with the id, so the result is in order for "-datetime" and
        // "-bytes:" but not for "subject:".
        time_t t = 1500000000 + (time_t)(first + i) * 86400;
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&t));
        std::string id = std::to_string(first + i);
        // The unread records go by i, not by the id, so the first record of each call is unread
        // whatever its id.
        text += id + "\tu" + id + "\t" + (i % 3 ? "read," : "unseen,") + "\t<" + id + "@x>\tSubject " + id +
                "\tA <a@x>\t10\tb@x\t" + date + "\t\t3\tpop1\t1\tann\t" + std::to_string(100 + first + i) +
                "\ttext/plain\t\t\t\t\t\t\t110\t\n";
    }
    return text;
}

void age_file(const std::string& path)
{
    struct timespec old[2];
    ::clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 60;
    old[1] = old[0];
    // This sets the access and modification times only. The change time cannot be set and moves to
    // now, which is why settle has to follow.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// settle - the index's change time well behind the clock
void settle() { ::usleep((useconds_t)(FLD_SIDE_SETTLE_MS + 20) * 1000); }

// A large folder's read leaves its pass in "index.pos"; the next read takes
// it from there and answers alike; a changed, damaged or too fresh index, or
// another sort column, is read from the index itself.
TEST_F(folder_index, side_file_answers_as_the_index_does)
{
    // Just large enough for a side file. The unread count below also needs n to be a multiple of
    // three: the appended record is unread, so with n = 9 there would be 3 + 1 = 4, which (10 + 2)
    // / 3 gives, but with n = 10 there would be 5 against 4.
    const int n = (int)FLD_SIDE_MIN + 5;
    user_info.sort_on = "-datetime";
    std::string pos = fld_file_path(0, "index.pos");
    // Asks the same questions whether the answers come from the index or the side file. Ids start
    // at 1, so the record at position p has id p + 1.
    auto same_as_index = [&](int count, const std::string& last_subject) {
        ASSERT_EQ(fld_index_read(0), 1);
        EXPECT_EQ(fld_index_count(), count);
        EXPECT_EQ(fld_index_unread(), (count + 2) / 3);
        EXPECT_EQ(fld_index_is_sorted(fld_index, "-datetime"), 1);
        EXPECT_EQ(fld_index_rec(count - 1)[FLD_SUBJECT], last_subject);
        EXPECT_EQ(fld_index_rec_id(count - 2), count - 1);
        EXPECT_EQ(fld_index_find_id(7), 6);
    };
    write_index(big_index(n));
    same_as_index(n, "Subject " + std::to_string(n));
    EXPECT_FALSE(file_exists(pos)) << "an index changed this second keeps no side file";
    age_file(index_path());
    settle();
    same_as_index(n, "Subject " + std::to_string(n));
    ASSERT_TRUE(file_exists(pos));
    // Tells whether the file was replaced: contents alone would not show it, as a side file made
    // again can be identical.
    auto inode = [&] {
        struct stat st{};
        ::stat(pos.c_str(), &st);
        return st.st_ino;
    };
    ino_t kept = inode();
    same_as_index(n, "Subject " + std::to_string(n));
    EXPECT_EQ(inode(), kept) << "a matching side file is taken, not made again";

    // an appended record: the side file no longer matches
    std::string more = big_index(1, n + 1);
    write_file(index_path(), big_index(n) + more);
    settle();
    same_as_index(n + 1, "Subject " + std::to_string(n + 1));
    // a damaged side file is ignored
    std::string bad = read_file(pos);
    // Flipping one bit keeps the length, so the damage can only be noticed from the contents.
    bad[bad.size() / 2] ^= 1;
    write_file(pos, bad);
    // Taken after the damaged text is written, so that only a replacement made by the read itself
    // can change it.
    kept = inode();
    same_as_index(n + 1, "Subject " + std::to_string(n + 1));
    EXPECT_NE(inode(), kept) << "a damaged side file is made again";
    // another sort column is checked on the index
    user_info.sort_on = "subject:";
    ASSERT_EQ(fld_index_read(0), 1);
    // The side file holds the answer for "-datetime" only; using it for whichever column is asked
    // for would wrongly report this one as sorted.
    EXPECT_EQ(fld_index_is_sorted(fld_index, "subject:"), 0);
    EXPECT_EQ(fld_index_is_sorted(fld_index, "-datetime"), 1);
}

// Records asked for newest first, as the list walks them, from the end of an
// index many reading windows long, and then in a jumping order, are each
// their own line.
TEST_F(folder_index, records_read_backwards_and_jumping_are_their_own)
{
    const int n = 3000;
    write_index(big_index(n));
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), n);
    for (int pos = n - 1; pos >= 0; pos -= 7)
        ASSERT_EQ(fld_index_rec(pos)[FLD_SUBJECT], "Subject " + std::to_string(pos + 1)) << pos;
    // Reading again drops the records already parsed, so the second walk has to fetch its lines
    // anew. Pairs such as 400 and 399 step back by one right after a jump.
    ASSERT_EQ(fld_index_read(0), 1);
    for (int pos : {0, n - 1, 1, n / 2, n / 2 - 1, 2, n - 2, 400, 399})
        EXPECT_EQ(fld_index_rec(pos)[FLD_SUBJECT], "Subject " + std::to_string(pos + 1)) << pos;
}

// Records parsed one by one, changed, and the rest parsed by a rewrite,
// keep every change; the order found by the pass yields to a changed value.
TEST_F(folder_index, records_parsed_on_demand_keep_their_changes)
{
    user_info.sort_on = "-bytes:";
    // The line of two values is skipped, leaving ids 1 to 5 and 9 with sizes 101 to 105 and 109,
    // in ascending order.
    write_index(big_index(5) + "short\tline\n" + big_index(1, 9));
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), 6);
    EXPECT_EQ(fld_index_is_sorted(fld_index, "-bytes:"), 1);
    fld_index_rec(4)[FLD_BYTES] = "1";
    EXPECT_EQ(fld_index_is_sorted(fld_index, "-bytes:"), 0);
    // The reference is held across a delete and a rewrite. Deleting shifts positions, but the
    // record itself must stay where it is or r would dangle.
    fld_record& r = fld_index_rec(1);
    r[FLD_SUBJECT] = "changed";
    ASSERT_EQ(fld_index_delete(0), 1);
    ASSERT_EQ(fld_index_write(0), 1);
    EXPECT_EQ(r[FLD_SUBJECT], "changed");
    ASSERT_EQ(fld_index_read(0), 1);
    ASSERT_EQ(fld_index_count(), 5);
    EXPECT_EQ(fld_index_rec(0)[FLD_SUBJECT], "changed");
    // Ids 2, 3, 4, 5 and 9 remain, so position 3 is id 5, whose size was changed before the delete
    // moved it up.
    EXPECT_EQ(fld_index_rec(3)[FLD_BYTES], "1");
    EXPECT_EQ(fld_index_rec(4)[FLD_ID], "9");
    // Ids 1, 4 and 9 were written unread, and 1 has been deleted.
    EXPECT_EQ(fld_index_unread(), 2);
}

// The head of a record read from its line, unparsed, is what a parse gives:
// values of every width across the scan's blocks, empty ones, a line of
// just the parts a record needs (the last without its tab) and a long one.
TEST_F(folder_index, peeked_head_is_the_parsed_one)
{
    std::string lines;
    std::vector<std::string> wide;
    for (int w : {0, 1, 15, 16, 17, 40}) {
        std::string line;
        // Value k is (w + k) % 23 characters long, so lengths run from 0 to 22 and the tabs fall
        // at different offsets on each line. Its own letter per field makes a value taken from a
        // neighbour show up.
        for (int k = 0; k < FLD_FIELDS; k++) line += (k == 0 ? "7" : std::string((size_t)(w + k) % 23, 'a' + k % 26)) + "\t";
        lines += line + "\n";
    }
    std::string few = "8";
    for (int k = 1; k < FLD_PARTS_MIN; k++) few += "\tv" + std::to_string(k);
    lines += few + "\n" + big_index(2, 9);
    write_index(lines);
    ASSERT_EQ(fld_index_read(0), 1);
    // Six lines of mixed widths, the minimal one and two from big_index.
    ASSERT_EQ(fld_index_count(), 9);
    std::vector<std::vector<std::string>> peeked;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        fld_head head;
        fld_index_peek(pos, head);
        // The values are copied into strings at once, so later peeks and parses cannot affect what
        // was seen. The whole table is peeked before the first fld_index_rec call, which would
        // parse a record.
        peeked.emplace_back(head.begin(), head.end());
    }
    for (int pos = 0; pos < fld_index_count(); pos++) {
        const fld_record& rec = fld_index_rec(pos);
        for (int k = 0; k < FLD_PARTS_MIN; k++) EXPECT_EQ(peeked[pos][k], rec[k]) << pos << " " << k;
        fld_head head;
        // The record is parsed by now, and a peek must still give the same value.
        fld_index_peek(pos, head);
        EXPECT_EQ(std::string(head[FLD_SUBJECT]), rec[FLD_SUBJECT]) << "parsed " << pos;
    }
}

}  // namespace
