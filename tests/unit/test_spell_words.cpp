// test_spell_words.cpp - the spell word list: loading, checks, scores and
// suggestions
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mailui/spell_words.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

class SpellWords : public FreshState {
protected:
    void SetUp() override
    {
        FreshState::SetUp();
        spell_words_reset();
    }
    void TearDown() override
    {
        spell_words_reset();
        FreshState::TearDown();
    }
};

TEST_F(SpellWords, CaseOfTheTwoLists)
{
    cgi_area area;
    write_file(area.path("words.dat"), "Paris the\r\ncat\n");
    write_file(area.path("words.usr"), "Lyon\tBerlin\n");
    std::string err;
    ASSERT_EQ(spell_words_load(area.path("words.dat"), area.path("words.usr"), err), 1);
    struct {
        const char* word;
        int found;
    } table[] = {{"paris", 0}, {"Paris", 0}, {"the", 1}, {"THE", 1}, {"cat", 1},
                 {"lyon", 1},  {"LYON", 1},  {"Lyon", 1}, {"berlin", 1}, {"dog", 0}};
    for (auto& c : table) EXPECT_EQ(spell_word_check(c.word), c.found) << c.word;
    // 'Paris' from the user's list matches in any case
    write_file(area.path("words.usr"), "Paris\n");
    spell_words_reset();
    ASSERT_EQ(spell_words_load(area.path("words.dat"), area.path("words.usr"), err), 1);
    EXPECT_EQ(spell_word_check("paris"), 1);
    EXPECT_EQ(spell_word_check("PARIS"), 1);
}

TEST_F(SpellWords, MissingListsAndLongWords)
{
    std::string err;
    EXPECT_EQ(spell_words_load("/nonexistent/words.dat", "", err), 0);
    EXPECT_EQ(err, "Could not read /nonexistent/words.dat No such file or directory\n");
    cgi_area area;
    std::string long_word(5000, 'a');
    write_file(area.path("words.dat"), long_word + " ok" + std::string(100, 'b') + "\n");
    EXPECT_EQ(spell_words_load(area.path("words.dat"), area.path("absent.usr"), err), 1);
    EXPECT_EQ(spell_word_check("ok" + std::string(100, 'b')), 0);  // cut to 100 first
    EXPECT_EQ(spell_word_check(long_word), 0);
    std::vector<std::string> out;
    EXPECT_EQ(spell_suggest(long_word, out), 0);
}

TEST_F(SpellWords, ScoreTable)
{
    struct {
        const char* a;
        const char* b;
        int score;
    } table[] = {{"teh", "the", 5}, {"teh", "ten", 6}, {"teh", "tehran", 6}, {"teh", "teh", 9},
                 {"abc", "xyz", 0}, {"tehran", "te", 6 - 4}, {"", "ab", -2}};
    for (auto& c : table) EXPECT_EQ(spell_score(c.a, c.b), c.score) << c.a << " " << c.b;
}

TEST_F(SpellWords, SuggestionsShareThePrefixInScoreOrder)
{
    // "the" scores well but lies in another bucket
    spell_words_add("tech the ten tehran cat");
    std::vector<std::string> out;
    EXPECT_EQ(spell_suggest("xq", out), 0);
    EXPECT_EQ(spell_suggest("teh", out), 3);
    // one edit before three; of the one-edit words an added letter comes
    // before a replaced one, though "ten" scores 6 and "tech" 5
    EXPECT_EQ(out, (std::vector<std::string>{"tech", "ten", "tehran"}));
    // a bucket of exactly two
    spell_words_reset();
    spell_words_add("cart cat");
    ASSERT_EQ(spell_suggest("Cat", out), 2);
    EXPECT_EQ(out[0], "cat");
    EXPECT_EQ(out[1], "cart");
}

// Among words of one score the closest by edit distance comes first,
// whatever the order of the list.
TEST_F(SpellWords, TiesGoToTheClosestWord)
{
    for (const char* list : {"tec tehe", "tehe tec"}) {
        spell_words_reset();
        spell_words_add(list);
        std::vector<std::string> out;
        ASSERT_EQ(spell_score("tech", "tec"), spell_score("tech", "tehe"));
        ASSERT_EQ(spell_suggest("tech", out), 2);
        EXPECT_EQ(out[0], "tec") << list;
    }
}

// The closest words come first: fewest edits, then the likeliest slip (two
// letters swapped or a letter doubled, then one dropped or added, then one
// replaced), then the higher score.
TEST_F(SpellWords, ClosestWordsFirst)
{
    struct {
        const char* list;
        const char* word;
        std::vector<std::string> order;
    } table[] = {
        {"helot help hello", "helo", {"hello", "helot", "help"}},
        {"abdx abd abcd", "abdc", {"abcd", "abd", "abdx"}},
        {"abbc abc abx", "abbc", {"abbc", "abc", "abx"}},
        // equally close: the higher score first
        {"teab tehxyz", "tehx", {"tehxyz", "teab"}},
    };
    for (auto& c : table) {
        spell_words_reset();
        spell_words_add(c.list);
        std::vector<std::string> out;
        spell_suggest(c.word, out);
        EXPECT_EQ(out, c.order) << c.word;
    }
}

// The typos users met with the distributed word list: the word meant is
// among the first five suggestions.
TEST_F(SpellWords, CommonTyposFindTheirWord)
{
    std::string err;
    ASSERT_EQ(spell_words_load(FENDRA_WORDS_DAT, "", err), 1) << err;
    struct {
        const char* typo;
        const char* meant;
    } table[] = {{"helo", "hello"},       {"mesage", "message"}, {"sevral", "several"},
                 {"speling", "spelling"}, {"erors", "errors"},   {"recieve", "receive"},
                 {"writting", "writing"}, {"becuase", "because"}, {"tomorow", "tomorrow"}};
    std::vector<std::string> out;
    for (auto& c : table) {
        spell_suggest(c.typo, out);
        auto end = out.begin() + std::min<size_t>(out.size(), 5);
        EXPECT_NE(std::find(out.begin(), end, c.meant), end) << c.typo << ": " << testing::PrintToString(out);
    }
}

TEST_F(SpellWords, AtMost4001ScoredAnd20Returned)
{
    // the best match is the oldest word, 4,002nd in its chain: never scored
    spell_words_add("zzabcdef");
    for (int i = 0; i < 4001; i++) spell_word_add("zz" + std::to_string(i));
    std::vector<std::string> out;
    EXPECT_EQ(spell_suggest("zzabcdef", out), 20);
    for (const std::string& s : out) EXPECT_NE(s, "zzabcdef");
    spell_word_add("zzabcdef");
    EXPECT_EQ(spell_suggest("zzabcdef", out), 20);
    EXPECT_EQ(out[0], "zzabcdef");
}

TEST_F(SpellWords, HighBytesStayInTheirBucket)
{
    std::string hi = "\xff\xfe\x80";
    spell_words_add(hi + " \xe9" + "clair \x80");
    EXPECT_EQ(spell_word_check(hi), 1);
    EXPECT_EQ(spell_word_check("\xe9" "clair"), 1);
    EXPECT_EQ(spell_word_check("\x80"), 1);
    std::vector<std::string> out;
    EXPECT_EQ(spell_suggest("\xff\xfe", out), 1);
    EXPECT_EQ(spell_word_check("\xff"), 0);
}

TEST_F(SpellWords, LoadingTwiceDoesNoHarm)
{
    spell_words_add("one two");
    spell_words_add("one two");
    EXPECT_EQ(spell_word_check("one"), 1);
    std::vector<std::string> out;
    EXPECT_EQ(spell_suggest("on", out), 2);
}

}  // namespace
