// test_setup_wstr.cpp - the wizard's compares and path helpers, one table each
#include <gtest/gtest.h>

#include <string>

#include "setup/wstr.h"

namespace {

// Holds the wizard's null-tolerant compares, bounded copies and path helpers to tables of exact
// results. ABSENT is a null pointer, kept apart from the empty string because many of these
// functions treat the two differently. Where only the direction of a compare matters, sign reduces
// it to -1, 0 or 1. The tests share no state and can run in any order.
const char* const ABSENT = nullptr;

int sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(setup_wstr, cmp_null)
{
    // A null on either side gives 1, even when both are null, so two absent texts never count as
    // equal.
    struct { const char *a, *b; int sign; } cases[] = {
        {ABSENT, "", 1}, {"", ABSENT, 1}, {ABSENT, ABSENT, 1}, {"abc", "abc", 0},
        {"abc", "abd", -1}, {"b", "a", 1}, {"", "", 0},
    };
    for (const auto& k : cases) EXPECT_EQ(sign(text_cmp_null(k.a, k.b)), k.sign);
}

TEST(setup_wstr, casecmp_null)
{
    // Unequal lengths give 1 in both orders, so the result can't be used for sorting. A differing
    // letter gives the difference of the upper-case forms, here -1.
    struct { const char *a, *b; int result; } cases[] = {
        {"Abc", "aBC", 0}, {"ab", "abc", 1}, {"abc", "ab", 1}, {ABSENT, "x", 1},
        {"", "", 0}, {"a", "b", 'A' - 'B'},
    };
    for (const auto& k : cases) EXPECT_EQ(text_casecmp_null(k.a, k.b), k.result) << k.a;
}

TEST(setup_wstr, ncmp_null)
{
    // Two equal texts shorter than n give 1, not 0. A difference before the last compared byte
    // also gives 1 (x against y), while one at the last byte keeps its sign (c against d).
    struct { const char *a, *b; size_t n; int sign; } cases[] = {
        {"ab", "ab", 3, 1},   {"abc", "abd", 3, -1}, {"axc", "ayc", 3, 1},
        {"abc", "abc", 3, 0}, {"abcd", "abce", 3, 0}, {ABSENT, "x", 0, 0},
        {ABSENT, "x", 1, 1},
    };
    for (const auto& k : cases) EXPECT_EQ(sign(text_ncmp_null(k.a, k.b, k.n)), k.sign) << k.a;
}

TEST(setup_wstr, len_and_bounded_copies)
{
    EXPECT_EQ(text_len_null(ABSENT), 0u);
    EXPECT_EQ(text_len_null("abc"), 3u);
    char buf[8] = "zzzzzzz";
    // The size counts the terminator: 4 leaves room for three characters.
    EXPECT_STREQ(text_copy_size(buf, "abcdef", 4), "abc");
    EXPECT_STREQ(text_copy_size(buf, "x", 1), "");
    text_copy_size(buf, "keep", 8);
    // A null source leaves the buffer as it was, so "keep" is still there for the append: 4 + 3
    // characters + terminator = 8.
    EXPECT_STREQ(text_copy_size(buf, ABSENT, 8), "keep");
    EXPECT_STREQ(text_append_size(buf, "123456", 8), "keep123");
}

TEST(setup_wstr, safe_name_and_join)
{
    EXPECT_EQ(path_safe_name("my file?.tpl"), "my_file.tpl");
    EXPECT_EQ(path_safe_name(ABSENT), "");
    struct { const char *d, *n, *result; } cases[] = {
        {"/usr/local/", "/x", "/usr/local/x"}, {"/usr/local", "x y", "/usr/local/x_y"},
        {"", "x", "x"},                        {"/usr", "", "/usr/"},
        {"/usr/", ABSENT, "/usr/"},            {ABSENT, ABSENT, ""},
        {"/a", "C:/b", "/aC:/b"},  // the drive takes the separator's place
    };
    for (const auto& k : cases) EXPECT_EQ(path_join_safe(k.d, k.n), k.result) << k.n;
}

TEST(setup_wstr, strip_ext_file_and_dir_name)
{
    // Only the last extension goes. A name ending in two dots stays whole, and a lone leading dot
    // leaves nothing.
    struct { const char *p, *result; } strip[] = {
        {"file.tar.gz", "file.tar"}, {"name.", "name"}, {"..", ".."}, {".profile", ""},
        {"plain", "plain"},          {"a..", "a.."},    {ABSENT, ""},
    };
    for (const auto& k : strip) EXPECT_EQ(path_strip_ext(k.p), k.result) << (k.p ? k.p : "-");
    EXPECT_EQ(path_file_name("/a/b/c.tpl", true), "c");
    EXPECT_EQ(path_file_name("/a/b/c.tpl", false), "c.tpl");
    EXPECT_EQ(path_file_name("/a/b/", false), "");
    EXPECT_EQ(path_file_name("plain", false), "plain");
    EXPECT_EQ(path_dir_name("dir/sub/file"), "dir/sub/");
    EXPECT_EQ(path_dir_name("/file"), "/");
    EXPECT_EQ(path_dir_name("file"), "");
}

TEST(setup_wstr, dialogue_path_helpers)
{
    EXPECT_EQ(path_is_rooted("/x"), 1);
    EXPECT_EQ(path_is_rooted("x"), 0);
    EXPECT_EQ(path_is_rooted(ABSENT), 0);
    EXPECT_STREQ(path_skip_drive("C:/dir"), "/dir");
    // Without a drive the result is empty, not the path itself.
    EXPECT_STREQ(path_skip_drive("nodrive"), "");
    EXPECT_EQ(path_skip_drive(ABSENT), nullptr);
    EXPECT_EQ(path_strip_slash("/a/"), "/a");
    EXPECT_EQ(path_strip_slash("/a"), "/a");
    EXPECT_EQ(path_add_slash("/a"), "/a/");
    EXPECT_EQ(path_add_slash("/a/"), "/a/");
    EXPECT_STREQ(path_last_part("/a/b"), "b");
    EXPECT_STREQ(path_last_part("b"), "b");
    // Cuts at the first dot, where path_strip_ext cuts at the last.
    std::string t = "pkdflt.dat.x";
    EXPECT_EQ(text_cut_at_dot(t), "pkdflt");
    t = "line\r\nrest";
    EXPECT_EQ(text_cut_eol(t), "line");
    t = "MiXeD ÄB";
    EXPECT_EQ(text_lower_ascii(t), "mixed Äb");
}

}  // namespace
