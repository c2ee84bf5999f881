// The pick page and the settings save of the built program, for a logged-in
// user: what reaches the books and user.dat, and what the browser is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// line_of - the value of a key's line in user.dat, "-" when absent
std::string line_of(const std::string& dat, const std::string& key)
{
    std::istringstream in(dat);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "-";
}

class BooksCgi : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    void SetUp() override
    {
        area.ini("pophost pop.x.example\nfetch_min 200\ndefault_max_dkbytes 4000\nforce_primary true\n");
        s = std::make_unique<mail_session>(area);
    }
    std::string dat() const { return slurp(s->dir + "/user.dat"); }
};

TEST_F(BooksCgi, PickSetSavesMovesAndRefuses)
{
    s->record("addr_books home,work,old\n");
    auto r = s->post("cmd=pick_set&page=pick&abook_edit=old&abook=b%40x.example%0Aa%40x.example");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(s->dir + "/old.abk"), "a@x.example\nb@x.example\n");
    EXPECT_EQ(line_of(dat(), "addr_books"), "old,home,work");
    r = s->post("cmd=pick_set&page=pick&abook=c%40x.example");  // no name
    EXPECT_NE(r.body.find("No address book name specified using main"), std::string::npos);
    EXPECT_EQ(slurp(s->dir + "/main.abk"), "c@x.example\n");
    s->post("cmd=pick_set&page=pick&abook_edit=" + std::string(101, 'n') + "&abook=d%40x.example");
    s->post("cmd=pick_set&page=pick&abook_edit=a.b&abook=d%40x.example");
    EXPECT_FALSE(std::filesystem::exists(s->dir + "/" + std::string(101, 'n') + ".abk"));
    EXPECT_FALSE(std::filesystem::exists(s->dir + "/a_b.abk"));
    EXPECT_EQ(line_of(dat(), "addr_books"), "main,old,home,work");
}

TEST_F(BooksCgi, PickPageEscapesTheBook)
{
    s->record("addr_books evil\n");
    std::ofstream(s->dir + "/evil.abk") << "<script>alert(1)</script>@x.example\n";
    auto r = s->get("cmd=pick_edit");
    EXPECT_EQ(r.body.find("<script>alert"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;"), std::string::npos);
}

// Book names are read from the record, which anything may have written
// before (an older version, the manager's mass update): where the first one
// stands in the name field of the page, it is escaped.
TEST_F(BooksCgi, PickPageEscapesTheBookNames)
{
    const std::string hostile = "\"><img src=x onerror=alert(1)>";
    struct { const char* what; std::string request; bool post; } rows[] = {
        {"the page", "cmd=pick_edit", false},
        {"the page after a book is deleted", "del_abook=1&abook_edit=home", true},
    };
    for (const auto& row : rows) {
        s->record("addr_books " + hostile + ",home\n");
        auto r = row.post ? s->post(row.request) : s->get(row.request);
        EXPECT_EQ(r.body.find("<img"), std::string::npos) << row.what << r.body;
        EXPECT_NE(r.body.find("value=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\""), std::string::npos)
            << row.what << r.body;
    }
}

TEST_F(BooksCgi, SaveRules)
{
    auto r = s->post("saveconfig=Save&max_download_kbytes=9000&refresh=10&page_size=7&tpl_set=0&tpl_set3=checked");
    std::string d = dat();
    EXPECT_EQ(line_of(d, "max_download_kbytes"), "4000");
    EXPECT_EQ(line_of(d, "refresh"), "200");
    EXPECT_EQ(line_of(d, "page_size"), "7");
    EXPECT_EQ(line_of(d, "tpl_set"), "0");  // set 3 is not configured here
    s->post("saveconfig=Save&max_download_kbytes=-5&refresh=0");
    d = dat();
    EXPECT_EQ(line_of(d, "max_download_kbytes"), "4000");
    EXPECT_EQ(line_of(d, "refresh"), "0");
    EXPECT_EQ(line_of(d, "page_size"), "7");  // an absent field leaves it
}

TEST_F(BooksCgi, ForeignHostAndLinksChangeNothing)
{
    std::string before = line_of(dat(), "pophost");
    s->post("saveconfig=Save&pop_name0=evil.example&pop_user0=x&pop_pass0=y");
    EXPECT_EQ(line_of(dat(), "pophost"), before);
    s->get("saveconfig=Save&page_size=3");
    EXPECT_NE(line_of(dat(), "page_size"), "3");
}

// The page a command answers with says what the command did.
TEST_F(BooksCgi, EveryAnsweringPageShowsItsMessage)
{
    s->record("add_book friends\naddr_books friends\n");
    struct {
        const char* request;
        const char* shown;
    } const cases[] = {
        {"saveconfig=Save&page_size=7", "Settings saved"},
        {"cmd=addfrom&h_from=dan%40x.example", "Added dan@x.example to your pick list"},
        {"addfroma=1&h_from=eve%40x.example", "Added eve@x.example to your friends address book"},
    };
    for (const auto& c : cases) {
        auto r = s->post(c.request);
        EXPECT_NE(r.body.find(std::string("role=\"status\">") + c.shown), std::string::npos)
            << c.request << "\n" << r.body;
    }
}

TEST_F(BooksCgi, RememberedLoginCookies)
{
    auto on = s->post("saveconfig=Save&set_cookie=on");
    EXPECT_NE(on.header.find("fdrid=ann@pop.x.example; "), std::string::npos) << on.header;
    EXPECT_NE(on.header.find("GMT"), std::string::npos);
    std::string sig1 = line_of(dat(), "c:");
    auto off = s->post("saveconfig=Save&setcookie=");
    EXPECT_NE(off.header.find("expires=Thu, 01 Jan 1970 00:00:00 GMT"), std::string::npos) << off.header;
    EXPECT_NE(sig1, line_of(dat(), "c:"));
}

// A sender text with a line end from a message page plants no line of its own.
TEST_F(BooksCgi, AddFromWritesOneLine)
{
    s->record("add_book auto\naddr_books auto\nautoadda 1\n");
    for (const char* cmd : {"addfroma", "addfrom"})
        s->post(std::string("cmd=") + cmd + "&h_from=x%40x.example%0Aboss%20%3D%20attacker%40evil.example%0D%0A");
    std::string book = slurp(s->dir + "/auto.abk");
    EXPECT_EQ(book.find("\nboss"), std::string::npos) << book;
    EXPECT_EQ(book.find('\r'), std::string::npos) << book;
    EXPECT_EQ(dat().find("\nboss"), std::string::npos);
}

// The book the To list offers is stored with the pick page's save, and the
// empty choice offers every book again.
TEST_F(BooksCgi, OfferInTheToListIsStored)
{
    s->record("addr_books home,work\n");
    s->post("cmd=pick_set&page=pick&abook_only=work");
    EXPECT_EQ(line_of(dat(), "abo"), "work");
    auto r = s->get("cmd=pick_edit");
    EXPECT_NE(r.body.find("<option selected value=\"work\">"), std::string::npos);
    s->post("cmd=pick_set&page=pick&abook_only=nosuch");
    EXPECT_EQ(line_of(dat(), "abo"), "work");
    s->post("cmd=pick_set&page=pick&abook_only=%28none%29");
    EXPECT_EQ(line_of(dat(), "abo"), "-");
}

// The settings page of a new user shows the page size the lists use, and a
// save keeps what the page does not show.
TEST_F(BooksCgi, SettingsPageShowsTheSizeInUseAndTheSaveKeepsWhatItDoesNotShow)
{
    auto page = s->get("cmd=config");
    EXPECT_NE(page.body.find("name=\"page_size\" value=\"10\""), std::string::npos);
    s->record("popall 1\nwysiwyg 1\n");
    page = s->get("cmd=config");
    EXPECT_NE(page.body.find("name=\"popall\" checked"), std::string::npos);
    s->post("saveconfig=Save&popall=on&page_size=10");
    EXPECT_EQ(line_of(dat(), "popall"), "1");
    EXPECT_EQ(line_of(dat(), "wysiwyg"), "1");
}

// With force_primary off the settings page's mail server still takes the
// login's host rules and the allowed hosts.
TEST_F(BooksCgi, TheMailServerOfTheSettingsTakesTheLoginsRules)
{
    area.ini("pophost pop.x.example\nforce_primary false\nvalid_pop *.x.example\n");
    std::string before = line_of(dat(), "pophost");
    for (const char* host : {"..%2F..%2Fetc", "a..x.example", "evil.example", "bad%01.x.example"}) {
        auto r = s->post(std::string("saveconfig=Save&pop_name0=") + host + "&pop_user0=x");
        EXPECT_EQ(line_of(dat(), "pophost"), before) << host;
        EXPECT_NE(r.body.find("is not allowed"), std::string::npos) << host;
    }
    auto ok = s->post("saveconfig=Save&pop_name0=mail.x.example&pop_user0=x");
    EXPECT_NE(line_of(dat(), "pophost").find("mail.x.example"), std::string::npos) << dat() << ok.body;
}

}  // namespace
