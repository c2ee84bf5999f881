// test_login.cpp - the login of the built program on an existing record
// whose kept password spares the POP3 server: the time code against
// replayed login pages (E5, E6), the session cookies, the remembered-login
// cookies and their checks, logout, the redirect page, and one whole page
// with its error inside for every request that fails
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"

namespace {

const std::string ID = "ann@pop.x.example";

class Login : public ::testing::Test {
protected:
    cgi_area area;
    std::string dir;

    void SetUp() override
    {
        area.ini("pophost pop.x.example\n");
        dir = area.work + "/u_an/ann@pop_x_example";
        std::filesystem::create_directories(dir + "/0");
        record(0, "");
    }
    // record - an account whose kept password is "pw"; logged in when
    // `since` is above 0 (seconds ago)
    void record(long since, const std::string& extra)
    {
        long now = (long)time(nullptr);
        write_file(dir + "/user.dat",
                   "folder 0 New Mail\nfolder 1 Trash Can\nfolder 2 Copies to self\n"
                   "pophost 0 pop.x.example\tann\t" + pass_scramble(ID, "pw", PASS_SEED) +
                       "\t0\t\t110\n"
                       "last_login " + std::to_string(since ? now - since : 0) + "\n"
                       "log_time " + std::to_string(now - (since ? since : 7200)) + "\n"
                       "tcode 73519\nremote_addr 10.1.2.3\n" + extra);
    }
    cgi_result login(const std::string& extra, const std::string& addr = "10.1.2.3")
    {
        return cgi_post(area, "cmd=login&user=ann&pass=pw" + extra, {{"REMOTE_ADDR", addr}});
    }
    static bool has(const cgi_result& r, const std::string& s)
    {
        return r.out.find(s) != std::string::npos;
    }
    std::string dat() { return read_file(dir + "/user.dat"); }
    // session_token - the token of the record's session today
    static std::string session_token()
    {
        time_t t = time(nullptr);
        struct tm tm;
        localtime_r(&t, &tm);
        return url_escape(ID + "_" + pass_scramble(ID, "73519", tm.tm_yday));
    }
};

// alert_text - the text of the page's place for errors
std::string alert_text(const std::string& page)
{
    size_t at = page.find("role=\"alert\">");
    if (at == std::string::npos) return {};
    at += 13;
    return page.substr(at, page.find("</", at) - at);
}

// one_page - the body is one page from its first byte to its last
::testing::AssertionResult one_page(const cgi_result& r)
{
    if (!r.body.starts_with("<!DOCTYPE html>")) return ::testing::AssertionFailure() << "before the page: " << r.out;
    size_t end = r.body.find("</html>");
    if (end == std::string::npos || r.body.find("<!DOCTYPE", 1) != std::string::npos)
        return ::testing::AssertionFailure() << "not one page: " << r.body;
    if (r.body.find_first_not_of(" \r\n", end + 7) != std::string::npos)
        return ::testing::AssertionFailure() << "after the page: " << r.body.substr(end);
    return ::testing::AssertionSuccess();
}


TEST_F(Login, ReplayedLoginPagesAfterTheSessionEnded)
{
    cgi_result e5 = login("");
    EXPECT_TRUE(has(e5, "E5: xcached login page for ann@pop.x.example")) << e5.out;
    EXPECT_FALSE(has(e5, "Set-cookie: utok=ann")) << e5.header;

    cgi_result e6 = login("&tcode=" + tcode_make(73519));
    EXPECT_TRUE(has(e6, "E6: Cached login page for ann@pop.x.example")) << e6.out;

    cgi_result fresh = login("&tcode=" + tcode_make(424242));
    EXPECT_TRUE(has(fresh, "Set-cookie: utok=ann")) << fresh.out;
    EXPECT_NE(dat().find("\ntcode 424242\n"), std::string::npos);
}

TEST_F(Login, LiveSessionTakesTheSameFormAgain)
{
    record(60, "");
    cgi_result again = login("&tcode=" + tcode_make(73519));
    EXPECT_TRUE(has(again, "Set-cookie: utok=ann")) << again.out;
    // no code in the form: the session still gets one of its own, never 0
    cgi_result none = login("");
    EXPECT_TRUE(has(none, "Set-cookie: utok=ann")) << none.out;
    EXPECT_EQ(dat().find("\ntcode 0\n"), std::string::npos);
}

TEST_F(Login, SessionCookiesAreHttpOnly)
{
    cgi_result r = login("&tcode=" + tcode_make(5555));
    for (const char* c : {"utok", "utokc"}) {
        std::string line = set_cookie_line(r.header, c);
        EXPECT_NE(line.find("; HttpOnly; SameSite=Lax"), std::string::npos) << c << "\n" << r.header;
    }
}

TEST_F(Login, RememberedLoginCookiesAndTheirChecks)
{
    cgi_result r = login("&tcode=" + tcode_make(5555) + "&set_cookie=on");
    std::string h = r.header;
    std::string sig = set_cookie_value(h, "fdrsig");
    ASSERT_FALSE(sig.empty()) << h;
    EXPECT_NE(set_cookie_line(h, "fdrsig").find("HttpOnly"), std::string::npos) << h;
    EXPECT_TRUE(has(r, "Set-cookie: fdrid=" + ID + ";")) << h;
    EXPECT_NE(dat().find("\nc: "), std::string::npos);

    // a wrong signature shows the login page and forgets the stored one
    cgi_result wrong = cgi_get(area, "", {{"HTTP_COOKIE", "fdrid=" + ID + "; fdrsig=1"},
                                          {"REMOTE_ADDR", "10.1.2.3"}});
    EXPECT_TRUE(has(wrong, "name=\"pass\"")) << wrong.out;
    EXPECT_EQ(dat().find("\nc: "), std::string::npos);

    // from another network the remembered login is refused as well
    login("&tcode=" + tcode_make(5556) + "&set_cookie=on");
    std::string d = dat();
    cgi_result far = cgi_get(area, "", {{"HTTP_COOKIE", "fdrid=" + ID + "; fdrsig=" + sig},
                                        {"REMOTE_ADDR", "192.168.7.7"}});
    EXPECT_TRUE(has(far, "name=\"pass\"")) << far.out;
    EXPECT_EQ(dat().find("\nc: "), std::string::npos);

    // a login without the box clears the cookies
    login("&tcode=" + tcode_make(5557) + "&set_cookie=on");
    cgi_result plain = login("&tcode=" + tcode_make(5558));
    EXPECT_TRUE(has(plain, "Set-cookie: fdrid=;")) << plain.header;
}

TEST_F(Login, LogoutEndsTheSessionOnlyWithItsOwnToken)
{
    cgi_result r = login("&tcode=" + tcode_make(6000));
    std::string tok = set_cookie_value(r.header, "utok");
    ASSERT_FALSE(tok.empty()) << r.header;
    env_map env{{"REMOTE_ADDR", "10.1.2.3"}};
    // a token made up from the identity alone changes nothing
    cgi_get(area, "cmd=logout&utoken=" + url_escape(ID + "_00"), env);
    EXPECT_EQ(dat().find("\nlast_login 0\n"), std::string::npos);
    cgi_result out = cgi_get(area, "cmd=logout&utoken=" + tok, env);
    EXPECT_TRUE(has(out, "Set-cookie: utok=;")) << out.out;
    EXPECT_NE(dat().find("\nlast_login 0\n"), std::string::npos);
    cgi_result after = cgi_get(area, "cmd=check&utoken=" + tok, env);
    EXPECT_EQ(after.body.rfind("+OK", 0), std::string::npos) << after.out;
}

TEST_F(Login, RedirectPageLeadsOnlyToWebAddresses)
{
    cgi_result ok = cgi_get(area, "cmd=url&url=https%3A%2F%2Fx.example%2F%3Fa%3D1%26b%3D2");
    EXPECT_TRUE(has(ok, "CONTENT=\"0; URL=https://x.example/?a=1&amp;b=2\"")) << ok.out;
    cgi_result bad = cgi_get(area, "cmd=url&url=javascript%3Aalert(1)");
    EXPECT_FALSE(has(bad, "javascript")) << bad.out;
}

}  // namespace

// Every request answers one whole page, its error inside it in the
// template's place: replayed login pages, the session test without a
// token, logout without a session, frames requests of a user without
// frames (the list), commands whose handler is not built.
TEST_F(Login, EveryRequestAnswersOnePageWithItsErrorInside)
{
    struct row {
        const char* what;
        long since;          // the record's login, seconds ago (0: logged out)
        const char* method;  // GET or POST
        std::string query, body;
        const char* title;  // of the page expected
        const char* error;  // in its place for errors ("" for none)
    };
    const row rows[] = {
        {"a login page sent again after logout", 0, "POST", "",
         "cmd=login&user=ann&pass=pw&tcode=" + tcode_make(73519), "Signed out",
         "E6: Cached login page for ann@pop.x.example"},
        {"the session test without a token", 0, "GET", "cmd=check", "", "Sign in",
         "User token not available"},
        {"logout without a session", 0, "GET", "cmd=logout", "", "Signed out", ""},
        {"logout of a token nobody has", 0, "GET", "cmd=logout&utoken=zed@pop.x.example_12", "", "Signed out", ""},
        {"frames request of a user without frames: the message list", 60, "GET",
         "newframe=1&utoken=" + session_token(), "", "New Mail", ""},
        {"a command whose handler is not built", 60, "GET", "cmd=config&utoken=" + session_token(), "",
         "Something went wrong", "Error processing command"},
    };
    for (const row& r : rows) {
        record(r.since, "");
        cgi_result res = std::string(r.method) == "POST"
                             ? cgi_post(area, r.body, {{"REMOTE_ADDR", "10.1.2.3"}}, r.query)
                             : cgi_get(area, r.query, {{"REMOTE_ADDR", "10.1.2.3"}});
        SCOPED_TRACE(r.what);
        EXPECT_EQ(res.status, 0);
        EXPECT_TRUE(one_page(res));
        EXPECT_NE(res.body.find("<title>" + std::string(r.title)), std::string::npos) << res.body;
        std::string alert = alert_text(res.body);
        if (*r.error)
            EXPECT_NE(alert.find(r.error), std::string::npos) << alert;
        else
            EXPECT_EQ(alert, "");
        EXPECT_EQ(res.body.find("-ERR"), std::string::npos);
    }
}
