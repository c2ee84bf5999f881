// test_post_redirect.cpp - a POST that changed something answers "303 See
// Other" to the GET that shows its page (its message inside, a failure's
// too), so a reload repeats nothing; a page that changes nothing, and a
// change the gate refused, answer at once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/mail_session.h"

namespace {

class PostRedirect : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    void SetUp() override
    {
        area.ini("pophost pop.x.example\nno_trash false\n");
        s = std::make_unique<mail_session>(area, "folder 3 Saved\n");
        std::vector<index_row> rows;
        for (int n : {1, 2}) rows.push_back(index_message(n));
        s->index(0, rows);
        s->index(3, {});
    }
    // posted - the answer of the POST itself, not followed
    cgi_result posted(const std::string& body)
    {
        return cgi_run(area, {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
                       body + "&utoken=" + url_escape(s->token()));
    }
    size_t lines(int folder)
    {
        std::string t = text(folder);
        return (size_t)std::count(t.begin(), t.end(), '\n');
    }
    std::string text(int folder) { return read_file(s->dir + "/" + std::to_string(folder) + "/index.dat"); }
};

TEST_F(PostRedirect, ASuccessfulChangeAnswersWithTheRedirectToItsPage)
{
    struct {
        const char* body;
        const char* shown;  // on the page the redirect leads to
    } rows[] = {
        {"movesel=Move&fld=0&dstfld=3&sel_1=on", "New Mail"},
        {"fld_create=Create&newname=Later", "Later"},
        {"cmd=pick_set&abook_edit=main&abook=Zed+%3Czed%40x.example%3E&page=pick", "<title>Addresses"},
        {"movesel=Move&fld=3&dstfld=3&sel_1=on", "Source=Destination"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.body);
        cgi_result answer = posted(r.body);
        EXPECT_NE(answer.header.find("Status: 303 See Other\n"), std::string::npos) << answer.out;
        std::string to = answer.header.substr(answer.header.find("Location: ") + 10);
        to = to.substr(0, to.find('\n'));
        // the result's message travels in the session, not in the URL
        EXPECT_EQ(to, "http://localhost/cgi-bin/fendra?cmd=result&utoken=" + url_escape(s->token()));
        EXPECT_EQ(answer.body, "");
        cgi_result page = cgi_get(area, to.substr(to.find('?') + 1));
        EXPECT_NE(page.body.find(r.shown), std::string::npos) << page.body;
        EXPECT_NE(page.header.find("Cache-Control: no-store"), std::string::npos);
    }
}

// Reloading the page after a move shows it again and moves nothing more.
TEST_F(PostRedirect, AReloadRepeatsNothing)
{
    cgi_result first = s->post("movesel=Move&fld=0&dstfld=3&sel_1=on");
    ASSERT_FALSE(first.see_other.empty()) << first.out;
    EXPECT_EQ(lines(0), 1u);
    EXPECT_EQ(lines(3), 1u);
    std::string again_query = first.see_other.substr(first.see_other.find('?') + 1);
    cgi_result again = cgi_get(area, again_query);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(lines(0), 1u);
    EXPECT_EQ(lines(3), 1u);
}

// A page that changes nothing, and a change with the cookie alone, answer at once.
TEST_F(PostRedirect, AShowingPageAndARefusedChangeAnswerAtOnce)
{
    cgi_result list = posted("list=1&fld=0");
    cgi_result refused = cgi_post(area, "movesel=Move&fld=0&dstfld=3&sel_1=on", {{"HTTP_COOKIE", "utok=" + s->token()}});
    for (const cgi_result& answer : {list, refused}) {
        EXPECT_EQ(answer.header.find("Status:"), std::string::npos) << answer.header;
        EXPECT_NE(answer.body.find("</html>"), std::string::npos);
    }
    EXPECT_EQ(lines(0), 2u);
}

// The kept page shows mail: the session's end takes it away.
TEST_F(PostRedirect, LogoutDropsTheKeptPage)
{
    s->post("movesel=Move&fld=0&dstfld=3&sel_1=on");
    ASSERT_TRUE(file_exists(s->dir + "/result.htm"));
    s->get("cmd=logout");
    EXPECT_FALSE(file_exists(s->dir + "/result.htm"));
}

// The kept page goes only to its session: a token that names the user with
// another code (or the cookie of another browser) gets the sign-in page.
TEST_F(PostRedirect, TheKeptPageNeedsItsSession)
{
    s->post("movesel=Move&fld=0&dstfld=3&sel_1=on");
    ASSERT_TRUE(file_exists(s->dir + "/result.htm"));
    std::string own = s->token();
    std::string forged = own.substr(0, own.rfind('_') + 1) + "0123456789abcdef";
    cgi_result page = cgi_get(area, "cmd=result&utoken=" + url_escape(forged));
    EXPECT_EQ(page.body.find("New Mail"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("Saved"), std::string::npos) << page.body;
}

}  // namespace
