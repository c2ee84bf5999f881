// test_page_answers.cpp - every request answers with one whole page, its
// error inside it in the template's place: replayed login pages, the
// session test without a token, logout without a session, frames requests
// of a user without frames, commands whose handler is not built
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"

namespace {

const std::string ID = "ann@pop.x.example";
const std::string CODE = "73519";

class PageAnswers : public ::testing::Test {
protected:
    cgi_area area;
    std::string dir;

    void SetUp() override
    {
        area.ini("pophost pop.x.example\n");
        dir = area.work + "/u_an/ann@pop_x_example";
        std::filesystem::create_directories(dir + "/0");
    }
    // record - the account, logged in `since` seconds ago (0: logged out)
    void record(long since)
    {
        long now = (long)time(nullptr);
        write_file(dir + "/user.dat",
                   "folder 0 New Mail\nfolder 1 Trash Can\nfolder 2 Copies to self\n"
                   "pophost 0 pop.x.example\tann\t" + pass_scramble(ID, "pw", PASS_SEED) +
                       "\t0\t\t110\n"
                       "last_login " + std::to_string(since ? now - since : 0) + "\n"
                       "log_time " + std::to_string(now - (since ? since : 7200)) + "\n"
                       "tcode " + CODE + "\nremote_addr 10.1.2.3\n");
    }
    static std::string token()
    {
        time_t t = time(nullptr);
        struct tm tm;
        localtime_r(&t, &tm);
        return url_escape(ID + "_" + pass_scramble(ID, CODE, tm.tm_yday));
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

}  // namespace

TEST_F(PageAnswers, EveryRequestAnswersOnePageWithItsErrorInside)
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
         "cmd=login&user=ann&pass=pw&tcode=" + tcode_make(std::stoi(CODE)), "Signed out",
         "E6: Cached login page for ann@pop.x.example"},
        {"the session test without a token", 0, "GET", "cmd=check", "", "Sign in",
         "User token not available"},
        {"logout without a session", 0, "GET", "cmd=logout", "", "Signed out", ""},
        {"logout of a token nobody has", 0, "GET", "cmd=logout&utoken=zed@pop.x.example_12", "", "Signed out", ""},
        {"frames request of a user without frames", 60, "GET", "newframe=1&utoken=" + token(), "",
         "Something went wrong", "Error processing command"},
        {"a command whose handler is not built", 60, "GET", "cmd=config&utoken=" + token(), "",
         "Something went wrong", "Error processing command"},
    };
    for (const row& r : rows) {
        record(r.since);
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
