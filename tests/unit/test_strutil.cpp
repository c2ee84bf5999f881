// Wildcards, pattern lists, time codes and the string helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "framework/framework.h"

namespace {

// Checks the framework's string helpers against tables of exact results: wildcards and pattern
// lists, time codes, bounded copies, compares, field splitting and address completion. Several
// helpers change their argument in place, so the tests look at both the return value and the text
// afterwards. Only the send limit at the end depends on settings and on the clock, and its fixture
// resets the settings and works out the current day itself.
TEST(Wildcards, Match)
{
    // 1 is a match, 0 a mismatch, and -1 means the subject ran out while the pattern still wanted
    // more, as with "ab" against "abc". A bracket never closed stands for itself, and a dash at
    // either edge of a set is a plain character. The long row of a's would stall a matcher that
    // retried every split between its stars.
    struct {
        const char* subject;
        const char* pattern;
        int result;
    } cases[] = {
        {"abc", "a*c", 1},    {"abc", "a?c", 1},     {"abc", "[a-c]bc", 1},
        {"abc", "[^a]bc", 0}, {"abc", "a\\*c", 0},   {"a*c", "a\\*c", 1},
        {"ab", "abc", -1},    {"abc", "ab", 0},      {"", "", 1},
        {"", "*", 1},         {"x", "", 0},          {"abc", "***", 1},
        {"]x", "[]]x", 1},    {"-x", "[-a]x", 1},    {"-x", "[a-]x", 1},
        {"bx", "[a-]x", 0},   {"[x", "[x", 1},       {"ax", "[x", 0},
        {"\xe9", "[\x80-\xff]", 1}, {"e", "[\x80-\xff]", 0},
        {"m_12.dat", "m_*.dat", 1}, {"m_12.da", "m_*.dat", -1},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*b", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wild_match(c.subject, c.pattern), c.result) << c.subject << " " << c.pattern;
    // The pattern comes first here, the other way round from wild_match.
    EXPECT_EQ(wild_match_any("*", ""), 1);
    EXPECT_EQ(wild_match_any("a*", "b"), 0);
}

TEST(Wildcards, PatternLists)
{
    // The last item that matches decides. For "abx", "*,!*x" accepts at the star and then rejects,
    // giving 0, while "!*x,*" rejects first and then accepts, giving 1. An empty item between
    // commas matches the empty subject, but one after the last comma does not count. Blanks belong
    // to the item and case is ignored.
    struct {
        const char* list;
        const char* subject;
        int result;
    } cases[] = {
        {"*,!*x", "ab", 1},  {"*,!*x", "abx", 0}, {"!*x,*", "ab", 1},  {"!*x,*", "abx", 1},
        {"a,", "", 0},       {"a,,b", "", 1},     {"a,b,", "b", 1},    {"", "", 0},
        {"*.EXAMPLE.com", "Pop.Example.COM", 1},  {" a", "a", 0},      {"pop.x", "pop.y", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wild_list_match(c.list, c.subject), c.result) << c.list << " " << c.subject;
    // a long subject is matched whole, never cut to fit a pattern
    std::string lure = std::string(497, 'a') + "@mycompany.com" + "x@evil.example";
    // The first 497 + 14 = 511 characters alone would match, so cutting the subject there would
    // wrongly let the whole address through.
    EXPECT_EQ(wild_list_match("*@mycompany.com", lure), 0);
}

TEST(Wildcards, DirectoryListing)
{
    auto dir = std::filesystem::temp_directory_path() / ("fendra-wild-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* n : {"m_1.dat", "m_2.dat", "index.dat", "m_3.txt"}) std::ofstream(dir / n) << "x";
    std::vector<std::string> names;
    EXPECT_EQ(dir_wild_list(dir, "m_*.dat", names, 10), 2);
    // A directory is read in no fixed order, so the names are sorted before the compare.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"m_1.dat", "m_2.dat"}));
    EXPECT_EQ(dir_wild_list(dir, "*", names, 4), 4);  // "." and ".." never listed
    EXPECT_EQ(dir_wild_list(dir, "*", names, 2), 2);
    EXPECT_EQ(dir_wild_any(dir, "index.*"), 1);
    EXPECT_EQ(dir_wild_any(dir, "*.tpl"), 0);
    std::filesystem::remove_all(dir);
    // A directory that no longer exists counts as empty and raises no error.
    EXPECT_EQ(dir_wild_list(dir, "*", names, 4), 0);
    EXPECT_EQ(dir_wild_any(dir, "*"), 0);
}

TEST(TimeCode, RoundTripAndAlteredDigits)
{
    for (long n : {1L, 7L, 1234567L, 2147483647L}) {
        // A copy is kept because tcode_check works in place: on success it returns the number and
        // drops the last character, the check digit.
        std::string code = tcode_make(n), kept = code;
        EXPECT_EQ(tcode_check(code), n) << kept;
        EXPECT_EQ(code, kept.substr(0, kept.size() - 1));
        // Tries each wrong digit at each position, the check digit included. One changed digit
        // must always give 0 and leave the code untouched.
        for (size_t i = 0; i < kept.size(); i++)
            for (char d = '0'; d <= '9'; d++) {
                if (d == kept[i]) continue;
                std::string bad = kept;
                bad[i] = d;
                std::string before = bad;
                EXPECT_EQ(tcode_check(bad), 0) << before;
                EXPECT_EQ(bad, before);
            }
    }
    for (std::string junk : std::vector<std::string>{"", "12", "1a23", std::string(40, '1')})
        EXPECT_EQ(tcode_check(junk), 0);
}

TEST(TimeCode, RandomValuesArePositive)
{
    std::map<int, int> seen;
    for (int i = 0; i < 200; i++) {
        int v = random_positive();
        EXPECT_GT(v, 0);
        seen[v]++;
    }
    // Allows a few repeats among the 200 draws, so that chance alone does not fail the test.
    EXPECT_GT(seen.size(), 195u);
}

TEST(Bounded, CopyAppendFormat)
{
    char buf[8];
    // Filled with x so that a missing terminator would show.
    std::memset(buf, 'x', sizeof buf);
    // The limit counts characters without the terminator, so 3 writes four bytes, and the result
    // points just past the terminator.
    EXPECT_EQ(copy_bounded(buf, "abcdef", 3), buf + 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[3], '\0');
    // A null source empties the target and returns its start, not the place after the terminator.
    EXPECT_EQ(copy_bounded(buf, nullptr, 3), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(copy_bounded(nullptr, "a", 3), nullptr);

    std::strcpy(buf, "abc");
    // Here the limit is the length of the whole result, so only one character of "de" fits after
    // "abc".
    EXPECT_STREQ(append_bounded(buf, "de", 4), "abcd");
    std::strcpy(buf, "abcdef");
    EXPECT_STREQ(append_bounded(buf, "g", 4), "abcd");  // already longer: cut
    EXPECT_STREQ(append_bounded(buf, nullptr, 4), "abcd");

    char small[5];
    // Returns the full length of the text, as snprintf does, but keeps only size - 2 = 3
    // characters.
    EXPECT_EQ(buf_printf(small, sizeof small, "%s", "abcdef"), 6);
    EXPECT_STREQ(small, "abc");

    char* d = dup_text("hello");
    EXPECT_STREQ(d, "hello");
    // The copy belongs to the caller and is released with free.
    std::free(d);
    EXPECT_EQ(dup_text(nullptr), nullptr);
}

TEST(Compare, CaseBlind)
{
    EXPECT_EQ(nocase_cmp("Hello", "hELLO"), 0);
    EXPECT_LT(nocase_cmp("ab", "abc"), 0);
    EXPECT_GT(nocase_cmp("b", "A"), 0);
    // The bytes count as unsigned and are not folded: 201 - 233 = -32.
    EXPECT_EQ(nocase_cmp("\xc9", "\xe9"), 0xc9 - 0xe9);  // 8-bit bytes compare as they are
    // The 8 characters end at the colon, so the differing last letter is never reached.
    EXPECT_EQ(nocase_ncmp("Subject: x", "SUBJECT: y", 8), 0);
    EXPECT_NE(nocase_ncmp("ab", "abc", 3), 0);
    // Both texts end before the 5 characters are used up, and that still counts as equal.
    EXPECT_EQ(nocase_ncmp_locale("ab", "AB", 5), 0);
    EXPECT_NE(nocase_ncmp_locale("ab", "abc", 3), 0);
    EXPECT_EQ(nocase_ncmp_locale("ab", "xy", 0), 0);
    EXPECT_EQ(nocase_ncmp_locale(nullptr, "a", 1), 1);
}

TEST(Text, SmallHelpers)
{
    std::string s = "MiXeD\\Path";
    EXPECT_EQ(lower_text(s), "mixed\\path");
    // Works on what lower_text left in s, hence the small letters.
    EXPECT_EQ(path_slashes(s), "mixed/path");
    EXPECT_TRUE(text_empty(nullptr));
    EXPECT_TRUE(text_empty(""));
    EXPECT_FALSE(text_empty("a"));
    std::string out = "ab";
    // Returns the number of characters added, not the new length of 4.
    EXPECT_EQ(cursor_append(out, "cd"), 2u);
    EXPECT_EQ(out, "abcd");
    char c[] = "AbC";
    EXPECT_STREQ(text_lower_inplace(c), "abc");
    EXPECT_EQ(text_lower_inplace(nullptr), nullptr);
}

TEST(Fields, Split)
{
    // The views point into the split line and hold no copy, so that line must outlive them; the
    // literals here do.
    std::vector<std::string_view> f;
    // An empty field between separators counts, but the last comma opens no further one.
    EXPECT_EQ(split_fields("a,,b,", f, ",", 30), 3);
    EXPECT_EQ(f, (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(split_fields("", f, ",", 30), 0);
    EXPECT_EQ(split_fields("a\tb", f, "\t;", 30), 2);
    // at most count - 5 fields; the rest of the line is dropped
    EXPECT_EQ(split_fields("1,2,3,4,5,6", f, ",", 8), 3);
    EXPECT_EQ(f.back(), "3");
    EXPECT_EQ(split_fields("1,2,3,", f, ",", 8), 3);
}

TEST(Addresses, CompleteList)
{
    std::map<std::string, std::string> book = {{"team", "a@x.org, b@x.org"}};
    // Stands in for the address book: it fills value and returns true for a known alias, and
    // leaves value alone otherwise.
    alias_lookup_fn lookup = [&](std::string_view alias, std::string& value) {
        auto it = book.find(std::string(alias));
        if (it == book.end()) return false;
        value = it->second;
        return true;
    };
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"sales", "sales@d.example"},
        {"a, b", "a@d.example, b@d.example"},
        {"joe@x.org", "joe@x.org"},
        {"Sales <sales>", "Sales <sales@d.example>"},
        {"team,joe", "a@x.org, b@x.org,joe@d.example"},
        {"\"Smith, J\" <js>", "\"Smith, J\" <js@d.example>"},
        // a trailing blank is no part of the name; what is no name stays
        // as it is, for the sender to refuse
        {"x (a, b), y", "x (a, b), y@d.example"},
        {"a, ", "a@d.example, "},
        {"bob ", "bob@d.example"},
        {" bob \t,carl", " bob@d.example,carl@d.example"},
        {"\"Bob Smith\"", "\"Bob Smith\""},
        {"Bob Smith", "Bob Smith"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string list = c.in;
        // Rewrites the list in place. In "team,joe" the alias is replaced by its stored text as it
        // is, while joe is not in the book and gets the default domain. A comma inside quotes does
        // not split a name.
        addr_list_complete(list, "d.example", lookup);
        EXPECT_EQ(list, c.out) << c.in;
    }
}

struct SendLimit : ::testing::Test {
    void SetUp() override { ini_reset(); }
    // Day of the year in local time, 0 to 365, to be compared with the day that send_limit_reached
    // stores.
    int today()
    {
        time_t now = time(nullptr);
        struct tm t {};
        localtime_r(&now, &t);
        return t.tm_yday;
    }
};

TEST_F(SendLimit, DailyLimit)
{
    ini_set(INI_MAX_SENDS, "2");
    int sends = 0, day = today();
    EXPECT_EQ(send_limit_reached(sends, day), 0);
    // The call that brings the count up to the limit is itself refused, so a limit of 2 lets one
    // recipient pass.
    EXPECT_EQ(send_limit_reached(sends, day), 1);
    EXPECT_EQ(sends, 2);
    // a count left from another day counts nothing today: this recipient
    // is the day's first
    sends = 1, day = (today() + 1) % 365;
    // Had the old count of 1 been carried over, this call would reach 2 and be refused.
    EXPECT_EQ(send_limit_reached(sends, day), 0);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(day, today());
}

TEST_F(SendLimit, ANewDayStartsItsCountAtTheFirstRecipient)
{
    ini_set(INI_MAX_SENDS, "5");
    // Yesterday's number, with the wrap at New Year: day 0 gives 364 and day 100 gives 99.
    int sends = 3, day = (today() + 364) % 365;
    int passed = 0;
    // The count restarts and calls 1 to 4 pass; the fifth reaches the limit and ends the loop. The
    // 8 only bounds it should the limit never be met.
    for (int i = 0; i < 8 && !send_limit_reached(sends, day); i++) passed++;
    EXPECT_EQ(passed, 4);  // as on any day that began with no count
    EXPECT_EQ(sends, 5);
}

TEST_F(SendLimit, DefaultIs500)
{
    // No limit is set after the reset, so the default applies: 499 passes and 500 is refused.
    int sends = 498, day = today();
    EXPECT_EQ(send_limit_reached(sends, day), 0);
    EXPECT_EQ(send_limit_reached(sends, day), 1);
}

}  // namespace
