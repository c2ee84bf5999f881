// test_wml_decks.cpp - the pages that commands show, answered from the WML
// set through the built program: every one a deck of its own (no template
// error), well-formed XML that a phone can parse; the rules deck's form
// saves as a phone sends it
#include <gtest/gtest.h>

#include <ctime>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/framework.h"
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
        {"cmd=rules", false, "<card id=\"rules\""},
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

// attr - the value of attribute `name` in the tag text, entities undone
std::string attr(const std::string& tag, const std::string& name)
{
    size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    std::string v = tag.substr(at, tag.find('"', at) - at), out;
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (size_t i = 0; i < v.size();) {
        bool done = false;
        for (auto& [e, c] : entities)
            if (v.compare(i, std::strlen(e), e) == 0) {
                out += c;
                i += std::strlen(e);
                done = true;
                break;
            }
        if (!done) out += v[i++];
    }
    return out;
}

// tags - every tag of the deck that begins with `open`
std::vector<std::string> tags(const std::string& deck, const std::string& open)
{
    std::vector<std::string> found;
    for (size_t at = deck.find(open); at != std::string::npos; at = deck.find(open, at + 1))
        found.push_back(deck.substr(at, deck.find('>', at) - at));
    return found;
}

// wml_submit - the body a phone posts for the deck's one form: every select
// and input starts from its value, `typed` changes some, and each postfield's
// "$(name)" becomes the variable's value
std::string wml_submit(const std::string& deck, const std::map<std::string, std::string>& typed)
{
    std::map<std::string, std::string> vars;
    for (const char* open : {"<select ", "<input "})
        for (const std::string& t : tags(deck, open)) vars[attr(t, "name")] = attr(t, "value");
    for (auto& [k, v] : typed) vars[k] = v;
    std::string body;
    for (const std::string& t : tags(deck, "<postfield ")) {
        std::string name = attr(t, "name"), value = attr(t, "value");
        if (value.rfind("$(", 0) == 0) value = vars[value.substr(2, value.size() - 3)];
        if (name == "utoken") continue;  // the session adds its own
        body += (body.empty() ? "" : "&") + name + "=" + url_escape(value);
    }
    return body;
}

// The rules deck shows a user's rules with their choices as the values its
// selects start from (no bare "selected", which no XML parser takes), and its
// Save sends every row as the marble form does: a new row, a cleared one.
TEST(WmlDecks, TheRulesDeckSavesItsRows)
{
    cgi_area area;
    area.ini("pophost pop.x.example\nwml true\nauto_logout_mins 60\ntemplates " + area.tpl + "/wml\n");
    mail_session s(area, "folder 3 Projects\nrule 0 From\tboss\tCopy\tProjects\t\t1\t\n");
    cgi_result config = s.get("cmd=config");
    EXPECT_NE(config.body.find("?cmd=rules&amp;utoken="), std::string::npos) << config.body;
    cgi_result deck = s.get("cmd=rules");
    ASSERT_TRUE(wml_well_formed(area, deck.body)) << deck.body;
    EXPECT_EQ(deck.body.find("selected"), std::string::npos) << deck.body;
    const std::pair<const char*, const char*> starts[] = {
        {"<select name=\"rule_field0\"", "From"},      {"<select name=\"rule_action0\"", "Copy"},
        {"<select name=\"rule_folder0\"", "Projects"}, {"<select name=\"rule_case0\"", "on"},
        {"<input name=\"rule_text0\"", "boss"},        {"<select name=\"rule_field4\"", ""}};
    for (auto& [open, value] : starts) {
        std::vector<std::string> found = tags(deck.body, open);
        ASSERT_EQ(found.size(), 1u) << open << "\n" << deck.body;
        EXPECT_EQ(attr(found[0], "value"), value) << found[0];
    }
    EXPECT_EQ(tags(deck.body, "<postfield name=\"rule_field").size(), 5u) << "one rule and four new rows";

    // the rule kept as it is, a new one in the last row
    cgi_result saved = s.post(wml_submit(deck.body, {{"rule_field4", "Subject"}, {"rule_text4", "report"},
                                                     {"rule_action4", "Move"}, {"rule_folder4", "Projects"}}));
    EXPECT_TRUE(wml_well_formed(area, saved.body)) << saved.body;
    EXPECT_NE(saved.body.find("Rules saved"), std::string::npos) << saved.body;
    std::istringstream dat(read_file(s.dir + "/user.dat"));
    std::string line, rules;
    while (std::getline(dat, line))
        if (line.rfind("rule ", 0) == 0) rules += line + "\n";
    EXPECT_EQ(rules, "rule 0 From\tboss\tCopy\tProjects\t\t1\t\nrule 1 Subject\treport\tMove\tProjects\t\t0\t\n");

    // (No Rule) clears the first
    deck = s.get("cmd=rules");
    saved = s.post(wml_submit(deck.body, {{"rule_field0", ""}}));
    EXPECT_NE(saved.body.find("Rules saved"), std::string::npos) << saved.body;
    EXPECT_EQ(read_file(s.dir + "/user.dat").find("rule 0 From"), std::string::npos);
    EXPECT_NE(read_file(s.dir + "/user.dat").find("rule 0 Subject\treport"), std::string::npos);
}

}  // namespace
