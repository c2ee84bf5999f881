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
#include "mailstore/login.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/mail_session.h"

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
    // browser - the cookies a browser keeps after the answer of a login
    static env_map browser(const cgi_result& r, const std::string& addr = "10.1.2.3")
    {
        return {{"HTTP_COOKIE", "utok=" + set_cookie_value(r.header, "utok") +
                                    "; utokc=" + set_cookie_value(r.header, "utokc")},
                {"REMOTE_ADDR", addr}};
    }
    // alive - the session check with the browser's cookies passes
    bool alive(const env_map& env) { return cgi_get(area, "cmd=check", env).body.rfind("+OK", 0) == 0; }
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
    EXPECT_NE(dat().find("\nform_code 424242\n"), std::string::npos);
    // the same form once more after logout is a cached page
    cgi_get(area, "cmd=logout&utoken=" + url_escape(set_cookie_value(fresh.header, "utok")), browser(fresh));
    cgi_result again = login("&tcode=" + tcode_make(424242));
    EXPECT_TRUE(has(again, "E6: Cached login page for ann@pop.x.example")) << again.out;
}

TEST_F(Login, ClientMadeTimeCodeNeverBecomesTheSessionCode)
{
    // the check digits are public: anyone can make the form's code, so a
    // token built from it must not pass
    const long made = 1234567;
    cgi_result r = login("&tcode=" + tcode_make(made));
    ASSERT_TRUE(has(r, "Set-cookie: utok=ann")) << r.out;
    EXPECT_EQ(dat().find("\ntcode 1234567\n"), std::string::npos);
    env_map env = browser(r);
    std::string forged = ID + "_" + pass_scramble(ID, std::to_string(made), token_day_number());
    cgi_result check = cgi_get(area, "cmd=check&utoken=" + url_escape(forged), env);
    EXPECT_EQ(check.body.rfind("-ERR", 0), 0u) << check.out;
    EXPECT_TRUE(alive(env));
    // two logins with one form code still get two session codes
    std::string tok1 = set_cookie_value(r.header, "utok");
    cgi_result r2 = login("&tcode=" + tcode_make(made));
    EXPECT_NE(set_cookie_value(r2.header, "utok"), tok1);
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

    // a wrong signature shows the login page; whoever sent it need not be
    // ann, so her record, her remembered login and her session stay
    env_map session = browser(r);
    std::string before = dat();
    cgi_result wrong = cgi_get(area, "", {{"HTTP_COOKIE", "fdrid=" + ID + "; fdrsig=1"},
                                          {"REMOTE_ADDR", "10.9.9.9"}});
    EXPECT_TRUE(has(wrong, "name=\"pass\"")) << wrong.out;
    EXPECT_EQ(dat(), before);
    EXPECT_TRUE(alive(session));

    // from another network the remembered login is refused as well
    cgi_result far = cgi_get(area, "", {{"HTTP_COOKIE", "fdrid=" + ID + "; fdrsig=" + sig},
                                        {"REMOTE_ADDR", "192.168.7.7"}});
    EXPECT_TRUE(has(far, "name=\"pass\"")) << far.out;
    EXPECT_NE(dat().find("\nc: "), std::string::npos);
    EXPECT_TRUE(alive(session));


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
    env_map env = browser(r);
    // a token made up from the identity alone changes nothing
    cgi_get(area, "cmd=logout&utoken=" + url_escape(ID + "_00"), env);
    EXPECT_EQ(dat().find("\nlast_login 0\n"), std::string::npos);
    // the token alone, from a browser without the utokc cookie, neither
    cgi_get(area, "cmd=logout&utoken=" + tok, {{"REMOTE_ADDR", "10.1.2.3"}});
    EXPECT_EQ(dat().find("\nlast_login 0\n"), std::string::npos);
    EXPECT_TRUE(alive(env));
    cgi_result out = cgi_get(area, "cmd=logout&utoken=" + tok, env);
    EXPECT_TRUE(has(out, "Set-cookie: utok=;")) << out.out;
    EXPECT_NE(dat().find("\nlast_login 0\n"), std::string::npos);
    EXPECT_FALSE(alive(env));
}

TEST_F(Login, LogoutEndsTheRememberedLoginToo)
{
    cgi_result r = login("&tcode=" + tcode_make(6100) + "&set_cookie=on");
    std::string sig = set_cookie_value(r.header, "fdrsig");
    ASSERT_FALSE(sig.empty()) << r.header;
    env_map env = browser(r);
    env["HTTP_COOKIE"] += "; fdrid=" + ID + "; fdrsig=" + sig;
    cgi_result out = cgi_get(area, "cmd=logout&utoken=" + url_escape(set_cookie_value(r.header, "utok")), env);
    // both cookies deleted by an expiry in the past, the signature replaced
    for (const char* c : {"fdrid", "fdrsig"}) {
        std::string line = set_cookie_line(out.header, c);
        EXPECT_EQ(set_cookie_value(out.header, c), "") << out.header;
        EXPECT_NE(line.find("expires="), std::string::npos) << line;
        EXPECT_NE(line.find(expiry_in(-86400).substr(0, 10)), std::string::npos) << line;
    }
    EXPECT_EQ(dat().find("\nc: "), std::string::npos);
    // reopening the program with the old cookies leads to the login page
    cgi_result again = cgi_get(area, "", {{"HTTP_COOKIE", "fdrid=" + ID + "; fdrsig=" + sig},
                                          {"REMOTE_ADDR", "10.1.2.3"}});
    EXPECT_TRUE(has(again, "name=\"pass\"")) << again.out;
    EXPECT_TRUE(set_cookie_value(again.header, "utok").empty()) << again.header;
}

TEST_F(Login, PagesOfASessionAreNotStored)
{
    cgi_result r = login("&tcode=" + tcode_make(6200));
    EXPECT_NE(r.header.find("Cache-Control: no-store"), std::string::npos) << r.header;
    cgi_result page = cgi_get(area, "cmd=list", browser(r));
    EXPECT_NE(page.header.find("Cache-Control: no-store"), std::string::npos) << page.header;
    cgi_result out = cgi_get(area, "cmd=logout&utoken=" + url_escape(set_cookie_value(r.header, "utok")), browser(r));
    EXPECT_NE(out.header.find("Cache-Control: no-store"), std::string::npos) << out.header;
}

TEST_F(Login, FailedLoginShowsTheLoginPageAndLeavesTheSessionAlone)
{
    cgi_result r = login("&tcode=" + tcode_make(6300));
    env_map env = browser(r);
    std::string before = dat();
    cgi_result bad = cgi_post(area, "cmd=login&user=ann&pass=wrong&tcode=" + tcode_make(6301),
                              {{"REMOTE_ADDR", "10.9.9.9"}});
    // the POP3 server cannot be reached here: that is the reason shown
    EXPECT_NE(bad.body.find("name=\"pass\""), std::string::npos) << bad.body;
    EXPECT_NE(bad.body.find("<p class=\"alert\" role=\"alert\">DNS lookup for POP host"),
              std::string::npos) << bad.body;
    EXPECT_NE(bad.body.find("value=\"ann\""), std::string::npos) << bad.body;
    for (const char* w : {"W13", "W14", "W15", "W20", "POP open failed"})
        EXPECT_EQ(bad.body.find(w), std::string::npos) << w << "\n" << bad.body;
    EXPECT_TRUE(set_cookie_value(bad.header, "utok").empty()) << bad.header;
    EXPECT_EQ(dat(), before);
    EXPECT_TRUE(alive(env));
    // the chain stays in the log for the administrator
    EXPECT_NE(read_file(area.path("fendra.log")).find("W20: User login error"), std::string::npos);
}

TEST_F(Login, TwoIdentitiesNeverShareADirectory)
{
    // "jo.e" and "jo_e" have one directory name; the record keeps the
    // identity it belongs to, and the other one never enters it (it has a
    // directory of its own, where its login starts as a new user's)
    std::string jo = area.work + "/u_jo/jo_e@pop_x_example", jid = "jo.e@pop.x.example";
    std::filesystem::create_directories(jo + "/0");
    auto jo_record = [&](const std::string& extra) {
        write_file(jo + "/user.dat", extra + "folder 0 New Mail\nfolder 1 Trash Can\n"
                   "folder 2 Copies to self\npophost 0 pop.x.example\tjo.e\t" +
                   pass_scramble(jid, "pw", PASS_SEED) + "\t0\t\t110\n"
                   "last_login 0\nlog_time 1\ntcode 0\nremote_addr 10.1.2.3\n");
    };
    auto jo_login = [&](const std::string& name) {
        return cgi_post(area, "cmd=login&pass=pw&user=" + name, {{"REMOTE_ADDR", "10.1.2.3"}});
    };
    const char* clash = "cannot be used here: its mail store belongs to another user name";
    jo_record("identity " + jid + "\n");
    std::string before = read_file(jo + "/user.dat");
    cgi_result other = jo_login("jo_e");
    EXPECT_EQ(other.body.find(clash), std::string::npos) << other.body;
    EXPECT_TRUE(set_cookie_value(other.header, "utok").empty()) << other.header;
    EXPECT_EQ(read_file(jo + "/user.dat"), before);

    // a record of before: its POP user names the owner, who then gets the
    // identity recorded at the login
    jo_record("");
    EXPECT_EQ(jo_login("jo_e").body.find(clash), std::string::npos);
    cgi_result own = jo_login("jo.e");
    ASSERT_FALSE(set_cookie_value(own.header, "utok").empty()) << own.out;
    EXPECT_NE(read_file(jo + "/user.dat").find("\nidentity jo.e@pop.x.example\n"), std::string::npos);

    // a token that names the other identity is refused, even with jo.e's
    // own cookies and session code
    env_map env = browser(own);
    std::string tok = set_cookie_value(own.header, "utok");
    std::string code = pass_unscramble(jid, tok.substr(tok.rfind('_') + 1), token_day_number());
    std::string forged = "jo_e@pop.x.example_" +
                         pass_scramble("jo_e@pop.x.example", code, token_day_number());
    cgi_result check = cgi_get(area, "cmd=check&utoken=" + url_escape(forged), env);
    EXPECT_EQ(check.body.rfind("-ERR", 0), 0u) << check.out;
    EXPECT_TRUE(alive(env));
}

// The redirect leads on at once only for a request of a session; anyone
// else is shown where the link goes and follows it by hand.
TEST_F(Login, RedirectPageLeadsOnlyToWebAddresses)
{
    mail_session s(area);
    struct { const char* url; bool session; const char* refresh; const char* shown; } rows[] = {
        {"https%3A%2F%2Fx.example%2F%3Fa%3D1%26b%3D2", true, "CONTENT=\"0; URL=https://x.example/?a=1&amp;b=2\"", ""},
        {"https%3A%2F%2Fx.example%2F%3Fa%3D1%26b%3D2", false, "", "href=\"https://x.example/?a=1&amp;b=2\""},
        {"%20%2F%2Fevil.example%2F", true, "", ""},
        {"%20%2F%2Fevil.example%2F", false, "", ""},
        {"javascript%3Aalert(1)", true, "", ""},
        {"javascript%3Aalert(1)", false, "", ""},
    };
    for (auto& r : rows) {
        std::string q = std::string("cmd=url&url=") + r.url;
        cgi_result out = r.session ? s.get(q) : cgi_get(area, q);
        std::string what = std::string(r.url) + (r.session ? " session" : " none");
        EXPECT_EQ(has(out, "Refresh"), *r.refresh != 0) << what << out.out;
        if (*r.refresh) {
            EXPECT_TRUE(has(out, r.refresh)) << what << out.out;
        }
        if (*r.shown) {
            EXPECT_TRUE(has(out, r.shown)) << what << out.out;
        }
        EXPECT_FALSE(has(out, "evil.example")) << what << out.out;
        EXPECT_FALSE(has(out, "javascript")) << what << out.out;
        EXPECT_TRUE(has(out, "</html>")) << what << out.out;
    }
}

}  // namespace

// Every request answers one whole page, its error inside it in the
// template's place: replayed login pages, the session test without a
// token, logout without a token of its own (a link of another site),
// frames requests of a user without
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
        {"logout without a token of its own", 0, "GET", "cmd=logout", "", "Sign in", "User token not available"},
        {"logout of a token nobody has", 0, "GET", "cmd=logout&utoken=zed@pop.x.example_12", "", "Signed out", ""},
        {"frames request of a user without frames: the message list", 60, "GET",
         "newframe=1&utoken=" + session_token(), "", "New Mail", ""},
        {"a hand-over to a target that is not configured", 60, "GET",
         "cmd=send_auto_login&n=3&utoken=" + session_token(), "", "Something went wrong", "Transfer 3 failed"},
        {"the manager action without a manager password", 0, "POST", "", "cmd=domanager&pass=x",
         "Something went wrong", "No manager access allowed."},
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
