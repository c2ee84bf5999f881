// test_setup_tpl.cpp - template header and checksum lines: sums, stamping,
// reading back and classifying installed against distributed copies
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "setup/tpl.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"

namespace {

// Checks how template files are stamped with a header line and a checksum line, how both are read
// back, and how an installed copy is ranked against the distributed one. stamp_all() writes the
// two lines into the .tpl files of a directory, while pair_of() builds an installed and a
// distributed copy and classifies them in one record. The files lie in the scratch directory,
// which is the working directory. The log is opened there, and console output is captured for the
// length of a test.
struct setup_tpl : ::testing::Test {
    scratch_dir dir;
    void SetUp() override
    {
        wlog_reset();
        inilog(".", "pksetup");
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        wlog_reset();
    }
    void stamp_all(const std::string& d)
    {
        std::vector<std::string> names;
        wild_find_in(d.c_str(), "*.tpl", names);
        // Headers go in first, so that the checksum is taken from files that already have them.
        stamp_names(d, names, "headers", [](std::string_view t) {
            return tpl_header_text(t, "fdr_s2", "2.0a");
        });
        stamp_names(d, names, "checksums", tpl_checksum_text);
    }
};

TEST_F(setup_tpl, golden_sums)
{
    // 'a' at offset 0, 'b' shifted by 1, 0xFF (-1) shifted by 2, LF nothing
    EXPECT_EQ(tpl_line_sum("ab\xff\n", 0), 97 + 196 - 4);
    // The second argument is the offset of the text in the file, and the shift is that offset
    // modulo 3: 97 shifted by 1 is 194.
    EXPECT_EQ(tpl_line_sum("a", 1), 194);
    EXPECT_EQ(tpl_line_sum("\r\n", 0), 0);
    // The line end adds nothing to the sum but does take up an offset, which is why x is at 4 and
    // not at 3.
    write_file("g.tpl", "ab\xff\nxy\n");
    // x at offset 4 (shift 1), y at 5 (shift 2)
    EXPECT_EQ(tpl_checksum("g.tpl", false), 289 + 120 * 2 + 121 * 4);
    // a large file wraps without undefined behaviour
    write_file("big.tpl", std::string(40000000, '\x7f'));
    int32_t big = tpl_checksum("big.tpl", false);
    // Three bytes of 127 add 127 * (1 + 2 + 4) = 889. 40000000 bytes make 13333333 such groups and
    // one byte over at shift 0, in all 11853333164, which wraps to -1031568724 in 32 bits.
    EXPECT_EQ(big, static_cast<int32_t>(static_cast<uint32_t>(40000000 / 3) * 127u * 7u +
                                        127u * 1u + 127u * 2u * 0u));
}

TEST_F(setup_tpl, stamping_twice_is_stable_and_long_lines_count_alike)
{
    mkdir("t", 0755);
    std::string long_line(3000, 'z');
    write_file("t/a.tpl", "<p>one</p>\n" + long_line + "\n");
    write_file("t/notes.txt", "not a template");
    stamp_all(dir.path + "/t");
    std::string once = read_file("t/a.tpl");
    EXPECT_EQ(once.rfind("||header: modified=false tpl_set=fdr_s2 tpl_version=2.0a||\n", 0), 0u);
    // With true the stored sum is compared with the computed one, and 0 means that they agree.
    EXPECT_EQ(tpl_checksum("t/a.tpl", true), 0);
    size_t at = once.find("||checksum=");
    stamp_all(dir.path + "/t");
    std::string twice = read_file("t/a.tpl");
    EXPECT_EQ(twice.substr(twice.find("||checksum=")), once.substr(at));
    EXPECT_EQ(tpl_checksum("t/a.tpl", true), 0);
    EXPECT_EQ(read_file("t/notes.txt"), "not a template");
    std::vector<std::string> left;
    wild_find_in("t", "*", left);
    EXPECT_EQ(left.size(), 2u);  // no temporary left behind
}

TEST_F(setup_tpl, checksum_line_without_end_and_unreadable_files)
{
    // The stored line lacks its second closing bar and its line end but is still recognised: 97 +
    // 196 = 293 leaves it out of the sum and agrees with it.
    write_file("c.tpl", "ab\n||checksum=293|");
    EXPECT_EQ(tpl_checksum("c.tpl", false), 97 + 98 * 2);
    EXPECT_EQ(tpl_checksum("c.tpl", true), 0);
    // A file that cannot be read must not look like one whose sum agrees.
    EXPECT_NE(tpl_checksum("missing.tpl", true), 0);
}

// Builds both copies, reads the installed header and then the distributed one into the same
// record, and classifies it. An installed copy without a header gets no checksum either.
tpl_info pair_of(const std::string& inst_header, const std::string& dist_header, bool edit)
{
    write_file("dist.tpl", dist_header + "<p>x</p>\n");
    write_file("inst.tpl", inst_header + "<p>x</p>\n");
    std::vector<std::string> names{"inst.tpl"};
    if (!inst_header.empty()) stamp_names(".", names, "checksums", tpl_checksum_text);
    // The edit comes after the stamping, so the stored sum no longer agrees although the header
    // still says modified=false.
    if (edit) {
        std::string t = read_file("inst.tpl");
        t[t.find("<p>x") + 3] = 'y';
        write_file("inst.tpl", t);
    }
    tpl_info rec;
    rec.name = "inst.tpl";
    tpl_read_header(rec, "inst.tpl", "fendra", false);
    tpl_read_header(rec, "dist.tpl", "fendra", true);
    tpl_classify(rec);
    return rec;
}

std::string header(const char* modified, const char* set, const char* version)
{
    return std::string("||header: modified=") + modified + " tpl_set=" + set +
           " tpl_version=" + version + "||\n";
}

TEST_F(setup_tpl, classification_table)
{
    // Category 1 is an unmodified copy of an older version, 2 a modified one, 3 one of another
    // family of sets, and 0 none of these. Version 2.0 ranks below 2.0a and 2.1 above it. An
    // installed fdr_s3 against fdr_s2 gives 0 even though its version is lower, while kal_s2
    // against fdr_s2 gives 3.
    struct {
        std::string inst, dist;
        bool edit;
        int category;
        bool modified;
    } cases[] = {
        {header("false", "fdr_s2", "2.0a"), header("false", "fdr_s2", "3.0a"), false, 1, false},
        {header("true", "fdr_s2", "2.0a"), header("false", "fdr_s2", "3.0a"), false, 2, true},
        {header("false", "fdr_s2", "2.0a"), header("false", "fdr_s2", "3.0a"), true, 2, true},
        {"", header("false", "fdr_s2", "2.0a"), false, 2, true},
        {header("false", "kal_s2", "2.0a"), header("false", "fdr_s2", "2.0a"), false, 3, false},
        {header("false", "fdr_s2", "2.1"), header("false", "fdr_s2", "2.0a"), false, 0, false},
        {header("false", "fdr_s2", "2.0"), header("false", "fdr_s2", "2.0a"), false, 1, false},
        {header("false", "fdr_s3", "2.0"), header("false", "fdr_s2", "3.0"), false, 0, false},
        {header("false", "fdr_s2", "2.0a"), header("false", "fdr_s2", "2.0a"), false, 0, false},
    };
    for (const auto& k : cases) {
        tpl_info r = pair_of(k.inst, k.dist, k.edit);
        EXPECT_EQ(r.category, k.category) << k.inst << k.dist << k.edit;
        EXPECT_EQ(r.modified, k.modified) << k.inst << k.dist << k.edit;
    }
    // Without headers the set and version are filled in from defaults, which differ between the
    // installed and the distributed side.
    tpl_info none = pair_of("", "", false);
    EXPECT_EQ(none.inst_set, "fdr_s1");
    EXPECT_EQ(none.dist_set, "fdr_s2");
    EXPECT_EQ(none.inst_version, "1.0a");
    EXPECT_EQ(none.dist_version, "2.0a");
}

TEST_F(setup_tpl, header_found_in_the_first_five_lines)
{
    // The header is on the fourth line and inside an HTML comment, so it need not start its line,
    // and TRUE is read like true.
    write_file("h.tpl", "1\n2\n3\n<!-- ||header: modified=TRUE tpl_set=pel_s2 tpl_version=4.2||\n");
    tpl_info rec;
    EXPECT_EQ(tpl_parse_header(rec, "h.tpl", false), 1);
    EXPECT_EQ(rec.inst_set, "pel_s2");
    EXPECT_EQ(rec.inst_version, "4.2");
    EXPECT_TRUE(rec.modified);
    // Here it is on the sixth line, one past the last that is searched.
    write_file("l.tpl", "1\n2\n3\n4\n5\n||header: modified=false tpl_set=x tpl_version=1||\n");
    EXPECT_EQ(tpl_parse_header(rec, "l.tpl", true), 0);
}

}  // namespace
