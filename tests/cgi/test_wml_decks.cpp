// test_wml_decks.cpp - the pages that commands show, answered from the WML
// set through the built program: every one a deck of its own (no template
// error), well-formed XML that a phone can parse
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"
#include "tests/support/wml_check.h"

namespace {

struct deck_case {
    const char* request;  // the query of a GET, or the body of a POST
    bool post;
    const char* card;     // the deck's card
};

TEST(WmlDecks, EveryCommandPageIsAWellFormedDeck)
{
    const deck_case cases[] = {
        {"cmd=list", false, "<card id=\"list\""},
        {"fld_manage=1", true, "<card id=\"folders\""},
        {"cmd=empty_trash", true, "<card id=\"trash\""},
        {"empty=1", true, "<card id=\"ok\""},
        {"cmd=help", false, "<card id=\"help\""},
        {"cmd=khelp", false, "<card id=\"khelp\""},
        {"khelp=1", true, "<card id=\"khelp\""},
        {"cmd=menubar", false, "<card id=\"menubar\""},
        {"cmd=stub", false, "<card id=\"stub\""},
        {"cmd=manager", false, "<card id=\"manager\""},
        {"cmd=item&item=1&fld=0", false, "<card id=\"item\""},
        {"cmd=item&item=3&fld=0", false, "<card id=\"item\""},
        {"cmd=new", false, "<select name=\"tolist\">\n<option>(none)</option>\n<option value=\"carol@x.example\">"},
    };
    cgi_area area;
    area.ini("pophost pop.x.example\nwml true\nmanager_password secret\ntemplates " + area.tpl + "/wml\n");
    mail_session s(area);
    s.index(0, {index_message(1)});
    s.record("from carol@x.example\n");
    s.index(1, {index_message(2)});
    s.index(0, {index_message(1), index_message(3)});
    // text with links in it, and the shift bytes of a Japanese mail
    write_file(s.folder_dir(0) + "/m_1.dat",
               "From: a@x.example\nSubject: links\n\nsee https://x.example/a?b=1&c=2 or mail b@x.example\n"
               "www.x.example/p?q=1&r=<2>\n");
    write_file(s.folder_dir(0) + "/m_3.dat",
               "From: a@x.example\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\n"
               "Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B%F%9%H\x1b(B and \x0e!\"#\x0f end \x01\x1b\n");
    for (const deck_case& c : cases) {
        // the stub's check for new mail waits: the last fetch was just now
        s.record("from carol@x.example\nfetch_last " + std::to_string((long)std::time(nullptr)) + "\n");
        cgi_result out = c.post ? s.post(c.request) : s.get(c.request);
        EXPECT_EQ(out.status, 0) << c.request;
        EXPECT_NE(out.header.find("text/vnd.wap.wml"), std::string::npos) << c.request << "\n" << out.header;
        EXPECT_NE(out.body.find(c.card), std::string::npos) << c.request << "\n" << out.body;
        EXPECT_EQ(out.body.find("Cannot open"), std::string::npos) << c.request << "\n" << out.body;
        EXPECT_EQ(out.body.find("%%"), std::string::npos) << c.request << "\n" << out.body;
        EXPECT_TRUE(wml_well_formed(area, out.body)) << c.request << "\n" << out.body;
    }
}

}  // namespace
