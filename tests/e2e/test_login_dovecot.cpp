// test_login_dovecot.cpp - logins of the built program against the real
// Dovecot on loopback: a new user, wrong passwords for a new and for an
// existing user (the login page again, the session left alone), the
// remembered login, and the reuse of one POP3 connection within a request
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/peer_accounts.h"

namespace {

class LoginDovecot : public ::testing::Test {
protected:
    cgi_area area;
    std::string name;

    void SetUp() override
    {
        if (peers_dir().empty() || !std::getenv("POP_PORT")) GTEST_SKIP() << "no peers";
        name = "lg" + std::to_string(getpid()) + std::to_string(rand() % 100000);
        add_account(name, "right-pw");
        area.ini("pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) +
                 "\nno_tcode true\n");
    }
    std::string user_dir() { return area.work + "/u_" + name.substr(0, 2) + "/" + name + "@127_0_0_1"; }
    cgi_result login(const std::string& pass, const std::string& extra = "")
    {
        return cgi_post(area, "cmd=login&user=" + name + "&pass=" + pass + extra,
                        {{"REMOTE_ADDR", "127.0.0.1"}});
    }
    // token - the utok cookie the login set
    static std::string token(const cgi_result& r)
    {
        return set_cookie_value(r.header, "utok");
    }
    // browser - the session cookies a browser keeps after the answer
    static env_map browser(const cgi_result& r)
    {
        return {{"HTTP_COOKIE", "utok=" + token(r) + "; utokc=" + set_cookie_value(r.header, "utokc")},
                {"REMOTE_ADDR", "127.0.0.1"}};
    }
    bool alive(const cgi_result& r) { return cgi_get(area, "cmd=check", browser(r)).body.rfind("+OK", 0) == 0; }
};

TEST_F(LoginDovecot, TestAccountTakesItsConfiguredPassword)
{
    add_account("testweb", "tw-secret");
    area.ini("pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) +
             "\nno_tcode true\ntestweb true\ntestweb_password tw-secret\n");
    cgi_result r = cgi_post(area, "cmd=login&user=testweb&pass=", {{"REMOTE_ADDR", "127.0.0.1"}});
    EXPECT_FALSE(token(r).empty()) << r.out;
}

TEST_F(LoginDovecot, NewUserGetsDirectoryRecordAndCookies)
{
    cgi_result r = login("right-pw");
    EXPECT_TRUE(file_exists(user_dir() + "/user.dat")) << r.out;
    std::string dat = read_file(user_dir() + "/user.dat");
    EXPECT_EQ(dat.find("right-pw"), std::string::npos);  // the password is stored scrambled
    EXPECT_NE(dat.find("\nlast_login "), std::string::npos);
    for (const char* c : {"utok", "utokc"}) {
        std::string line = set_cookie_line(r.header, c);
        EXPECT_NE(line.find("HttpOnly; SameSite=Lax"), std::string::npos) << c << "\n" << r.header;
    }
    std::string tok = token(r);
    ASSERT_FALSE(tok.empty()) << r.header;
    EXPECT_TRUE(alive(r));
    // the token without the browser's utokc cookie is refused
    cgi_result check = cgi_get(area, "cmd=check", {{"HTTP_COOKIE", "utok=" + tok},
                                                   {"REMOTE_ADDR", "127.0.0.1"}});
    EXPECT_EQ(check.body.rfind("-ERR", 0), 0u) << check.out;
}

TEST_F(LoginDovecot, WrongPasswordForANewUserLeavesNoDirectory)
{
    cgi_result r = login("wrong");
    // the login page again with the reason; the W-lines go to the log
    EXPECT_NE(r.body.find("<p class=\"alert\" role=\"alert\">Login failed, try again</p>"),
              std::string::npos) << r.out;
    EXPECT_NE(r.body.find("name=\"pass\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("W20"), std::string::npos) << r.out;
    EXPECT_NE(read_file(area.path("fendra.log")).find("W20: User login error"), std::string::npos);
    EXPECT_FALSE(file_exists(user_dir()));
    EXPECT_EQ(r.header.find("Set-cookie: utok="), std::string::npos) << r.header;
}

TEST_F(LoginDovecot, WrongPasswordForAnExistingUserLeavesItsSession)
{
    cgi_result ok = login("right-pw");
    ASSERT_FALSE(token(ok).empty()) << ok.out;
    std::string before = read_file(user_dir() + "/user.dat");
    // whoever types a wrong password need not be the user it names
    cgi_result bad = cgi_post(area, "cmd=login&user=" + name + "&pass=wrong", {{"REMOTE_ADDR", "10.7.7.7"}});
    EXPECT_NE(bad.body.find("Login failed, try again"), std::string::npos) << bad.out;
    EXPECT_NE(bad.body.find("value=\"" + name + "\""), std::string::npos) << bad.out;
    for (const char* w : {"W11", "W14", "W15", "W20"}) EXPECT_EQ(bad.out.find(w), std::string::npos) << w;
    EXPECT_EQ(read_file(user_dir() + "/user.dat"), before);
    EXPECT_TRUE(alive(ok));
}

TEST_F(LoginDovecot, CachedPasswordLogsInWithoutAskingTheServerAgain)
{
    ASSERT_FALSE(token(login("right-pw")).empty());
    // the account's password changes on the server: the kept one still matches
    add_account(name, "changed-pw");
    EXPECT_FALSE(token(login("right-pw")).empty());
    // a different typed password asks the server
    EXPECT_FALSE(token(login("changed-pw")).empty());
}

TEST_F(LoginDovecot, RememberedLoginOpensANewSession)
{
    login("right-pw");  // a new user's first login ends on the welcome page
    cgi_result r = login("right-pw", "&set_cookie=on");
    std::string sig = set_cookie_value(r.header, "fdrsig");
    ASSERT_FALSE(sig.empty()) << r.header;
    std::string cookies = "fdrid=" + name + "@127.0.0.1; fdrsig=" + sig;
    cgi_result again = cgi_get(area, "", {{"HTTP_COOKIE", cookies}, {"REMOTE_ADDR", "127.0.0.1"}});
    // the header follows the login: the browser gets the new session's
    // cookies, and the new token is in the page's links too
    std::string tok = text_after(again.body, "utoken=", "&\"");
    ASSERT_FALSE(tok.empty()) << again.out;
    EXPECT_NE(tok, url_escape(token(r)));
    EXPECT_EQ(url_escape(token(again)), tok) << again.header;
    EXPECT_TRUE(alive(again)) << again.header;
    // logout ends it: the old cookies no longer log in
    env_map env = browser(again);
    env["HTTP_COOKIE"] += "; " + cookies;
    cgi_result out = cgi_get(area, "cmd=logout&utoken=" + url_escape(token(again)), env);
    EXPECT_NE(out.header.find("Set-cookie: fdrid=;"), std::string::npos) << out.header;
    cgi_result reopened = cgi_get(area, "", {{"HTTP_COOKIE", cookies}, {"REMOTE_ADDR", "127.0.0.1"}});
    EXPECT_NE(reopened.body.find("name=\"pass\""), std::string::npos) << reopened.out;
    EXPECT_TRUE(token(reopened).empty()) << reopened.header;
}

TEST_F(LoginDovecot, OneConnectionServesTheSameEntry)
{
    ini_reset();
    user_record_reset();
    pop_session_reset();
    ini_set(INI_POPHOST, "127.0.0.1");
    ini_set(INI_PORT, std::getenv("POP_PORT"));
    user_info.user_id = name + "@127.0.0.1";
    user_info.token_known = true;
    user_info.pophosts[0].host = "127.0.0.1";
    user_info.pophosts[0].user = name;
    user_info.pophosts[0].pass = "right-pw";
    ASSERT_EQ(pop_open(0), 1) << error_text_get();
    int sock = mail_socket;
    EXPECT_EQ(pop_open(0), 1);
    EXPECT_EQ(mail_socket, sock);
    EXPECT_EQ(pop_uidl_list(), 0);
    pop_close();
    EXPECT_EQ(mail_socket, -1);
    user_info.pophosts[0].pass = "wrong";
    EXPECT_EQ(pop_open(0), 0);
    EXPECT_NE(error_text_get().find("W11: User or Password incorrect for " + name),
              std::string::npos);
    pop_session_reset();
}

}  // namespace
