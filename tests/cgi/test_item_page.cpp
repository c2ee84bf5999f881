// test_item_page.cpp - the message page of the built program: headers of
// pages that show mail, next and previous, a part download byte for byte,
// raw mode, refused request values, reply-all without the user's own
// address, and template images by path
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <filesystem>
#include <vector>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mail_session.h"
#include "tests/support/pop_mailbox.h"

namespace {

std::string attachment_bytes()
{
    std::string b;
    for (int i = 0; i < 5000; ++i) b += (char)(i * 31 % 251);
    return b;
}

std::string base64_lines(const std::string& bytes)
{
    std::string b64 = b64_encode(bytes), out;
    for (size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\n";
    return out;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        if (nl > pos) lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

class ItemPage : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    std::string dir;

    void SetUp() override
    {
        area.ini("pophost pop.x.example\nauto_logout_mins 60\n");
        s = std::make_unique<mail_session>(area, "dflt_reply ann@pop.x.example\n");
        dir = s->dir;
        message(1, "From: Bob <bob@x.example>\nTo: ANN@POP.X.EXAMPLE, carol@x.example\n"
                   "Cc: dave@x.example\nSubject: first\nDate: Mon, 1 Jun 2026 10:00:00 +0000\n\n"
                   "Hello <Ann> & all.\n");
        message(2, "From: eve@x.example\nTo: ann@pop.x.example\nSubject: with file\n"
                   "Date: Tue, 2 Jun 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\n"
                   "See attached.\n--b1\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
                   "Content-Transfer-Encoding: base64\n\n" + base64_lines(attachment_bytes()) + "--b1--\n");
        message(3, "From: fay@x.example\nTo: ann@pop.x.example\nSubject: html\n"
                   "Date: Wed, 3 Jun 2026 10:00:00 +0000\nContent-Type: text/html\n\n"
                   "<p onclick=\"alert(1)\">Hi <script>alert(2)</script><b>there</b></p>\n");
    }
    void message(int id, const std::string& text) { write_file(dir + "/0/m_" + std::to_string(id) + ".dat", text); }
    cgi_result get(const std::string& query, env_map env = {}) { return s->get(query, env); }
};

TEST_F(ItemPage, MessagePageShowsTheMailSafely)
{
    cgi_result r = get("cmd=item&item=3&fld=0");
    EXPECT_NE(r.header.find("Referrer-Policy: same-origin"), std::string::npos) << r.header;
    EXPECT_NE(r.header.find("Content-Security-Policy: default-src 'none'; script-src 'none'"),
              std::string::npos)
        << r.header;
    EXPECT_NE(r.body.find("<b>there</b>"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("alert("), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("onclick"), std::string::npos) << r.body;

    cgi_result plain = get("cmd=item&item=1&fld=0");
    EXPECT_NE(plain.body.find("Hello &lt;Ann&gt; &amp; all."), std::string::npos) << plain.body;
    EXPECT_NE(plain.body.find("Bob &lt;bob@x.example&gt;"), std::string::npos) << plain.body;
}

// An ISO-2022-JP mail on a page the escaper treats as ASCII: the page is
// not sent as ISO-2022-JP, and the sanitised HTML carries no ESC, SO or SI.
TEST_F(ItemPage, StatefulCharsetNeverBecomesThePages)
{
    message(4, "From: fay@x.example\nTo: ann@pop.x.example\nSubject: jis\n"
               "Date: Wed, 3 Jun 2026 11:00:00 +0000\nContent-Type: text/html; charset=ISO-2022-JP\n\n"
               "<p title=\"&#27;$B\">x&#27;(B&#14;\x1b$B\"</p><a href=\"http://x.example/\">l</a>\n");
    cgi_result r = get("cmd=item&item=4&fld=0");
    EXPECT_EQ(r.header.find("2022"), std::string::npos) << r.header;
    size_t at = r.body.find("title=");
    ASSERT_NE(at, std::string::npos) << r.body;
    std::string part = r.body.substr(at, r.body.find("</a>", at) - at);
    for (char c : {'\x1b', '\x0e', '\x0f'}) EXPECT_EQ(part.find(c), std::string::npos) << part;
}

TEST_F(ItemPage, AttachmentLinkAndByteExactDownload)
{
    cgi_result page = get("cmd=item&item=2&fld=0");
    EXPECT_NE(page.body.find("/data.bin?cmd=item&amp;item=2&amp;utoken="), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("part=2&amp;fld=0&amp;/data.bin\" target=\"_blank\" rel=\"noopener\">data.bin</a>"),
              std::string::npos);
    cgi_result part = get("cmd=item&item=2&fld=0&part=2");
    std::string bytes = attachment_bytes();
    EXPECT_NE(part.header.find("Content-length: " + std::to_string(bytes.size())), std::string::npos)
        << part.header;
    EXPECT_NE(part.header.find("Content-Disposition: attachment; filename=\"data.bin\""), std::string::npos);
    EXPECT_NE(part.header.find("X-Content-Type-Options: nosniff"), std::string::npos);
    EXPECT_EQ(part.body, bytes);
}

// A part the browser shows bare (a text, a picture) has no way back to the
// message, so every part link of a page opens in a new tab and the message
// page stays where it was: in the body (inline view) and the attachment list
// of a multipart mail, for a mail that is one file, and for a uuencoded block.
TEST_F(ItemPage, PartLinksOpenBesideTheMessage)
{
    message(4, "From: eve@x.example\nSubject: one file\nMIME-Version: 1.0\n"
               "Content-Type: application/pdf; name=\"r.pdf\"\nContent-Transfer-Encoding: base64\n\n"
               "JVBERi0xLjQK\n");
    message(5, "From: eve@x.example\nSubject: uu\n\nbegin 644 notes.txt\n#0V%T\n`\nend\n");
    message(6, "From: eve@x.example\nSubject: text file\nMIME-Version: 1.0\n"
               "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\nSee.\n"
               "--b1\nContent-Type: text/plain; name=\"notes.txt\"\n\nThe notes.\n--b1--\n");
    struct {
        const char* item;
        int links_inline, links_listed;  // with the inline view on, off
    } table[] = {{"2", 1, 1}, {"4", 1, 1}, {"5", 1, 1}, {"6", 0, 1}};
    for (int view : {1, 0}) {
        s->record("v_inline " + std::to_string(view) + "\n");
        for (auto& c : table) {
            cgi_result r = get(std::string("cmd=item&fld=0&item=") + c.item);
            int links = 0;
            for (size_t at = r.body.find("<a href="); at != std::string::npos; at = r.body.find("<a href=", at + 1)) {
                std::string a = r.body.substr(at, r.body.find('>', at) - at);
                if (a.find("cmd=item&amp;") == std::string::npos || a.find("part=") == std::string::npos) continue;
                ++links;
                EXPECT_NE(a.find("\" target=\"_blank\" rel=\"noopener\""), std::string::npos) << c.item << ": " << a;
            }
            EXPECT_EQ(links, view ? c.links_inline : c.links_listed) << c.item << " view " << view << "\n" << r.body;
        }
    }
    // the text part itself comes bare, as text
    cgi_result part = get("cmd=item&fld=0&item=6&part=2");
    EXPECT_NE(part.header.find("Content-type: text/plain"), std::string::npos) << part.header;
    EXPECT_EQ(part.body, "The notes.\n");
}

TEST_F(ItemPage, TheViewOptionsHoldOnThePageThatSetsThem)
{
    // the font view ends every text line with a break of its own
    const std::string line = "Hello &lt;Ann&gt; &amp; all.";
    struct {
        const char* form;
        bool breaks;
    } cases[] = {{"setview=Apply&v_font=on&item=1&fld=0", true}, {"setview=Apply&item=1&fld=0", false}};
    for (const auto& c : cases) {
        cgi_result set = s->post(c.form);
        cgi_result next = get("cmd=item&item=1&fld=0");
        for (const cgi_result* r : {&set, &next}) {
            if (r->header.find("303") != std::string::npos) continue;  // a redirect shows no body
            ASSERT_NE(r->body.find(line), std::string::npos) << c.form << "\n" << r->body;
            EXPECT_EQ(r->body.find(line + "<br>") != std::string::npos, c.breaks) << c.form << "\n" << r->body;
        }
    }
}

#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more room than the limit leaves
// A request that runs out of memory answers a page and leaves no lock.
TEST_F(ItemPage, OutOfMemoryAnswersAPageAndReleasesTheLock)
{
    std::string html = "From: fay@x.example\nSubject: huge\nContent-Type: text/html\n\n";
    std::string row = "<p>row <b>bold</b> <i>and</i> <a href=\"http://x.example/\">link</a></p>\n";
    while (html.size() < (24u << 20)) html += row;
    message(9, html);
    std::string wrapper = area.dir + "/fendra";
    std::filesystem::remove(wrapper);
    write_file(wrapper, std::string("#!/bin/bash\nulimit -v 160000\nexec -a \"$0\" ") + FENDRA_BIN + " \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    cgi_result r = get("cmd=item&item=9&fld=0");
    EXPECT_LT(r.status, 128) << "ended by a signal";
    EXPECT_TRUE(r.body.find("<h1>Error</h1>") != std::string::npos ||
                r.body.find("Something went wrong") != std::string::npos)
        << r.status << "\n" << r.out.substr(0, 2000);
    EXPECT_FALSE(file_exists(dir + "/user_lock"));
}
#endif

TEST_F(ItemPage, RawModeIsPlainText)
{
    cgi_result r = get("cmd=raw&item=3&fld=0");
    EXPECT_NE(r.header.find("Content-type: text/plain"), std::string::npos) << r.header;
    EXPECT_NE(r.header.find("nosniff"), std::string::npos);
    EXPECT_NE(r.body.find("<script>alert(2)</script>"), std::string::npos) << "shown as text, not run";
}

TEST_F(ItemPage, RequestValuesMustBeNumbersInRange)
{
    for (const char* q : {"cmd=item&item=../../user&fld=0", "cmd=item&item=2&fld=x",
                          "cmd=item&item=2&fld=150", "cmd=item&item=2&fld=0&part=-1"}) {
        cgi_result r = get(q);
        EXPECT_EQ(r.body.find("See attached"), std::string::npos) << q;
        EXPECT_NE(r.body.find("Invalid"), std::string::npos) << q << "\n" << r.body;
    }
}

// A long message read page by page through each page's own "Next part"
// link: every page is byte for byte the page shown with no kept marks, and
// the marks that let a page start at its offset are kept for the user.
TEST_F(ItemPage, LongMessagePagedByItsOwnLinksShowsTheSamePages)
{
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "line " + std::to_string(i) + " <of> the text & a link http://x.example/" + std::to_string(i) + "\n";
    message(4, "From: bob@x.example\nTo: ann@pop.x.example\nSubject: long\n"
               "Date: Thu, 4 Jun 2026 10:00:00 +0000\n\n" + text);
    s->record("dflt_reply ann@pop.x.example\nbody_limit 20000\n");
    // a little later: the message file has stood still long enough
    env_map later = {{"LD_PRELOAD", FAKETIME_LIB}, {"FAKETIME", "+2"}};
    std::string query = "cmd=item&item=4&fld=0";
    int pages = 0;
    for (; pages < 30 && !query.empty(); ++pages) {
        cgi_result marked = get(query, later);
        std::filesystem::remove(dir + "/page.pos");
        cgi_result fresh = get(query, later);
        ASSERT_EQ(marked.body, fresh.body) << query;
        ASSERT_NE(marked.body.find("line "), std::string::npos) << marked.body;
        size_t at = marked.body.find("&amp;roffset=");
        query = at == std::string::npos ? ""
                                         : "cmd=item&item=4&fld=0&roffset=" +
                                               std::to_string(std::atol(marked.body.c_str() + at + 13));
    }
    EXPECT_GT(pages, 3);
    EXPECT_TRUE(query.empty()) << "the last page offers no next part";
    EXPECT_TRUE(std::filesystem::exists(dir + "/page.pos"));
}

TEST_F(ItemPage, NextAndPreviousAtTheEnds)
{
    get("cmd=item&item=1&fld=0");  // builds the index
    std::vector<std::string> order;
    for (const std::string& line : split_lines(read_file(dir + "/0/index.dat")))
        order.push_back(line.substr(0, line.find('\t')));
    ASSERT_EQ(order.size(), 3u);
    auto links = [&](const std::string& id) {
        cgi_result r = get("cmd=item&fld=0&item=" + id);
        auto target = [&](const char* label) {
            size_t at = r.body.find(label);
            if (at == std::string::npos) return std::string("-");
            size_t item = r.body.rfind("item=", at) + 5;
            return r.body.substr(item, r.body.find('&', item) - item);
        };
        return target("Next message") + "/" + target("Previous message");
    };
    // the next message is the entry before in the index, the previous one after
    EXPECT_EQ(links(order[0]), "-/" + order[1]);
    EXPECT_EQ(links(order[1]), order[0] + "/" + order[2]);
    EXPECT_EQ(links(order[2]), order[1] + "/-");
}

TEST_F(ItemPage, ReplyAllLeavesOutTheUsersOwnAddressInAnyCase)
{
    cgi_result r = get("cmd=replyall&item=1&fld=0");
    EXPECT_NE(r.body.find("value=\"bob@x.example,carol@x.example,dave@x.example\""), std::string::npos)
        << r.body;
    EXPECT_EQ(r.body.find("ANN@POP"), r.body.find("ANN@POP.X.EXAMPLE, carol")) << "only in the From text";
    cgi_result reply = get("cmd=reply&item=1&fld=0");
    EXPECT_NE(reply.body.find("value=\"Re: first\""), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(">>Hello &lt;Ann&gt; &amp; all."), std::string::npos) << reply.body;
}

TEST_F(ItemPage, OnlyARealStubRepairsTheIndex)
{
    const std::string note = "I9: This message was too large to cache (120 kbytes) so it has been left on the server.";
    message(5, "From: mallory@x.example\nSubject: fake note\nFendra_flags: rbody,\n\n" + note + "\n");
    get("cmd=item&item=1&fld=0");  // builds the index; a file with the stub's mark is no message of the index
    std::string index = read_file(dir + "/0/index.dat");
    // a sender's text that looks like the note leaves the index alone
    message(6, "From: mallory@x.example\nSubject: fake note\n\n" + note + "\n");
    std::string line = split_lines(index)[0];
    std::string rest = line.substr(line.find('\t'));
    write_file(dir + "/0/index.dat", index + "6" + rest + "\n" + "7" + rest + "\n");
    cgi_result fake = get("cmd=item&item=6&fld=0");
    EXPECT_NE(fake.body.find("I9: This message"), std::string::npos) << fake.body;
    EXPECT_EQ(fake.body.find("Repairing"), std::string::npos);
    // the cache's own stub whose index entry lost its mark is repaired
    message(7, "Subject: big\nFrom: bob@x.example\nFendra_flags: rbody,\n\n" + note + "\n");
    cgi_result stub = get("cmd=item&item=7&fld=0");
    EXPECT_NE(stub.body.find("Message was cached but not flagged. Repairing"), std::string::npos) << stub.body;
    bool repaired = false, fake_marked = false;
    for (const std::string& l : split_lines(read_file(dir + "/0/index.dat"))) {
        if (l.rfind("7\t", 0) == 0) repaired = l.find("rbody,") != std::string::npos;
        if (l.rfind("6\t", 0) == 0) fake_marked = l.find("rbody,") != std::string::npos;
    }
    EXPECT_TRUE(repaired);
    EXPECT_FALSE(fake_marked);
}

TEST_F(ItemPage, TemplateImagesByPath)
{
    write_file(area.tpl + "/marble/logo.gif", "GIF89a");
    struct {
        const char* path;
        bool served;
    } cases[] = {
        {"/a/b/logo.gif", true},   {"/..\\..\\s.gif", false}, {"/x.gif.txt", false},
        {"/logo.png", false},      {"/../logo.gif", true},    {"/.gif", false},
    };
    for (const auto& c : cases) {
        cgi_result r = cgi_get(area, "", {{"PATH_INFO", c.path}});
        EXPECT_EQ(r.body == "GIF89a", c.served) << c.path << "\n" << r.out;
        if (c.served) {
            EXPECT_NE(r.header.find("Content-type: image/gif"), std::string::npos);
        }
    }
    cgi_result missing = cgi_get(area, "", {{"PATH_INFO", "/none.gif"}});
    EXPECT_NE(missing.out.find("E20: No such GIF file none.gif"), std::string::npos) << missing.out;
    EXPECT_EQ(missing.out.find(area.tpl), std::string::npos) << "no server path for anyone";
}

}  // namespace

// Opening a headers-only message fetches its body, and the user's rules
// meet it then: when a Move or a Delete rule files it away, the page says
// where the rules put it (the folder list, with its folders linked) and
// never ends on an error about the moved file or shows a server path.
TEST(ItemPageRules, AMessageARuleFilesAwayAsItsBodyArrivesIsNoError)
{
    const std::string text = "From: bob@x.example\nTo: ann@pop.x.example\nSubject: big offer\n"
                             "Message-ID: <m2@x.example>\n\nthe body\n";
    struct {
        const char* name;
        const char* rule;
        const char* says;
    } cases[] = {
        {"move", "rule 0 Subject\toffer\tMove\tSaved\t\t0\t\n", "to (Saved)"},
        {"delete", "rule 0 Subject\toffer\tDelete\t\t\t0\t\n", "Deleted (big offer"},
    };
    for (const auto& c : cases) {
        pop_mailbox srv({msg("u2", text)});
        cgi_area area;
        area.ini("pophost 127.0.0.1\noriginal_pophost pop.x.example\nport " + std::to_string(srv.port()) +
                 "\nauto_logout_mins 60\nno_trash keep\n");
        mail_session s(area, std::string("folder 3 Saved\n") + c.rule);
        s.index(3, {});
        index_row row = index_message(2);
        row["x-uidl"] = "u2";
        row["_flags"] = "rbody,";
        row["subject:"] = "big offer";
        s.index(0, {row});
        write_file(s.dir + "/0/m_2.dat", "Subject: big offer\nFendra_flags: rbody,\n\nleft on the server\n");
        cgi_result r = s.get("cmd=item&item=2&fld=0");
        EXPECT_EQ(r.out.find("Can't read item file"), std::string::npos) << c.name << r.out;
        EXPECT_EQ(r.out.find(area.work), std::string::npos) << c.name << ": a server path on the page";
        EXPECT_NE(r.body.find("Your rules filed this message"), std::string::npos) << c.name << r.body;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << c.name << r.body;
    }
}

// A fetch killed in its header pass leaves index lines whose files the body
// pass never wrote: they are listed, and opening one fetches its body from
// the server, as a headers-only stub's is.
TEST(ItemPageKilledFetch, ALineWithoutItsFileIsFetchedWhenOpened)
{
    std::vector<pop_msg> box;
    for (int n = 1; n <= 3; n++)
        box.push_back(msg("u" + std::to_string(n), "From: bob@x.example\nTo: ann@pop.x.example\nSubject: s" +
                                                      std::to_string(n) + "\nMessage-ID: <k" + std::to_string(n) +
                                                      "@x.example>\n\nthe body of " + std::to_string(n) + "\n"));
    pop_faults stall_at_third;
    stall_at_third.top_stall = 3;
    pop_mailbox srv(box, stall_at_third);
    cgi_area area;
    area.ini("pophost 127.0.0.1\noriginal_pophost pop.x.example\nport " + std::to_string(srv.port()) +
             "\nauto_logout_mins 60\nstream_max 1\nmcache_kbytes -1\n");
    mail_session s(area);
    // the fetch is killed while it waits for the third header
    auto fetch = std::async(std::launch::async, [&] { return s.get("cmd=list_new"); });
    auto asked = [&] {
        for (const std::string& c : srv.log())
            if (c == "top 3 0") return true;
        return false;
    };
    // polled for up to 30 s: a loaded machine may start the program slowly
    for (int i = 0; i < 3000 && !asked(); i++) usleep(10000);
    ASSERT_TRUE(asked());
    int pid = 0;
    ASSERT_EQ(std::sscanf(read_file(s.dir + "/user_lock").c_str(), "PID=%d", &pid), 1);
    kill(pid, SIGKILL);
    fetch.get();
    std::string index = read_file(s.dir + "/0/index.dat");
    std::string first = index.substr(0, index.find('\t'));
    ASSERT_FALSE(first.empty()) << index;
    ASSERT_FALSE(file_exists(s.dir + "/0/m_" + first + ".dat")) << "the kill came after the body pass";

    cgi_result list = s.get("cmd=list&fld=0");
    EXPECT_NE(list.body.find("s1"), std::string::npos) << list.body;
    cgi_result item = s.get("cmd=item&fld=0&item=" + first);
    EXPECT_EQ(item.out.find("Can't read item file"), std::string::npos) << item.out;
    EXPECT_NE(item.body.find("the body of 1"), std::string::npos) << item.out;
    EXPECT_EQ(read_file(s.dir + "/0/m_" + first + ".dat"), box[0].text);
    index = read_file(s.dir + "/0/index.dat");
    std::string line = index.substr(0, index.find('\n'));
    EXPECT_EQ(line.find("new,"), std::string::npos) << line;
}

// Every page of a session carries the same security lines, the compose
// pages too, whose header once went out before the mail page's set-up
// ran; a page that quotes a message names its charset as the message page
// does.
TEST_F(ItemPage, EveryPageOfTheSessionCarriesTheSameSecurityLines)
{
    area.ini("pophost pop.x.example\nauto_logout_mins 60\nset_charset true\n");
    message(4, "From: gus@x.example\nSubject: latin\nContent-Type: text/plain; charset=iso-8859-1\n\nbody\n");
    struct {
        const char* query;
        bool charset;
    } pages[] = {
        {"cmd=item&item=4&fld=0", true},   {"cmd=reply&item=4&fld=0", true},
        {"cmd=replyall&item=4&fld=0", true}, {"cmd=forward_edit&item=4&fld=0", true},
        {"cmd=forward&item=4&fld=0", false}, {"cmd=send", false},
        {"cmd=list", false},               {"cmd=config", false},
    };
    for (const auto& p : pages) {
        cgi_result r = get(p.query);
        SCOPED_TRACE(p.query);
        for (const char* line : {"Cache-Control: no-store\n", "Referrer-Policy: same-origin\n",
                                 "X-Content-Type-Options: nosniff\n",
                                 "Content-Security-Policy: default-src 'none'; script-src 'none';"})
            EXPECT_NE(r.header.find(line), std::string::npos) << r.header;
        EXPECT_EQ(r.header.find("charset=\"iso-8859-1\"") != std::string::npos, p.charset) << r.header;
    }
    // a compose page shown from a form has them as well
    cgi_result posted = s->post("new=1");
    EXPECT_NE(posted.header.find("Content-Security-Policy:"), std::string::npos) << posted.header;
}

// Every page that writes a message offers the recent addresses and the
// books, and the folder an answered message may be moved to.
TEST(ComposePages, OfferTheAddressesAndTheFolders)
{
    cgi_area area;
    area.ini("pophost pop.x.example\nauto_logout_mins 60\n");
    mail_session s(area, "folder 3 Projects\nrdst 3\nfrom Carol <carol@x.example>\n");
    write_file(s.dir + "/0/m_1.dat", "From: bob@x.example\nTo: ann@pop.x.example\nSubject: hi\n\nHello.\n");
    const std::string probe = "[tolist:%%tolist%%][toedit:%%toedit%%][topick:%%topick%%][rfldlist:%%rfldlist%%]\n";
    write_file(area.tpl + "/marble/send.tpl", probe);
    write_file(area.tpl + "/marble/fwdedit.tpl", probe);
    struct {
        const char* page;
        bool post;
        const char* request;
    } const cases[] = {
        {"compose", false, "cmd=new"},
        {"reply", false, "cmd=reply&item=1&fld=0"},
        {"reply-all", false, "cmd=replyall&item=1&fld=0"},
        {"forward-edit", false, "cmd=forward_edit&item=1&fld=0"},
        {"spell return", true, "spell_done=1"},
    };
    for (const auto& c : cases) {
        if (c.post) s.post("spell_check=1&to=a%40x.example&subject=Hi&message=Teh+cat");
        cgi_result r = c.post ? s.post(c.request) : s.get(c.request);
        for (const char* var : {"tolist", "toedit", "topick"}) {
            size_t at = r.body.find(std::string("[") + var + ":");
            ASSERT_NE(at, std::string::npos) << c.page << "\n" << r.out;
            size_t end = r.body.find("][", at);
            EXPECT_NE(r.body.substr(at, end - at).find("carol@x.example"), std::string::npos)
                << c.page << " " << var << "\n" << r.body;
        }
        EXPECT_NE(r.body.find("<option selected value=\"3\">Projects"), std::string::npos)
            << c.page << "\n" << r.body;
    }
}

// The distributed pages put those lists before the user: the addresses to
// choose from, the recent ones as suggestions, the folder for the answer.
TEST(ComposePages, TheDistributedPagesShowThem)
{
    cgi_area area;
    area.ini("pophost pop.x.example\nauto_logout_mins 60\n");
    mail_session s(area, "folder 3 Projects\nrdst 3\nfrom Carol <carol@x.example>\naddr_books team\n");
    write_file(s.dir + "/0/m_1.dat", "From: bob@x.example\nTo: ann@pop.x.example\nSubject: hi\n\nHello.\n");
    write_file(s.dir + "/team.abk", "dan=dan@x.example\n");
    for (const char* request : {"cmd=new", "cmd=reply&item=1&fld=0", "cmd=forward_edit&item=1&fld=0"}) {
        cgi_result r = s.get(request);
        size_t list = r.body.find("<select id=\"tolist\" name=\"tolist\"");
        ASSERT_NE(list, std::string::npos) << request << "\n" << r.body;
        std::string options = r.body.substr(list, r.body.find("</select>", list) - list);
        EXPECT_NE(options.find("value=\"dan@x.example\">dan"), std::string::npos) << request << "\n" << options;
        EXPECT_NE(options.find("carol@x.example"), std::string::npos) << request << "\n" << options;
        EXPECT_NE(r.body.find("list=\"recent\""), std::string::npos) << request;
        EXPECT_NE(r.body.find("<datalist id=\"recent\">"), std::string::npos) << request;
        bool answer = std::string(request) != "cmd=new";
        EXPECT_EQ(r.body.find("<option selected value=\"3\">Projects") != std::string::npos, answer)
            << request << "\n" << r.body;
    }
}
