// test_scrambler.cpp - the scrambler, the login token and the utokc check
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/fresh_state.h"

namespace {

// Checks how passwords are scrambled, how a login token is made and read back, and how the session
// cookie is issued and checked. A token test makes a token, wipes the account state and puts the
// token into the form store, as if a new request had brought it. The clock tests start this same
// program again under a shifted clock, let it run the one test that prints a token and a scrambled
// password, and compare the printed values.
class scrambler : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    // Tests also call this halfway through, to forget the login and act as the next request.
    static void clean() { fresh_account_state(); }
};

TEST_F(scrambler, golden_vectors)
{
    // Scrambled passwords are stored, so these results must not change. The output has two hex
    // digits per byte and a closing 00: the six letters of "secret" give 14 digits. The first two
    // rows differ in the seed alone.
    struct row {
        const char* key;
        const char* plain;
        int seed;
        const char* hex;
    } rows[] = {
        {"ann@pop1", "secret", 7, "5c441f39236c00"},
        {"ann@pop1", "secret", 355, "397b0e19626d00"},
        {"", "", 7, "00"},
        {"a_b@pop", "12345678", 0, "1373371a2f27180700"},
        {"x@y", "pass word!~", 7, "70293a05423c780305610000"},  // a zero byte inside
        {"ann@pop1", "\x7f\xe9", 7, "684700"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(pass_scramble(r.key, r.plain, r.seed), r.hex) << r.plain;
        std::string p = r.plain;
        // The row with byte 127 is left out here because it does not survive the way back.
        if (p.find('\x7f') == std::string::npos) {
            EXPECT_EQ(pass_unscramble(r.key, r.hex, r.seed), p);
        }
    }
    // 127 and 8-bit bytes do not come back
    EXPECT_NE(pass_unscramble("ann@pop1", "684700", 7), "\x7f\xe9");
}

TEST_F(scrambler, every_byte_from_1_to_126_round_trips)
{
    std::string all;
    for (int c = 1; c <= 126; c++) all += (char)c;
    const char* keys[] = {"", "a@b", "a_very_long_identity_that_is_longer_than_the_key_material_of_"
                                     "one_hundred_bytes_at_all@pop.example.com"};
    for (const char* key : keys)
        for (int seed : {0, 7, 364, -5, 2147483647}) {
            // The text is taken twice, 252 bytes, to run well past the start of the key. That
            // makes 504 digits and the closing 00, or 4 * 126 + 2.
            std::string hex = pass_scramble(key, all + all, seed);
            EXPECT_EQ(hex.size(), 4 * all.size() + 2);
            EXPECT_EQ(hex.substr(hex.size() - 2), "00");
            EXPECT_EQ(pass_unscramble(key, hex, seed), all + all) << key << " " << seed;
            // Alone, each byte stands at the first position, which the long text tests for just
            // one of them.
            for (char c : all) {
                std::string one(1, c);
                EXPECT_EQ(pass_unscramble(key, pass_scramble(key, one, seed), seed), one);
            }
        }
}

TEST_F(scrambler, token_made_and_read_back)
{
    // The user id has an underscore of its own, so reading the token back must not split it at the
    // first one.
    user_token_make("a_b@pop", "123456");
    std::string tok = user_info.token;
    ASSERT_EQ(tok.rfind("a_b@pop_", 0), 0u);
    clean();
    form_put("utoken", tok);
    ASSERT_EQ(user_token_read(), 1);
    EXPECT_EQ(user_info.user_id, "a_b@pop");
    EXPECT_EQ(user_info.session_code, "123456");
    EXPECT_EQ(var_get("utoken"), url_escape(tok));
    // The second call repeats the result of the first.
    EXPECT_EQ(user_token_read(), 1);  // once per request
}

TEST_F(scrambler, tokens_that_name_no_safe_user_are_refused)
{
    // One token has no separator at all; the others hold path steps that would lead out of the
    // user's directory, since the id becomes part of a path.
    const char* bad[] = {"nounderscore", "../../etc@x_0000", "..\\x@y_00"};
    for (const char* t : bad) {
        clean();
        form_put("utoken", t);
        EXPECT_EQ(user_token_read(), 0) << t;
        EXPECT_TRUE(user_info.user_id.empty());
        EXPECT_EQ(user_token_read(), 0) << t;  // a failed read stays failed
    }
    clean();
    // When cookies are required, the token is kept out of the pages.
    ini_set(INI_REQUIRE_COOKIES, "true");
    user_token_make("a@b", "1");
    EXPECT_EQ(token_for_pages(), "");
}

TEST_F(scrambler, posted_token_is_decoded_once_more)
{
    // The '%' in the id makes a missing or surplus decoding step show up as a wrong name.
    user_token_make("a%b@pop", "42");
    std::string tok = user_info.token;
    clean();
    request_state.is_post = true;
    // The field still holds an escaped token, as a page that carried the escaped form would post
    // it; is_post makes user_token_read undo that.
    form_put("utoken", url_escape(tok));
    ASSERT_EQ(user_token_read(), 1);
    EXPECT_EQ(user_info.user_id, "a%b@pop");
    EXPECT_EQ(user_info.session_code, "42");
}

TEST_F(scrambler, session_cookie_is_random_and_marks_require_cookies)
{
    session_cookies();
    std::string c1 = cookie_text(3);
    EXPECT_EQ(c1.rfind("Set-cookie: utokc=", 0), 0u);
    EXPECT_NE(c1.find("; expires="), std::string::npos);
    EXPECT_EQ(c1.back(), '\n');
    session_cookies();
    EXPECT_NE(cookie_text(3), c1);
    // the record keeps the number: the session is bound to this browser
    EXPECT_NE(cookie_text(3).find("utokc=" + std::to_string(user_info.gutokc) + ";"), std::string::npos);
    EXPECT_FALSE(user_info.pages_logged_out);
    request_state.query_mode = true;  // a query-mode client keeps no cookies
    session_cookies();
    // Zero means that no number is kept, so there is nothing to hold a cookie against.
    EXPECT_EQ(user_info.gutokc, 0);
    request_state.query_mode = false;
    ini_set(INI_REQUIRE_COOKIES, "true");
    session_cookies();
    EXPECT_GT(user_info.gutokc, 0);
    EXPECT_TRUE(user_info.pages_logged_out);
    EXPECT_NE(cookie_text(3).find("utokc=" + std::to_string(user_info.gutokc) + ";"), std::string::npos);
}

TEST_F(scrambler, utokc_check_without_a_kept_number_passes)
{
    user_info.user_id = "a@b";
    EXPECT_EQ(utokc_check(), 1);
    user_info.gutokc = 77;
    // Set beforehand so that the check below can see the failed cookie check reset it.
    user_info.changed = 1;
    EXPECT_EQ(utokc_check(), 0);  // no cookie sent
    EXPECT_NE(error_text_get().find("Cookie expired for a@b"), std::string::npos);
    EXPECT_EQ(user_info.changed, 0);
    EXPECT_TRUE(user_info.pages_logged_out);
}

// The clock is moved with libfaketime: the child prints its token, the
// parent compares tokens made at different moments.
TEST(token_clock_child, print)
{
    // In a normal run the variable is missing and the test skips itself; child_line sets it.
    const char* code = getenv("FENDRA_TOKEN_CHILD");
    if (!code) GTEST_SKIP() << "run by token_clock tests under faketime";
    ini_set(INI_LOGOUT_TIME, getenv("FENDRA_LOGOUT_TIME"));
    printf("TOKEN=%s\n", user_token_make("ann@pop1", code).c_str());
    printf("PASS=%s\n", pass_scramble("ann@pop1", "secret", PASS_SEED).c_str());
}

// The library is preloaded directly: the faketime wrapper keeps a named
// semaphore per process id, and one left by a killed run makes a later
// wrapper with the same id refuse to start.
std::string child_line(const char* when, const char* logout_time, const char* key)
{
    // ASan normally insists on being loaded first, which the preload breaks, so that check is
    // turned off. TZ=UTC fixes where midnight falls. The path names this process by number because
    // /proc/self would mean the shell. Error output is merged in, so a failed start can be seen.
    std::string cmd = std::string("ASAN_OPTIONS=verify_asan_link_order=0 TZ=UTC ") +
                      "FENDRA_TOKEN_CHILD=123 FENDRA_LOGOUT_TIME='" + logout_time +
                      "' LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 FAKETIME='@" + when + "' /proc/" +
                      std::to_string(getpid()) +
                      "/exe --gtest_filter=token_clock_child.print 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    if (p) pclose(p);
    std::string tag = std::string(key) + "=";
    size_t at = out.find(tag);
    // The whole output goes into the result, so a failed comparison shows what the child said.
    if (at == std::string::npos) return "missing:" + out;
    // Takes the text between the tag and the line end: for "TOKEN=abc" at 0 the line ends at 9,
    // and 9 - 0 - 6 leaves 3 characters.
    return out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
}

std::string token_at(const char* when, const char* logout_time = "")
{
    return child_line(when, logout_time, "TOKEN");
}

TEST(token_clock, valid_until_the_day_changes)
{
    if (system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "no faketime";
    std::string a = token_at("2026-03-01 00:00:01");
    EXPECT_EQ(a.rfind("ann@pop1_", 0), 0u) << a;
    // One second after midnight and one second before the next are the same day, so the tokens
    // match; two seconds later they differ.
    EXPECT_EQ(a, token_at("2026-03-01 23:59:59"));
    EXPECT_NE(a, token_at("2026-03-02 00:00:01"));
    // a stored password scrambles the same on every day
    EXPECT_EQ(child_line("2026-03-01 10:00:00", "", "PASS"), child_line("2026-07-09 10:00:00", "", "PASS"));
}

TEST(token_clock, logout_time_shifts_the_day)
{
    if (system("command -v faketime >/dev/null 2>&1") != 0) GTEST_SKIP() << "no faketime";
    // With 04:00 the day runs from 04:00 to 03:59 the next morning. The checks below sit one
    // minute before its start, one minute before its end, and right at its end.
    std::string at0400 = token_at("2026-03-01 04:00:00", "04:00");
    EXPECT_NE(token_at("2026-03-01 03:59:00", "04:00"), at0400);
    EXPECT_EQ(token_at("2026-03-02 03:59:00", "04:00"), at0400);
    EXPECT_NE(token_at("2026-03-02 04:00:00", "04:00"), at0400);
    // without a colon the value counts seconds
    EXPECT_EQ(token_at("2026-03-02 00:59:00", "3600"), token_at("2026-03-01 01:00:00", "3600"));
    // 3600 seconds move the change of day to 01:00, so 00:59 still belongs to the day before and
    // 01:00 does not.
    EXPECT_NE(token_at("2026-03-02 01:00:00", "3600"), token_at("2026-03-01 01:00:00", "3600"));
}

}  // namespace
