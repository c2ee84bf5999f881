// test_list_page.cpp - the message list page, the folder page and the
// "do" directive through the built program
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"
#include "tests/support/wml_check.h"

namespace {

// A list page that shows its variables plainly.
const char* const PROBE_LIST =
    "nitems=%%nitems%% pages=%%pages%% page_num=%%page_num%% upto=%%upto%% tunread=%%tunread%%\n"
    "prev=[%%b_list_prev%%] next=[%%b_list_next%%]\n"
    "%%begin_list%%\n"
    "ROW %%list_i%% %%item%% m=%%list_m%% s=%%h_subject%% f=%%h_from_trim%% l=%%h_lines%% b=%%h_bytes%% "
    "p=%%h_popn%% u=%%urgent_mark%%\n"
    "%%end_list%%\n"
    "END\n";

// Fixture for the list tests. It puts PROBE_LIST in place of the marble list template, so tests
// can compare exact values instead of page markup. As area is declared before s, it is destroyed
// after the session that was built on it.
class ListPage : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    void SetUp() override
    {
        area.ini("pophost pop.x.example\nuse_page_size true\n");
        s = std::make_unique<mail_session>(area);
        write_file(area.tpl + "/marble/list.tpl", PROBE_LIST);
    }
    // Writes an index of messages 1 to n for the folder. PagingTable calls it once per case and
    // relies on the new index taking the place of the old one.
    void messages(int n, int folder = 0)
    {
        std::vector<index_row> rows;
        for (int i = 1; i <= n; i++) rows.push_back(index_message(i));
        s->index(folder, rows);
    }
    // The leading line break ties the match to the start of a template row, so ROW inside other
    // text is not counted.
    static int rows_in(const std::string& body) { return count_of(body, "\nROW "); }
    static int count_of(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
};

// The closing &amp;utoken= ends the number, so link_to(1) cannot match a link with upto=11.
std::string link_to(int upto) { return "cmd=list&amp;upto=" + std::to_string(upto) + "&amp;utoken="; }

TEST_F(ListPage, PagingTable)
{
    // upto is the zero-based position of the newest message on a page, and pages hold 10. With 25
    // messages the pages run 24 to 15, 14 to 5 and 4 to 0, so the last has 5 rows; prev adds 10
    // and next takes 10 away. An upto of 100 on 30 messages falls back to 29. A page_size of 0
    // puts everything on one page, and a negative one acts like the default. An empty folder gives
    // upto=-1 and no pages, yet page_num stays 1.
    struct row {
        int messages;
        const char* query;
        const char* expect;  // texts the page must hold
        const char* prev;    // "" when the link must be empty
        const char* next;
        int rows;
    } rows[] = {
        {0, "", "nitems=0 pages=0 page_num=1 upto=-1 tunread=0", "", "", 0},
        {25, "", "nitems=25 pages=3 page_num=1 upto=24", "", "upto=14&", 10},
        {25, "&upto=14", "pages=3 page_num=2 upto=14", "upto=24&", "upto=4&", 10},
        {25, "&upto=4", "page_num=3 upto=4", "upto=14&", "", 5},
        {25, "&page_size=0", "pages=1 page_num=1", "", "", 25},
        {30, "&upto=100", "nitems=30 pages=3 page_num=1 upto=29", "", "upto=19&", 10},
        {25, "&page_size=-3", "pages=3 page_num=1", "", "upto=14&", 10},
    };
    for (const row& r : rows) {
        messages(r.messages);
        cgi_result out = s->get(std::string("cmd=list") + r.query);
        SCOPED_TRACE(std::string(r.query) + " on " + std::to_string(r.messages));
        EXPECT_NE(out.body.find(r.expect), std::string::npos) << out.body;
        // Both link texts are cut out between the bracket and the next closing one; 6 is the
        // length of "prev=[" and of "next=[".
        size_t p = out.body.find("prev=["), n = out.body.find("next=[");
        std::string prev = out.body.substr(p + 6, out.body.find(']', p) - p - 6);
        std::string next = out.body.substr(n + 6, out.body.find(']', n) - n - 6);
        // An empty string in the table demands an empty link, not just a missing number. The else
        // binds to this if because the EXPECT macros guard against a dangling else.
        if (*r.prev) EXPECT_NE(prev.find(r.prev), std::string::npos) << prev;
        else EXPECT_EQ(prev, "");
        if (*r.next) EXPECT_NE(next.find(r.next), std::string::npos) << next;
        else EXPECT_EQ(next, "");
        EXPECT_EQ(rows_in(out.body), r.rows) << out.body;
    }
}

TEST_F(ListPage, NewestFirstAndTheLinksNameTheFolder)
{
    messages(12);
    // Position 11 is message 12, which takes row 1; row 10 is then message 3, and the next page
    // starts at position 1.
    cgi_result out = s->get("cmd=list&upto=11");
    EXPECT_NE(out.body.find("ROW 1 12 m=1 s=Message 12"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("ROW 10 3 m=10"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find(link_to(1)), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("&amp;fld=0]"), std::string::npos) << out.body;
}

TEST_F(ListPage, WholeFolderWithoutUsePageSize)
{
    // This replaces the fixture's ini text, dropping use_page_size. The upto=4 in the request
    // would leave 5 rows under paging, so 25 rows show that it is ignored.
    area.ini("pophost pop.x.example\n");
    messages(25);
    EXPECT_EQ(rows_in(s->get("cmd=list&upto=4").body), 25);
}

TEST_F(ListPage, ValuesFromMessagesShowAsText)
{
    // Lines and bytes normally hold numbers, but they too come from the index as text and must be
    // escaped like the subject and sender.
    index_row r = index_message(1);
    r["subject:"] = "<script>alert(1)</script>";
    r["from:"] = "\"<script>x</script>\" <evil@x.example>";
    r["lines:"] = "<script>l</script>";
    r["bytes:"] = "<script>b</script>";
    s->index(0, {r});
    cgi_result out = s->get("cmd=list");
    // This search covers the whole page and works because PROBE_LIST has no script tag of its own.
    // The checks after it make sure the values were escaped and not simply dropped.
    EXPECT_EQ(out.body.find("<script>"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("s=&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << out.body;
    // The sender is shown as its display name, without the quotes and the address.
    EXPECT_NE(out.body.find("f=&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("l=&lt;script&gt;l&lt;/script&gt;"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("b=&lt;script&gt;b&lt;/script&gt;"), std::string::npos) << out.body;
}

TEST_F(ListPage, DistributedPageEscapesToo)
{
    // A second area is needed because SetUp has already overwritten the list template in the
    // fixture's own.
    cgi_area plain;
    plain.ini("pophost pop.x.example\n");
    mail_session m(plain);
    index_row r = index_message(1);
    r["subject:"] = "<script>alert(1)</script>";
    r["from:"] = "<script>x</script>";
    m.index(0, {r});
    cgi_result out = m.get("cmd=list");
    EXPECT_NE(out.body.find("class=\"messages\""), std::string::npos) << out.body;
    EXPECT_EQ(out.body.find("<script>"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("name=\"sel_1\""), std::string::npos) << out.body;
}

TEST_F(ListPage, NegatedMatchLine)
{
    area.ini("pophost pop.x.example\nuse_page_size true\nmatch subject \"!urgent\" urgent_mark calm\n");
    // Each row's value is its own; an empty subject is an empty text,
    // which holds no "urgent" (shown last, after the urgent row).
    index_row e = index_message(3), a = index_message(1), b = index_message(2);
    // Rows are shown from the end of the index, so the order is b, a, e. The row without a mark
    // stands between two marked ones, which would reveal a mark carried over from b to a, or a
    // subject carried over from a to e.
    a["subject:"] = "an urgent matter";
    b["subject:"] = "nothing much";
    e["subject:"] = "";
    s->index(0, {e, a, b});
    cgi_result out = s->get("cmd=list");
    EXPECT_NE(out.body.find("s=nothing much f=Bob l=10 b=1002 p=0 u=calm"), std::string::npos) << out.body;
    // The line break right after u= proves that the mark is empty here.
    EXPECT_NE(out.body.find("s=an urgent matter f=Bob l=10 b=1001 p=0 u=\n"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find(" b=1003 p=0 u=calm\n"), std::string::npos) << out.body;
}

TEST_F(ListPage, PophostNumberOnlyForItsOwnEntry)
{
    index_row a = index_message(1), b = index_message(2);
    // No pophost line in the ini text names this host, so its row gets an empty number instead of
    // falling back to 0. The blank after p= in the first check proves it is empty.
    b["_pophost"] = "other.x.example";
    s->index(0, {a, b});
    cgi_result out = s->get("cmd=list");
    EXPECT_NE(out.body.find("ROW 1 2 m=1 s=Message 2 f=Bob l=10 b=1002 p= "), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("ROW 2 1 m=2 s=Message 1 f=Bob l=10 b=1001 p=0 "), std::string::npos) << out.body;
}

TEST_F(ListPage, LimitListStopsAtTheBudget)
{
    area.ini("pophost pop.x.example\nlimit_list true\n");
    // Without use_page_size all 200 rows would be listed, so it must be the budget that cuts the
    // list short. The lower bound of 5 rules out a list that stops almost at once.
    messages(200);
    s->record("body_limit 3000\n");
    cgi_result out = s->get("cmd=list");
    int rows = rows_in(out.body);
    EXPECT_GT(rows, 5);
    EXPECT_LT(rows, 200);
    // the last row began before the budget was reached
    EXPECT_LT(out.out.rfind("\nROW "), 3000u) << rows;
    // A limit of 0 means no limit, so the full list comes back.
    s->record("body_limit 0\n");
    EXPECT_EQ(rows_in(s->get("cmd=list").body), 200);
}

TEST_F(ListPage, SortWrittenBackUnlessReadOnly)
{
    messages(3);
    s->record("sort_on bytes:\n");
    std::string before = read_file(s->folder_dir(0) + "/index.dat");
    // The read-only request has to come first: the plain request below rewrites the index, after
    // which there would be nothing left to compare with.
    s->get("cmd=list&read_only=1");
    EXPECT_EQ(read_file(s->folder_dir(0) + "/index.dat"), before);
    cgi_result out = s->get("cmd=list");
    // The messages have 1001, 1002 and 1003 bytes. Sorted by size, the index keeps the smallest at
    // its end, and since rows are shown from the end, message 1 comes first.
    EXPECT_NE(out.body.find("ROW 1 1 "), std::string::npos) << out.body;  // largest last
    EXPECT_NE(read_file(s->folder_dir(0) + "/index.dat"), before);
    // With position 0, rfind tests only the start of the file: message 1 must no longer be its
    // first entry.
    EXPECT_EQ(read_file(s->folder_dir(0) + "/index.dat").rfind("1\t", 0), std::string::npos);
}

TEST_F(ListPage, AnotherFolder)
{
    // The record has folder 0 as the current one, so finding 2 messages shows that fld in the
    // request takes precedence.
    s->record("folder 3 Work\nfld 0\n");
    messages(2, 3);
    cgi_result out = s->get("cmd=list&fld=3");
    EXPECT_NE(out.body.find("nitems=2"), std::string::npos) << out.body;
    // No folder 7 is recorded. The answer must not be a list page at all, not even an empty one,
    // hence the search for the bare nitems= text.
    cgi_result bad = s->get("cmd=list&fld=7");
    EXPECT_EQ(bad.body.find("nitems="), std::string::npos) << bad.body;
}

TEST_F(ListPage, FolderControlsOnlyFromFolderThree)
{
    cgi_area plain;
    plain.ini("pophost pop.x.example\n");
    mail_session m(plain, "folder 3 Work\nfolder 4 <b>Old</b>\n");
    // The template puts each control in brackets, so a control that is left out shows as [] and
    // can be matched exactly.
    write_file(plain.tpl + "/marble/folders.tpl",
               "%%begin_flist%%F%%f_id%% [%%f_name%%] msgs=%%f_msgs%% size=%%f_size%% "
               "del=[%%f_delete%%] ren=[%%f_rename%%] name=[%%f_newname%%]\n%%end_flist%%"
               "T %%f_tmsgs%% %%f_tsize%%\n");
    std::vector<index_row> rows;
    for (int i = 1; i <= 3; i++) rows.push_back(index_message(i));
    rows[0]["bytes:"] = "1500";
    rows[1]["bytes:"] = "600";
    m.index(0, {rows[0], rows[1]});
    m.index(3, {rows[2]});
    // Called for its effect, not its result; folder 4 gets no index and so adds nothing to the
    // totals.
    m.folder_dir(4);
    cgi_result out = m.post("fld_manage=1");
    for (const char* f : {"F0 ", "F1 ", "F2 "}) {
        size_t at = out.body.find(f);
        // ASSERT, not EXPECT, because substr would throw if the folder's line were not found.
        ASSERT_NE(at, std::string::npos) << out.body;
        std::string line = out.body.substr(at, out.body.find('\n', at) - at);
        EXPECT_NE(line.find("del=[] ren=[] name=[]"), std::string::npos) << line;
    }
    // 1500 and 600 bytes are added before the division: 2100 / 1024 gives 2 when rounded down,
    // while rounding each message down first would give 1.
    EXPECT_NE(out.body.find("F0 [New Mail] msgs=2 size=2 "), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("F3 [Work] msgs=1"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("dstfld=3&amp;\"> Delete</a>] ren=[<input type=\"submit\" name=\"fld_rename3\""),
              std::string::npos)
        << out.body;
    // The folder name appears both as text and as the value of the rename field, and must be
    // escaped in each place.
    EXPECT_NE(out.body.find("F4 [&lt;b&gt;Old&lt;/b&gt;]"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("value=\"&lt;b&gt;Old&lt;/b&gt;\""), std::string::npos) << out.body;
    // The total adds up the rounded folder sizes: 2 for folder 0 and 0 for the 1003 bytes of
    // folder 3. Dividing the sum of 3103 bytes would give 3.
    EXPECT_NE(out.body.find("T 3 2"), std::string::npos) << out.body;
}

TEST_F(ListPage, FolderPageCountsTheDiskUseAgain)
{
    // The recorded figure is far off on purpose, so the expected 51 can only come from a new
    // count, which the page request must also write back to the record.
    s->record("folder 3 Work\ndiskuse 999999\n");
    s->index(0, {index_message(1), index_message(2)});
    s->index(3, {index_message(3)});
    cgi_result out = s->post("fld_manage=1");
    // Three message files of 17 bytes each, whatever the record said.
    std::string rec = read_file(s->dir + "/user.dat");
    EXPECT_NE(rec.find("\ndiskuse 51\n"), std::string::npos) << rec << out.body;
}

TEST_F(ListPage, DistributedFolderPage)
{
    cgi_area plain;
    plain.ini("pophost pop.x.example\n");
    mail_session m(plain, "folder 3 Work\n");
    m.index(0, {index_message(1)});
    cgi_result out = m.post("fld_manage=1");
    EXPECT_NE(out.body.find("<h1>Folders</h1>"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("name=\"f_name3\""), std::string::npos) << out.body;
    // Folder 2 is built in, so even the distributed page offers no name field for it; folder 3 is
    // the first that can be renamed.
    EXPECT_EQ(out.body.find("name=\"f_name2\""), std::string::npos) << out.body;
}

// The "do" directive, through a page the request names.
class DoDirective : public ListPage {
protected:
    // Rewrites the dotest template on each call and requests it by name. The angle brackets around
    // the directive mark where its output begins and ends, so even empty output can be checked.
    // The query is appended as it stands and must start with an ampersand.
    cgi_result page(const std::string& line, const std::string& query = "")
    {
        write_file(area.tpl + "/marble/dotest.tpl", "<" + line + ">\n");
        return s->get("cmd=list&page=dotest" + query);
    }
};

TEST_F(DoDirective, AValueWithBlanksStaysOneArgument)
{
    // printf repeats its format for each argument, so every argument gets a bracketed line of its
    // own. The product value contains a blank; had it been split there, Pelmora and 2.8a would
    // appear on separate lines.
    cgi_result out = page("%%do(/usr/bin/printf [%s]\\n %%product%% x)%%");
    EXPECT_NE(out.body.find("<[Pelmora 2.8a]\n[x]\n>"), std::string::npos) << out.body;
}

TEST_F(DoDirective, RequestValuesCannotChangeTheProgram)
{
    write_file(area.dir + "/evil.sh", "#!/bin/sh\necho EVIL\n");
    // set_prog tries to supply prog from the request. The script prints its word in capitals, so
    // the path evil.sh showing up in the page would not be mistaken for its output.
    cgi_result out = page("%%do(%%prog%% ok)%%", "&set_prog=" + area.dir + "/evil.sh");
    EXPECT_EQ(out.body.find("EVIL"), std::string::npos) << out.body;
    // The same holds for arguments: a value set by the request does not reach the program's output
    // either.
    cgi_result arg = page("%%do(/bin/echo %%who%%)%%", "&set_who=x%20y");
    EXPECT_EQ(arg.body.find("x y"), std::string::npos) << arg.body;
}

TEST_F(DoDirective, AMissingProgramGivesTheSpawnLine)
{
    cgi_result out = page("%%do(/no/such/program a)%%");
    // A failed start is not fatal to the page; the error line stands where the output would have
    // been.
    EXPECT_NE(out.body.find("-ERR Spawn error on exec /no/such/program"), std::string::npos) << out.body;
}

TEST_F(DoDirective, ASilentProgramGivesNothingAfterTheWait)
{
    // The program prints nothing and outlasts the wait, so the page is completed with empty
    // output. The log line tells this apart from a program that simply ended in silence.
    cgi_result out = page("%%do(/bin/sleep 30)%%");
    EXPECT_NE(out.body.find("<>"), std::string::npos) << out.body;
    EXPECT_NE(read_file(area.dir + "/fendra.log").find("Timeout waiting for output from ||do(/bin/sleep 30)||"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(ListPageWml, FiveRowsAWellFormedDeck)
{
    cgi_area area;
    area.ini("pophost pop.x.example\nuse_page_size true\nwml true\ntemplates " + area.tpl + "/wml\n");
    mail_session s(area);
    std::vector<index_row> rows;
    for (int i = 1; i <= 7; i++) rows.push_back(index_message(i));
    // Message 7 is the newest and therefore on the first page. Its subject includes a dollar sign,
    // which starts a variable in WML and must be written as a character reference.
    rows[6]["subject:"] = "a & b <c> $d";
    s.index(0, rows);
    cgi_result out = s.get("cmd=list");
    EXPECT_NE(out.header.find("text/vnd.wap.wml"), std::string::npos) << out.header;
    int links = 0;
    // The ampersand after item keeps other commands that merely begin with item out of the count.
    for (size_t at = out.body.find("cmd=item&amp;"); at != std::string::npos; at = out.body.find("cmd=item&amp;", at + 1))
        links++;
    // A deck holds 5 messages, so 7 messages make the two pages checked below.
    EXPECT_EQ(links, 5) << out.body;
    EXPECT_NE(out.body.find("a &amp; b &lt;c&gt; &#36;"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("Page 1/2"), std::string::npos) << out.body;
    EXPECT_TRUE(wml_well_formed(area, out.body)) << out.body;
}

}  // namespace

// A check for new mail that comes too soon after the last one says so.
TEST(ListPageCheck, TooSoonSaysWhenMailIsFetched)
{
    cgi_area area;
    area.ini("pophost pop.x.example\nfetch_min 200\n");
    mail_session s(area);
    // The last fetch lies 40 seconds back, well inside the 200 seconds that must pass between
    // fetches.
    s.record("fetch_last " + std::to_string((long)std::time(nullptr) - 40) + "\n");
    cgi_result r = s.get("cmd=checknew");
    std::smatch m;
    // ASSERT stops the test if nothing matched, since stoi would throw on the empty group below.
    ASSERT_TRUE(std::regex_search(r.body, m, std::regex("Checked (\\d+) s ago; new mail is fetched at most every 200 s")))
        << r.body;
    // The age is at least 40 by the time the program runs; the bound leaves 5 seconds for a slow
    // start.
    EXPECT_LE(std::stoi(m[1]), 45);
}
