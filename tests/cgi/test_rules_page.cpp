// test_rules_page.cpp - the filter rules page of the built program: what a
// save puts into user.dat, the rows it refuses (and then saves nothing),
// "(No Rule)" clearing a row, and the page's own form
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"

namespace {

// rule_lines - the record's rule lines, in order
std::string rule_lines(const std::string& dat)
{
    // getline drops the line end, so it is put back to let the result compare directly with
    // expected text. A record without rules gives an empty string.
    std::istringstream in(dat);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("rule ", 0) == 0) out += line + "\n";
    return out;
}

// Every test starts from a record with one rule and the folder it names, so both a lost rule and
// an unwanted change show up in user.dat.
class RulesPage : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    // The columns are separated by tabs: field, text, action, folder, forward address, then the
    // case flag, which is 1 when rule_case was sent as "on" and 0 when it was absent.
    const std::string kept = "rule 0 From\tboss\tCopy\tProjects\t\t1\t\n";
    void SetUp() override
    {
        area.ini("pophost pop.x.example\nauto_logout_mins 60\n");
        s = std::make_unique<mail_session>(area, "folder 3 Projects\n" + kept);
    }
    std::string rules() const { return rule_lines(read_file(s->dir + "/user.dat")); }
};

// row - the form fields of one row
std::string row(int n, const char* field, const char* text, const char* action, const char* folder,
                const char* fwd = "")
{
    // The leading "&" lets rows be chained after "saverules=1". Escaping carries tabs and line
    // ends through to the program as data. rule_case is not sent, so a caller that wants it adds
    // it.
    std::string i = std::to_string(n);
    return "&rule_field" + i + "=" + url_escape(field) + "&rule_text" + i + "=" + url_escape(text) +
           "&rule_action" + i + "=" + url_escape(action) + "&rule_folder" + i + "=" + url_escape(folder) +
           "&rule_fwd" + i + "=" + url_escape(fwd);
}

TEST_F(RulesPage, SavedRowsBecomeTheRuleTable)
{
    // Tabs and line ends would break the record's format, so "of\tfer\r\n" is stored as "of fer ",
    // with CR LF becoming one space. The cleared row 1 leaves no gap: form row 2 is saved as rule
    // 1. A folder of "(none)" is stored empty.
    struct {
        const char* what;
        std::string form;
        std::string lines;  // the record's rule lines afterwards
    } const cases[] = {
        {"a move, a forward and a cleared row",
         row(0, "Subject", "of\tfer\r\n", "Move", "Projects") + "&rule_case0=on" +
             row(1, "(No Rule)", "gone", "Delete", "(none)") +
             row(2, "Body", "invoice", "Forward", "(none)", "acct@x.example"),
         "rule 0 Subject\tof fer \tMove\tProjects\t\t1\t\n"
         "rule 1 Body\tinvoice\tForward\t\tacct@x.example\t0\t\n"},
        {"every row cleared", row(0, "(No Rule)", "boss", "Copy", "Projects"), ""},
    };
    for (const auto& c : cases) {
        // The save before this one replaced the rules, so each case writes the starting record
        // again.
        s->record("folder 3 Projects\n" + kept);
        cgi_result r = s->post("saverules=1" + c.form);
        EXPECT_EQ(rules(), c.lines) << c.what;
        EXPECT_NE(r.body.find("role=\"status\">Rules saved"), std::string::npos) << c.what << "\n" << r.body;
    }
}

TEST_F(RulesPage, ARefusedRowSavesNothing)
{
    // Messages count rules from 1 while form fields count from 0, so form row 1 is reported as
    // "Rule 2". In that case row 0 is valid, yet it must not be saved either. Field names are
    // matched by case: "subject" is refused.
    struct {
        std::string form;
        const char* says;
    } const cases[] = {
        {row(0, "Subject", "x", "Move", "Projects") + row(1, "subject", "x", "Copy", "Projects"),
         "Rule 2: a rule cannot test subject"},
        {row(0, "From", "x", "Explode", "(none)"), "Rule 1: there is no action Explode"},
        {row(0, "From", "x", "Move", "(none)"), "Rule 1: choose the folder to move or copy to"},
        {row(0, "From", "x", "Copy", "Nowhere"), "Rule 1: there is no folder Nowhere"},
        {row(0, "From", "x", "Forward", "(none)", "nobody"), "Rule 1: give the address to forward to"},
    };
    // The record is not rewritten between cases, since a refusal has to leave it as it was.
    for (const auto& c : cases) {
        cgi_result r = s->post("saverules=1" + c.form);
        EXPECT_EQ(rules(), kept) << c.says;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << c.says << "\n" << r.body;
    }
    // a link cannot save rules
    s->get("saverules=1" + row(0, "(No Rule)", "", "", ""));
    // Had the GET been obeyed, its "(No Rule)" row would have emptied the table.
    EXPECT_EQ(rules(), kept);
}

TEST_F(RulesPage, ThePageIsAFormOfItsRows)
{
    cgi_result r = s->get("cmd=rules");
    EXPECT_NE(r.body.find("<form method=\"post\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("name=\"saverules\""), std::string::npos);
    // The saved rule fills row 0 and the empty rows follow as 1 to 4, so there must be no row 5.
    EXPECT_NE(r.body.find("name=\"rule_text0\" value=\"boss\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<option selected value=\"Projects\">Projects"), std::string::npos);
    EXPECT_NE(r.body.find("name=\"rule_text4\" value=\"\""), std::string::npos) << "four empty rows";
    EXPECT_EQ(r.body.find("name=\"rule_text5\""), std::string::npos);
    // the settings and help pages lead there
    for (const char* page : {"cmd=config", "cmd=help"})
        EXPECT_NE(s->get(page).body.find("?cmd=rules&amp;utoken="), std::string::npos) << page;
}

}  // namespace
