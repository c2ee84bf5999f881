// test_setup_wlog.cpp - the wizard's log: levels, records, rotation
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drives the wizard's log through its public calls and reads the files back to see what was
// written. The logger keeps its level, open file and byte count in process-wide state, so the
// fixture resets it before and after each test. inilog picks the directory and base name,
// rotate_logs shifts older files, and the wlog calls then append records. File names are relative,
// so every test depends on the current directory.
struct setup_wlog : ::testing::Test {
    scratch_dir dir;
    void SetUp() override { wlog_reset(); }
    void TearDown() override { wlog_reset(); }
};

// records - the log's records without their 12-character time stamps
std::string records(const std::string& path)
{
    std::string text = read_file(path), out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // With no newline left the count stays npos and substr takes the rest; otherwise the extra
        // 1 keeps the newline in the record.
        std::string line = text.substr(at, nl == std::string::npos ? nl : nl - at + 1);
        // A line of 12 characters or fewer is kept whole, so a record without its stamp shows up
        // in the compare instead of vanishing.
        out += line.size() > 12 ? line.substr(12) : line;
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

TEST_F(setup_wlog, levels_filter_records)
{
    ASSERT_EQ(inilog(".", "pksetup"), 1);
    struct {
        int level;
        const char* expect;
    } cases[] = {
        {WLOG_ERROR, "Error: e\n"},
        {WLOG_INFO, "Error: e\nInfo:  i\n"},
        {WLOG_DEBUG, "Error: e\nInfo:  i\nDebug: d\n"},
    };
    for (const auto& k : cases) {
        // Each case compares the whole file, so the records of the case before must be moved away
        // first.
        rotate_logs();
        wlog_set_level(k.level);
        wlog_error("e");
        wlog_info("i");
        wlog_debug("d");
        EXPECT_EQ(records("pksetup.log"), k.expect) << k.level;
    }
    EXPECT_EQ(wlog_level_find("debug"), WLOG_DEBUG);
    EXPECT_STREQ(wlog_level_name(WLOG_INFO), "info");
    // Level names match by exact case; an unknown one gives -1.
    EXPECT_EQ(wlog_level_find("Debug"), -1);
}

TEST_F(setup_wlog, one_line_end_per_record_and_stamp_shape)
{
    inilog(".", "pksetup");
    // The text brings its own line end and must not get a second one.
    wlog_error("ends\n");
    wlog_error("%s", std::string(700, 'x').c_str());
    wlog_error("%s", "100%s literal");
    std::string r = records("pksetup.log");
    EXPECT_EQ(r, "Error: ends\nError: " + std::string(700, 'x') + "\nError: 100%s literal\n");
    std::string raw = read_file("pksetup.log");
    EXPECT_EQ(raw[2], ' ');
    EXPECT_EQ(raw[5], ':');
    EXPECT_EQ(raw[11], ' ');
}

TEST_F(setup_wlog, records_before_inilog_go_to_init_log)
{
    // No inilog has run yet, so this record needs a file of its own; the later inilog leaves a
    // pointer to it in the real log.
    wlog_error("early");
    EXPECT_EQ(records("init.log"), "Error: early\n");
    inilog(".", "pksetup");
    EXPECT_EQ(records("pksetup.log"), "Error: Errors logged before inilog called see init.log\n");
}

TEST_F(setup_wlog, four_starts_keep_three_logs)
{
    for (int run = 1; run <= 4; run++) {
        inilog(".", "pksetup");
        int r = rotate_logs();
        if (run == 1) {
            EXPECT_EQ(r, 0);  // nothing to shift yet
        }
        wlog_error("run %d", run);
        // Closing stands for the end of a process. At the fourth start run 3 moves to file 1, run
        // 2 to file 2, and run 1 drops out.
        wlog_close();
    }
    EXPECT_EQ(records("pksetup.log"), "Error: run 4\n");
    EXPECT_EQ(records("pksetup1.log"), "Error: run 3\n");
    EXPECT_EQ(records("pksetup2.log"), "Error: run 2\n");
    struct stat st;
    ASSERT_EQ(stat("pksetup.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(setup_wlog, rotation_at_the_size_boundary)
{
    inilog(".", "pksetup");
    rotate_logs();
    std::string chunk(987, 'a');  // with prefix and line end: 995 bytes
    // Each record costs 995 + 12 bytes; 99 of them stay below 100000.
    for (int i = 0; i < 99; i++) wlog_error("%s", chunk.c_str());
    // Before the last of these, 98 * 1007 = 98686 bytes are on file, and 98686 + 995 = 99681 still
    // fits.
    EXPECT_EQ(wlog.bytes, 99 * 1007);
    EXPECT_FALSE(read_file("pksetup1.log").find('a') != std::string::npos);
    wlog_error("%s", chunk.c_str());  // 99693 + 995 > 100000
    EXPECT_EQ(records("pksetup.log"), "Error: " + chunk + "\n");
    EXPECT_EQ(read_file("pksetup1.log").size(), 99u * 1007);
}

TEST_F(setup_wlog, error_errno_appends_the_system_text)
{
    inilog(".", "pksetup");
    // Set right before the call, which takes the system text from errno and appends it with no
    // separator.
    errno = ENOENT;
    wlog_error_errno("open x");
    EXPECT_EQ(records("pksetup.log"), "Error: open x(No such file or directory)\n");
}

TEST_F(setup_wlog, a_planted_link_is_not_followed)
{
    write_file("victim", "keep");
    ASSERT_EQ(symlink("victim", "pksetup.log"), 0);
    // inilog has to fail here, and the link's target must keep its content.
    EXPECT_EQ(inilog(".", "pksetup"), 0);
    EXPECT_EQ(read_file("victim"), "keep");
}

}  // namespace
