// test_trash_page.cpp - emptying the trash through the built program: the
// folders page leads to the confirmation page, whose own form empties the
// trash, in the HTML and the WML set; a request without the page's token
// empties nothing
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"
#include "tests/support/wml_check.h"

namespace {

// template_set - how one distributed set shows the pages
struct template_set {
    const char* name;
    const char* ini;           // settings besides the pophost
    const char* trash_title;   // the confirmation page says this
    const char* token_field;   // the page's own form carries the token so
    const char* empty_button;  // and presses this
};

const template_set sets[] = {
    {"marble", "", "<title>Empty the trash", "name=\"utoken\" value=\"",
     "<button type=\"submit\" name=\"empty\" value=\"1\">"},
    {"wml", "wml true\n", "<card id=\"trash\"", "<postfield name=\"utoken\" value=\"",
     "<postfield name=\"empty\" value=\"1\"/>"},
};

class TrashPage : public ::testing::TestWithParam<template_set> {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    void SetUp() override
    {
        std::string ini = std::string("pophost pop.x.example\n") + GetParam().ini;
        if (std::string(GetParam().name) == "wml") ini += "templates " + area.tpl + "/wml\n";
        area.ini(ini);
        s = std::make_unique<mail_session>(area);
        s->index(1, {index_message(4), index_message(5)});
    }
    std::string trash_dir() { return s->dir + "/1"; }
    bool has_file(int id) { return file_exists(trash_dir() + "/m_" + std::to_string(id) + ".dat"); }
    std::string trash_index() { return read_file(trash_dir() + "/index.dat"); }
    // well_formed - a WML deck is XML a phone can parse
    void well_formed(const cgi_result& out)
    {
        if (std::string(GetParam().name) != "wml") return;
        EXPECT_NE(out.header.find("text/vnd.wap.wml"), std::string::npos) << out.header;
        EXPECT_TRUE(wml_well_formed(area, out.body)) << out.body;
    }
    // page_token - the token the page's own form posts back, as sent
    std::string page_token(const std::string& body)
    {
        size_t at = body.find(GetParam().token_field);
        if (at == std::string::npos) return "";
        at += std::string(GetParam().token_field).size();
        return body.substr(at, body.find('"', at) - at);
    }
};

TEST_P(TrashPage, FoldersPageLeadsToTheConfirmation)
{
    cgi_result folders = s->post("fld_manage=1");
    well_formed(folders);
    EXPECT_NE(folders.body.find("empty_trash"), std::string::npos) << folders.body;
    EXPECT_NE(folders.body.find("Empty trash"), std::string::npos) << folders.body;

    cgi_result page = s->post("cmd=empty_trash");
    EXPECT_EQ(page.status, 0);
    well_formed(page);
    EXPECT_NE(page.body.find(GetParam().trash_title), std::string::npos) << page.body;
    EXPECT_NE(page.body.find(GetParam().empty_button), std::string::npos) << page.body;
    EXPECT_EQ(page_token(page.body), url_escape(s->token())) << page.body;
    EXPECT_EQ(page.body.find("%%"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("Cannot open"), std::string::npos) << page.body;
    // showing the page removes nothing
    EXPECT_TRUE(has_file(4));
    EXPECT_NE(trash_index(), "");
}

TEST_P(TrashPage, ItsButtonEmptiesTheTrash)
{
    cgi_result page = s->post("cmd=empty_trash");
    std::string token = page_token(page.body);
    ASSERT_FALSE(token.empty()) << page.body;
    cgi_result done = cgi_post(area, "empty=1&utoken=" + token);
    EXPECT_EQ(done.status, 0);
    well_formed(done);
    EXPECT_NE(done.body.find("Your trash has been emptied"), std::string::npos) << done.body;
    EXPECT_EQ(trash_index(), "");
    EXPECT_FALSE(has_file(4));
    EXPECT_FALSE(has_file(5));
}

// With the session cookie alone (a form of another site) the trash stays.
TEST_P(TrashPage, NothingGoesWithoutThePageToken)
{
    std::string before = trash_index();
    env_map cookie = {{"HTTP_COOKIE", "utok=" + url_escape(s->token())}};
    for (const std::string& body : {std::string("empty=1"), std::string("cmd=empty")}) {
        cgi_result out = cgi_post(area, body, cookie);
        EXPECT_EQ(out.body.find("Your trash has been emptied"), std::string::npos) << body << "\n" << out.body;
        EXPECT_EQ(trash_index(), before) << body;
        EXPECT_TRUE(has_file(4)) << body;
        EXPECT_TRUE(has_file(5)) << body;
    }
    cgi_result link = cgi_get(area, "cmd=empty", cookie);
    EXPECT_EQ(trash_index(), before) << link.body;
    EXPECT_TRUE(has_file(4));
}

INSTANTIATE_TEST_SUITE_P(Sets, TrashPage, ::testing::ValuesIn(sets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
