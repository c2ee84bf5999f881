// test_change_gate.cpp - every command of the dispatch tables, read from the
// registry, asked for as a page of another site would ask (the browser
// sends the session's cookie along) and as the session's own pages do
//
// A user who keeps something of every kind (settings, books, a recent
// list, folders with mail, rules, screening settings, spell words,
// children, keys) is asked every command by GET and by POST with the
// cookie alone, and by a POST whose empty form token leaves its URL's
// token to stand in: nothing the user keeps may change. With the page's
// own token, the changing commands change what the table below says, and
// a command declared showing writes nothing. A command added to the tables
// later is walked without any change here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/dispatch.h"
#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"

namespace fs = std::filesystem;

namespace {

using snapshot = std::map<std::string, std::string>;

// The session's own time fields: every request of a live session may
// write them (its last request, whether it showed the compose page).
const std::set<std::string> session_times = {"log_time", "sw", "checksum"};

// comparable - a kept file as the walk compares it: an index without its
// order, the user record without the session's own time fields
std::string comparable(const std::string& rel, const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (rel.ends_with("user.dat") && session_times.count(line.substr(0, line.find(' ')))) continue;
        lines.push_back(line);
    }
    if (rel.ends_with("index.dat")) std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// snap - every file under the user directory, by its relative path
snapshot snap(const std::string& dir)
{
    snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        s[rel] = e.is_directory() ? "(dir)" : comparable(rel, read_file(e.path().string()));
    }
    return s;
}

// differences - the paths whose content differs, or that came or went
std::vector<std::string> differences(const snapshot& a, const snapshot& b)
{
    std::vector<std::string> out;
    for (const auto& [p, t] : a)
        if (!b.count(p) || b.at(p) != t) out.push_back(p);
    for (const auto& [p, t] : b)
        if (!a.count(p)) out.push_back(p);
    return out;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

// shown - the changed paths with their text before and after, for the failure message
std::string shown(const snapshot& a, const snapshot& b, const std::vector<std::string>& paths)
{
    std::string out;
    for (const std::string& p : paths) {
        out += "--- " + p + " before:\n" + (a.count(p) ? a.at(p) : "(none)\n");
        out += "+++ after:\n" + (b.count(p) ? b.at(p) : "(none)\n");
    }
    return out;
}

// Values every command is asked with, so that a command that acts has
// something to act on: message 1 of the inbox, folders 3 and 4, the book
// "friends", the child, the first key.
const std::string PARAMS =
    "fld=0&item=1&sel_1=on&sel_2=on&dstfld=4&newname=Walked&f_name3=Walked&h_from=Zed+%3Czed%40x.example%3E&abook_edit=friends&abook=Zed+%3Czed%40x.example%3E"
    "&toedit=zed%40x.example&gaddr_books=&spelledit=walked&spell_value=walked&k_friends=zed%40x.example"
    "&k_report_days=9&real_name=Walker&sig=walked&refresh=120&cmd_keyuid_1=0x0badc0de&child_edit=kid%40pop.x.example"
    "&pop_name=pop.x.example&pop_user=ann&old_pass=pw&new_pass1=n1&new_pass2=n1&to=zed%40x.example&subject=s"
    "&message=m&fwd_list=1%2C&v_font=on&n=1&key_email=a%40x.example&key_name=A";

struct ask {
    std::string query, body;
};

// trigger - how a page asks for the command
std::string trigger(const dispatch_command& c)
{
    switch (c.way) {
    case WAY_GET_WORD:
    case WAY_POST_WORD: return "cmd=" + c.name;
    case WAY_POST_PRESSED: return c.name + "=1";
    case WAY_POST_PREFIX: return c.name + "3=Walked";
    case WAY_POST_NUMBERED: return c.name + "1=1";
    }
    return {};
}

// What a request with the page's own token changes, per command of the
// tables that changes things; "" where this fixture gives it nothing to
// act on (no mail server, no key engine, no child's record).
const std::map<std::string, std::string> effects = {
    {"fld_delete", "user.dat"},          {"addfrom", "user.dat"},        {"addfroma", "friends.abk"},
    {"delitem", "0/index.dat"},          {"delitemn", "0/index.dat"},    {"rebuild_indexes", "0/index.dat"},
    {"saveconfig", "user.dat"},          {"delsel", "0/index.dat"},      {"rejsel", "user.dat"},
    {"dfltkconf", "kuser.dat"},          {"savekconf", "kuser.dat"},     {"empty", "1/index.dat"},
    {"fld_create", "user.dat"},          {"fld_rename", "user.dat"},     {"movesel", "0/index.dat"},
    {"moveto", "0/index.dat"},           {"moveton", "0/index.dat"},     {"copysel", "4/index.dat"},
    {"setview", "user.dat"},             {"spell_save", "words.usr"},    {"spell_add", "words.usr"},
    {"pick_set", "friends.abk"},         {"del_abook", "friends.abk"},   {"item_del_", "0/index.dat"},
    {"logout", "user.dat"},              {"reject", "0/index.dat"},      {"child_save", "user.dat"},
    {"child_load", "user.dat"},          {"child_release", "user.dat"},
};

class ChangeGate : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    snapshot kept;  // the files as the walk starts from them, whole
    std::map<std::string, std::string> raw;

    void SetUp() override
    {
        area.ini("pophost pop.x.example\nno_trash false\nsmtphost 127.0.0.1\nsmtp_port 1\n");
        s = std::make_unique<mail_session>(
            area, "folder 3 Saved\nfolder 4 Other\nv_inline 1\nreal_name Ann Example\nsig Regards\nrefresh 300\nv_font 1\n"
                  "addr_books main,friends,\nadd_book friends\nfrom carol@x.example\nfrom dave@x.example\n"
                  "rule 0 From\tbob\tMove\t3\t\t0\t\naf: friend@x.example\nrf: spam@x.example\n"
                  "ch: kid@pop.x.example\nuvar1 kept\nuaddress ann@home.example\ndflt_key 0x0badc0de\n");
        std::vector<index_row> inbox, trash, saved;
        for (int n : {1, 2, 3}) inbox.push_back(read_message(n));
        trash.push_back(read_message(20));
        for (int n : {30, 31}) saved.push_back(read_message(n));
        s->index(0, inbox);
        s->index(1, trash);
        s->index(2, {});
        s->index(3, saved);
        s->index(4, {});
        write_file(s->dir + "/0/m_1.dat", "From: Bob <bob@x.example>\nTo: ann@x.example\nSubject: Message 1\n\nbody\n");
        write_file(s->dir + "/main.abk", "Bob <bob@x.example>\n");
        write_file(s->dir + "/friends.abk", "Carol <carol@x.example>\n");
        write_file(s->dir + "/words.usr", "fendra\nmarble\n");
        write_file(s->dir + "/ring.txt", "0x0badc0de\nAnn Example <ann@x.example>\n");
        fs::create_directories(s->dir + "/held");
        write_file(s->dir + "/held/index.dat", "");
        // the screening settings as the program writes them, and the
        // record in the writer's own form
        s->get("cmd=kconf");
        s->post("savekconf=1&k_friends=friend%40x.example");
        s->post("list=1&uvar1=kept");
        s->post("fld_manage=1");  // the folder page counts the disk use
        ASSERT_TRUE(file_exists(s->dir + "/kuser.dat"));
        for (const auto& e : fs::recursive_directory_iterator(s->dir))
            if (!e.is_directory()) raw[e.path().string()] = read_file(e.path().string());
        kept = snap(s->dir);
    }
    // read_message - a message of the fixture, already read (opening it
    // marks nothing)
    static index_row read_message(int n)
    {
        index_row r = index_message(n);
        r["_flags"] = "read,";
        r["_remote"] = "0";
        return r;
    }
    // restore - the files as the walk starts from them
    void restore()
    {
        fs::remove_all(s->dir);
        for (const auto& [path, text] : raw) {
            fs::create_directories(fs::path(path).parent_path());
            write_file(path, text);
        }
    }
    env_map cookie() const { return {{"HTTP_COOKIE", "utok=" + s->token()}}; }
    // cookie_walk - every command, as a page of another site asks for it
    void cookie_walk(const std::function<cgi_result(const dispatch_command&)>& send)
    {
        for (const dispatch_command& c : dispatch_commands()) {
            cgi_result out = send(c);
            snapshot now = snap(s->dir);
            std::vector<std::string> changed = differences(kept, now);
            EXPECT_TRUE(changed.empty()) << c.name << " (" << c.handler << ") changed " << joined(changed) << "\n"
                                         << shown(kept, now, changed);
            if (!changed.empty()) restore();
        }
    }
};

// The cookie alone is a session: showing pages work with it.
TEST_F(ChangeGate, TheCookieAloneHoldsTheSession)
{
    EXPECT_EQ(cgi_get(area, "cmd=check", cookie()).body.rfind("+OK", 0), 0u);
}

TEST_F(ChangeGate, NoCommandChangesAnythingByALinkOfAnotherSite)
{
    cookie_walk([&](const dispatch_command& c) { return cgi_get(area, trigger(c) + "&" + PARAMS, cookie()); });
}

TEST_F(ChangeGate, NoCommandChangesAnythingByAFormOfAnotherSite)
{
    cookie_walk([&](const dispatch_command& c) {
        // a word of the GET chain comes by a POST whose URL names it
        if (c.way == WAY_GET_WORD) return cgi_post(area, PARAMS, cookie(), trigger(c));
        return cgi_post(area, trigger(c) + "&" + PARAMS, cookie());
    });
}

// An empty form token once let the URL's token through the old check and
// the cookie decide the session.
TEST_F(ChangeGate, AnEmptyFormTokenIsNoToken)
{
    std::string url_token = "utoken=" + url_escape(s->token());
    cookie_walk([&](const dispatch_command& c) {
        if (c.way == WAY_GET_WORD) return cgi_post(area, "utoken=&" + PARAMS, cookie(), url_token);
        return cgi_post(area, "utoken=&" + trigger(c) + "&" + PARAMS, cookie(), url_token);
    });
}

// With the page's own token the changing commands act and the showing
// ones still write nothing.
TEST_F(ChangeGate, WithThePageTokenChangingCommandsChangeAndShowingOnesDoNot)
{
    for (const dispatch_command& c : dispatch_commands()) {
        cgi_result out = c.way == WAY_GET_WORD ? s->get(trigger(c) + "&" + PARAMS) : s->post(trigger(c) + "&" + PARAMS);
        snapshot now = snap(s->dir);
        std::vector<std::string> changed = differences(kept, now);
        SCOPED_TRACE(c.name + " (" + c.handler + ")");
        if (c.kind != CMD_CHANGES) {
            EXPECT_TRUE(changed.empty()) << "declared showing, changed " << joined(changed) << "\n"
                                         << shown(kept, now, changed);
        } else if (auto e = effects.find(c.name); e != effects.end() && !e->second.empty()) {
            EXPECT_NE(std::find(changed.begin(), changed.end(), e->second), changed.end())
                << "changed " << joined(changed) << "\n" << out.body.substr(out.body.find("<main"), 600);
        }
        if (!changed.empty()) restore();
    }
}

// Every command the table expects an effect of is declared changing.
TEST_F(ChangeGate, EveryCommandWithAnEffectIsDeclaredChanging)
{
    for (const auto& [name, path] : effects) {
        bool found = false;
        for (const dispatch_command& c : dispatch_commands())
            if (c.name == name) {
                found = true;
                EXPECT_EQ(c.kind, CMD_CHANGES) << name << " by way " << c.way;
            }
        EXPECT_TRUE(found) << name;
    }
}

// A form that stores the user variables stores them only with its token.
TEST_F(ChangeGate, UserVariablesOnlyWithThePageToken)
{
    const std::string body = "list=1&uvar1=walked&uaddress=walk%40x.example";
    cgi_post(area, body, cookie());
    EXPECT_TRUE(differences(kept, snap(s->dir)).empty());
    s->post(body);
    std::string rec = read_file(s->dir + "/user.dat");
    EXPECT_NE(rec.find("uvar1 walked"), std::string::npos) << rec;
    EXPECT_NE(rec.find("uaddress walk@x.example"), std::string::npos) << rec;
}

}  // namespace
