// test_login_parts.cpp - the small parts of the login road: cookie
// lookup, redirect targets, client-address parts and the secret compare
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/strutil.h"
#include "mailstore/login.h"
#include "mailstore/session_check.h"

namespace {

// A name has to match from the start of a cookie up to its '=', so "utok" is found neither in
// "utokc" nor in "xutok". A missing cookie and an empty one both give "".
TEST(GetCookie, FindsWholeNamesOnly)
{
    struct {
        const char* header;
        const char* name;
        const char* value;
    } cases[] = {
        {"utokc=5; utok=ab_00", "utok", "ab_00"},
        {"utokc=5; utok=ab_00", "utokc", "5"},
        {"xutok=evil; utok=good", "utok", "good"},
        {"utok=only", "utok", "only"},
        {"fdrid=a@b;fdrsig=77", "fdrsig", "77"},
        {"a=1", "utok", ""},
        {"", "fdrid", ""},
        {"utok=", "utok", ""},
    };
    for (auto& c : cases) {
        setenv("HTTP_COOKIE", c.header, 1);
        EXPECT_EQ(get_cookie(c.name), c.value) << c.header << " / " << c.name;
    }
    std::string big(120, 'x');
    setenv("HTTP_COOKIE", ("utok=" + big + "; a=1").c_str(), 1);
    EXPECT_EQ(get_cookie("utok"), "");  // too long before its ';'
    // Without a closing ';' the long value is cut to its first COOKIE_VALUE_MAX characters instead
    // of being dropped.
    setenv("HTTP_COOKIE", ("utok=" + big).c_str(), 1);
    EXPECT_EQ(get_cookie("utok"), big.substr(0, COOKIE_VALUE_MAX));
    // The environment is shared by the whole process, so later tests would still see this cookie.
    unsetenv("HTTP_COOKIE");
}

TEST(UrlRedirect, OnlyWebAndRelativeTargets)
{
    // The scheme's case is ignored, and a colon after '?' is no scheme. "//host" is refused
    // because browsers take it for another host, and CR LF because it would start a new header
    // line.
    struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"http://x.example/", true},   {"HTTPS://x.example/a?b=c", true},
        {"/cgi-bin/fendra", true},     {"fendra?cmd=flogin", true},
        {"", true},                    {"javascript:alert(1)", false},
        {"data:text/html,x", false},   {"//evil.example/", false},
        {"http://a\r\nSet-cookie: x", false}, {"/a\\b", false},
        {"vbscript:x", false},         {"page?u=http://x", true},
    };
    for (auto& c : cases) EXPECT_EQ(url_redirect_ok(c.url), c.ok) << c.url;
}

TEST(IpParts, MatchUpToTheGivenParts)
{
    struct {
        const char* stored;
        const char* current;
        int parts;
        bool match;
        int matched;
    } cases[] = {
        {"10.1.2.3", "10.1.2.9", 3, true, 3},
        {"10.1.2.3", "10.1.3.3", 3, false, 2},
        {"10.1.2.3", "10.1.3.3", 2, true, 2},
        {"10.1.2.3", "11.1.2.3", 3, false, 0},
        {"10.1.2.3", "10.1", 3, false, 1},
        {"10.1.2.3", "10.1.2.3", 4, true, 3},
    };
    for (auto& c : cases) {
        // No row expects -1, so a call that leaves the count unset fails.
        int part = -1;
        EXPECT_EQ(ip_parts_match(c.stored, c.current, c.parts, &part), c.match)
            << c.stored << " " << c.current << " " << c.parts;
        EXPECT_EQ(part, c.matched) << c.stored << " " << c.current << " " << c.parts;
    }
}

TEST(SecretEqual, ComparesWholeTexts)
{
    EXPECT_TRUE(secret_equal("73519", "73519"));
    EXPECT_FALSE(secret_equal("73519", "7351"));
    // Both orders are tried, since a compare bounded by one text's length would accept a prefix.
    EXPECT_FALSE(secret_equal("7351", "73519"));
    EXPECT_FALSE(secret_equal("73519", "73518"));
    EXPECT_FALSE(secret_equal("", "0"));
    EXPECT_TRUE(secret_equal("", ""));
}

}  // namespace
