// test_mail_fetch.cpp - the fetch against a small POP3 server with faults:
// TOP bursts, stops and drained replies, the limits, the sender decision,
// the RETR reader, id clashes, delete after download, the reconciliation
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <functional>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/message_file.h"
#include "mailstore/pop_session.h"
#include "mailui/send.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/pop_mailbox.h"
#include "tests/support/rewrite_blocked.h"

namespace {

// mail - a small message of number n
std::string mail(int n, const std::string& from = "ann@x.example", const std::string& extra = "",
                 const std::string& body = "body\n")
{
    return "From: " + from + "\nTo: me@x.example\nSubject: s" + std::to_string(n) + "\nMessage-ID: <" +
           std::to_string(n) + "@x>\n" + extra + "\n" + body;
}

std::vector<pop_msg> box_of(int count)
{
    std::vector<pop_msg> out;
    for (int i = 1; i <= count; i++) out.push_back(msg("u" + std::to_string(i), mail(i)));
    return out;
}

// tops - the TOP commands of each group the client sent
std::vector<std::vector<std::string>> tops(pop_mailbox& srv)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& g : srv.bursts()) {
        std::vector<std::string> t;
        for (const auto& c : g)
            if (c.rfind("top ", 0) == 0) t.push_back(c);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

class mail_fetch : public ::testing::Test {
protected:
    cgi_area area;
    void SetUp() override
    {
        fresh_cache_state();
        ini_set(INI_WORKAREA, area.work);
        ini_set(INI_POP_TIMEOUT, "3");
        ini_set(INI_MCACHE_KBYTES, "-1");
        user_info.user_id = "me@127.0.0.1";
        user_info.token_known = true;
        user_info.folders[0] = "Inbox";
        user_info.nextid = 1;
        user_info.max_download_msgs = 100;
        user_info.max_download_kbytes = 1000;
        std::filesystem::remove_all(user_dir_path(user_info.user_id));
    }
    void TearDown() override
    {
        pop_session_reset();
        fld_index_reset();
        fresh_account_state();
    }
    void entry(int port, int del = 0)
    {
        auto& e = user_info.pophosts[0];
        e.host = "127.0.0.1";
        e.user = "me";
        e.pass = "pw";
        e.del = del;
        ini_set(INI_PORT, std::to_string(port));
    }
    void fetch(pop_mailbox& srv, int del = 0)
    {
        pop_session_reset();  // a new request: the port is read again
        entry(srv.port(), del);
        ASSERT_EQ(pop_open(0), 1);
        pop_read();
        pop_close();
    }
    // fetch_changes_index - a fetch; whether it replaced or wrote to index.dat
    bool fetch_changes_index(pop_mailbox& srv)
    {
        struct stat before {}, after {};
        const std::string index = fld_file_path(0, "index.dat");
        EXPECT_EQ(::stat(index.c_str(), &before), 0);
        fetch(srv);
        EXPECT_EQ(::stat(index.c_str(), &after), 0);
        return after.st_ino != before.st_ino || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    }
    // the inbox as it is on disk
    void reload() { ASSERT_EQ(fld_index_read(0), 1); }
    int find_subject(const std::string& s)
    {
        for (int i = 0; i < fld_index_count(); i++)
            if (fld_index_rec(i)[FLD_SUBJECT] == s) return i;
        return -1;
    }
    std::string file_of(int pos) { return read_file(msg_file_path(0, fld_index_rec_id(pos))); }
    bool logged(pop_mailbox& srv, const std::string& cmd)
    {
        for (const auto& c : srv.log())
            if (c == cmd) return true;
        return false;
    }
};

TEST_F(mail_fetch, whole_mailbox_cached_byte_exact)
{
    pop_mailbox srv(box_of(3));
    fetch(srv);
    reload();
    ASSERT_EQ(fld_index_count(), 3);
    for (int i = 0; i < 3; i++) {
        const fld_record& r = fld_index_rec(i);
        int n = std::atoi(r[FLD_SUBJECT].c_str() + 1);
        EXPECT_EQ(file_of(i), mail(n));
        EXPECT_EQ(r[FLD_UIDL], "u" + std::to_string(n));
        EXPECT_EQ(r[FLD_FLAGS], "unseen,");
        EXPECT_EQ(r[FLD_REMOTE], "1");
        EXPECT_EQ(r[FLD_BYTES], std::to_string(mail(n).size()));
    }
    EXPECT_EQ(fetch_state.nnew, 3);
    EXPECT_EQ(user_info.diskuse, (long long)(mail(1).size() * 3));
    // a second fetch finds them all again and changes nothing, not even
    // the index file's stamp
    pop_mailbox again(box_of(3));
    EXPECT_FALSE(fetch_changes_index(again)) << "an index that did not change was rewritten";
    reload();
    EXPECT_EQ(fld_index_count(), 3);
    EXPECT_EQ(fetch_state.nnew, 0);
    EXPECT_FALSE(logged(again, "retr 1"));
    // one new message is appended and kept whole beside the others
    pop_mailbox more(box_of(4));
    fetch(more);
    reload();
    ASSERT_EQ(fld_index_count(), 4);
    int pos = find_subject("s4");
    ASSERT_GE(pos, 0);
    EXPECT_EQ(file_of(pos), mail(4));
}

// A message whose identifier the cache holds needs no TOP: the stored
// record is kept (as the duplicate path keeps it) and the sender lists
// judge it on its stored values; an identifier the listing repeats still
// needs the headers to tell the messages apart.
TEST_F(mail_fetch, known_messages_need_no_top)
{
    pop_mailbox first(box_of(3));
    fetch(first);
    struct {
        const char* name;
        std::vector<std::string> reject;
        std::set<int> dup;
        size_t tops;
        bool dele;
        int nnew;
    } cases[] = {
        {"all known", {}, {}, 0, false, 0},
        {"sender rejected since", {"ann@x.example"}, {}, 0, true, 0},
        // message 3 now repeats 2's identifier: read as a message of its own
        {"listing repeats an identifier", {}, {3}, 2, false, 1},
    };
    for (const auto& c : cases) {
        user_info.reject_from = c.reject;
        pop_faults f;
        f.dup_uidl = c.dup;
        pop_mailbox again(box_of(3), f);
        fetch(again);
        size_t n = 0;
        for (const auto& g : tops(again)) n += g.size();
        EXPECT_EQ(n, c.tops) << c.name;
        EXPECT_EQ(logged(again, "dele 1"), c.dele) << c.name;
        EXPECT_EQ(fetch_state.nnew, c.nnew) << c.name;
        reload();
        EXPECT_EQ(fld_index_count(), 3) << c.name;
        for (int i = 0; i < fld_index_count(); i++)
            EXPECT_EQ(fld_index_rec(i)[FLD_FLAGS], "unseen,") << c.name;
    }
}

// A session whose listing the inbox already holds, each message once, ends
// without parsing the index; a record that such a session would settle
// (its server copy gone) takes the whole pass, which keeps the copy of a
// Message-ID still listed under another identifier, as the duplicate path
// marks it.
TEST_F(mail_fetch, records_besides_the_listing)
{
    struct {
        const char* name;
        const char* host;
        const char* remote;
        const char* msgid;
        bool kept;
        bool untouched;  // the index file not rewritten
    } cases[] = {
        {"kept here only", "127.0.0.1", "0", "<g@x>", true, true},
        {"another account's", "pop.other", "1", "<g@x>", true, true},
        {"gone from the server", "127.0.0.1", "1", "<g@x>", false, false},
        {"gone, its Message-ID listed", "127.0.0.1", "1", "<2@x>", true, true},
    };
    for (const auto& c : cases) {
        SetUp();
        // lines written as wide as the appended one: a rewrite of the same
        // records gives the same bytes
        ini_set(INI_EXTENDED_INDEX, "true");
        pop_mailbox first(box_of(3));
        fetch(first);
        fld_record r;
        r[FLD_UIDL] = "gone";
        r[FLD_MSGID] = c.msgid;
        r[FLD_POPHOST] = c.host;
        r[FLD_POPUSER] = "me";
        r[FLD_REMOTE] = c.remote;
        r[FLD_SUBJECT] = "extra";
        ASSERT_GT(fld_index_append(r), 0) << c.name;
        write_file(msg_file_path(0, fld_index_rec_id(fld_index_count() - 1)), "x\n");
        pop_mailbox again(box_of(3));
        EXPECT_EQ(fetch_changes_index(again), !c.untouched) << c.name;
        EXPECT_TRUE(tops(again).empty()) << c.name;
        reload();
        EXPECT_EQ(find_subject("extra") >= 0, c.kept) << c.name;
        ASSERT_EQ(fld_index_count(), c.kept ? 4 : 3) << c.name;
        for (int i = 0; i < fld_index_count(); i++)
            EXPECT_EQ(fld_index_rec(i)[FLD_FLAGS], fld_index_rec(i)[FLD_SUBJECT] == "extra" ? "" : "unseen,")
                << c.name;
        TearDown();
    }
}

// A server with more messages than the identifier table holds, its part in
// the table all cached: the rest stays on the server with the header
// phase's notice, and nothing is read or rewritten. (Identifiers that do
// not sort, as "u10" before "u2", are found through the table.)
TEST_F(mail_fetch, a_mailbox_beyond_the_table)
{
    ini_set(INI_EXTENDED_INDEX, "true");  // written as wide as appended
    reload();
    for (int n = 1; n <= UIDL_MAX; n++) {
        fld_record r;
        r[FLD_UIDL] = "u" + std::to_string(n);
        r[FLD_MSGID] = "<" + std::to_string(n) + "@x>";
        r[FLD_POPHOST] = "127.0.0.1";
        r[FLD_POPUSER] = "me";
        r[FLD_REMOTE] = "1";
        ASSERT_GT(fld_index_append(r), 0);
    }
    pop_mailbox srv(box_of(UIDL_MAX + 2));
    EXPECT_FALSE(fetch_changes_index(srv));
    EXPECT_TRUE(tops(srv).empty());
    EXPECT_FALSE(logged(srv, "retr 1"));
    EXPECT_NE(fetch_state.info_msg.find("I6: Got 4999, too many headers"), std::string::npos) << fetch_state.info_msg;
    reload();
    EXPECT_EQ(fld_index_count(), UIDL_MAX);
}

TEST_F(mail_fetch, top_bursts_of_stream_max)
{
    ini_set(INI_STREAM_MAX, "5");
    pop_mailbox srv(box_of(12));
    fetch(srv);
    auto t = tops(srv);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], (std::vector<std::string>{"top 1 0", "top 2 0", "top 3 0", "top 4 0", "top 5 0"}));
    EXPECT_EQ(t[1].front(), "top 6 0");
    EXPECT_EQ(t[1].size(), 5u);
    EXPECT_EQ(t[2], (std::vector<std::string>{"top 11 0", "top 12 0"}));
    reload();
    EXPECT_EQ(fld_index_count(), 12);
}

// With a server that announces PIPELINING the fetch sends its TOP, RETR
// and DELE commands in bursts, not one round trip each, and the cache is
// the same: every message whole, each deleted after its download.
TEST_F(mail_fetch, pipelining_server_gets_bursts)
{
    pop_faults f;
    f.pipelining = true;
    pop_mailbox srv(box_of(12), f);
    fetch(srv, 1);
    size_t most_retr = 0, most_dele = 0, most_top = 0;
    for (const auto& g : srv.bursts()) {
        size_t r = 0, d = 0, t = 0;
        for (const auto& c : g) {
            r += c.rfind("retr ", 0) == 0;
            d += c.rfind("dele ", 0) == 0;
            t += c.rfind("top ", 0) == 0;
        }
        most_retr = std::max(most_retr, r);
        most_dele = std::max(most_dele, d);
        most_top = std::max(most_top, t);
    }
    EXPECT_EQ(most_top, 12u);
    EXPECT_EQ(most_retr, 12u);
    EXPECT_EQ(most_dele, 12u);
    EXPECT_TRUE(srv.box().empty());
    reload();
    ASSERT_EQ(fld_index_count(), 12);
    for (int i = 0; i < 12; i++) {
        int n = std::atoi(fld_index_rec(i)[FLD_SUBJECT].c_str() + 1);
        EXPECT_TRUE(file_of(i) == mail(n)) << n;
        EXPECT_TRUE(flag_has(fld_index_rec(i)[FLD_FLAGS], "xdel,")) << n;
    }
}

TEST_F(mail_fetch, stop_drains_the_burst_and_keeps_replies_in_step)
{
    // five new messages, two to download: the header phase stops after
    // three (I5) with two TOP replies unanswered; the bodies that follow
    // must be the right messages
    ini_set(INI_STREAM_MAX, "5");
    user_info.max_download_msgs = 2;
    pop_mailbox srv(box_of(5));
    fetch(srv);
    EXPECT_NE(fetch_state.info_msg.find("I7: Got 2 msgs"), std::string::npos) << fetch_state.info_msg;
    reload();
    ASSERT_EQ(fld_index_count(), 2);
    for (int i = 0; i < 2; i++) {
        int n = std::atoi(fld_index_rec(i)[FLD_SUBJECT].c_str() + 1);
        EXPECT_EQ(file_of(i), mail(n));
    }
    EXPECT_FALSE(file_exists(msg_file_path(0, 3)));
}

TEST_F(mail_fetch, limits_table)
{
    struct {
        const char* name;
        long long kbytes_max, quota, diskuse;
        const char* mcache;
        size_t size;
        const char* notice;
        bool stub;
    } cases[] = {
        {"at the download limit", 2, 0, 0, "-1", 2048, "I8: Message of 2 kbytes", true},
        {"too large to cache", 1000, 0, 0, "1", 1500, "", true},
        {"quota reached", 1000, 1, 0, "-1", 1100, "I10: Disk quota exceeded", false},
        {"below every limit", 3, 2, 0, "-1", 2047, "", false},
    };
    for (const auto& c : cases) {
        SetUp();
        user_info.max_download_kbytes = c.kbytes_max;
        user_info.disk_quota = c.quota;
        user_info.diskuse = c.diskuse;
        ini_set(INI_MCACHE_KBYTES, c.mcache);
        std::string m = mail(1);
        m += std::string(c.size - m.size() - 1, 'x') + "\n";
        pop_mailbox srv({msg("u1", m)});
        fetch(srv);
        EXPECT_NE(fetch_state.info_msg.find(c.notice), std::string::npos) << c.name << fetch_state.info_msg;
        reload();
        if (std::string(c.name) == "quota reached") {
            EXPECT_EQ(fld_index_count(), 0) << c.name;  // left on the server for later
            continue;
        }
        ASSERT_EQ(fld_index_count(), 1) << c.name;
        const fld_record& r = fld_index_rec(0);
        EXPECT_EQ(flag_has(r[FLD_FLAGS], "rbody,"), c.stub) << c.name;
        EXPECT_EQ(r[FLD_BYTES], std::to_string(c.size)) << c.name;
        if (c.stub) {
            EXPECT_EQ(r[FLD_REMOTE], "1");
            std::string f = file_of(0);
            EXPECT_NE(f.find("Fendra_flags: rbody,\n\n"), std::string::npos) << f;
            EXPECT_NE(f.find("Subject: s1\n"), std::string::npos);
        } else {
            EXPECT_EQ(file_of(0), m) << c.name;
        }
        TearDown();
    }
}

TEST_F(mail_fetch, sender_decision_table)
{
    struct {
        const char* name;
        std::vector<std::string> accept, reject;
        const char* parent;
        const char* from;
        const char* to;
        bool kept, deleted, child;
    } cases[] = {
        {"reject list", {}, {"*@spam.x"}, "", "bad@spam.x", "me@x.example", false, true, false},
        {"accept list hit", {"friend@x.example"}, {}, "", "Friend <friend@x.example>", "me@x", true, false, false},
        {"accept list miss", {"friend@x.example"}, {}, "", "other@x.example", "me@x", false, true, false},
        {"from the parent", {"friend@x.example"}, {}, "Pa <pa@x.example>", "pa@x.example", "me@x", true, false,
         false},
        {"from equals to", {"friend@x.example"}, {}, "", "me@x.example", "me@x.example", true, false, false},
        // nothing leaves the server because a header holds no address:
        // such a message is kept like a sender the lists do not know
        {"empty from, empty to", {"friend@x.example"}, {}, "", "", "", true, false, false},
        {"bounce without address", {"friend@x.example"}, {}, "", "Mail Delivery System <MAILER-DAEMON>",
         "me@x", true, false, false},
        {"undisclosed from", {"friend@x.example"}, {}, "", "undisclosed-recipients:;", "me@x", true, false,
         false},
        {"no address, rejected sender", {"friend@x.example"}, {"*@spam.x"}, "", "",
         "me@x\nSender: bot@spam.x", false, true, false},
        {"child account", {}, {}, "pa@x.example", "other@x.example", "me@x", false, false, true},
        {"no lists", {}, {}, "", "any@x.example", "me@x", true, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        user_info.accept_from = c.accept;
        user_info.reject_from = c.reject;
        user_info.parent = c.parent;
        std::string m = std::string("From: ") + c.from + "\nTo: " + c.to + "\nSubject: d\nMessage-ID: <d@x>\n\nb\n";
        pop_mailbox srv({msg("u1", m)});
        fetch(srv);
        reload();
        EXPECT_EQ(fld_index_count(), c.kept ? 1 : 0) << c.name;
        EXPECT_EQ(logged(srv, "dele 1"), c.deleted) << c.name;
        EXPECT_EQ(fetch_state.nrej, c.deleted ? 1 : 0) << c.name;
        // a child's message is downloaded for the parent and stays on the
        // server while no forward is there
        if (c.child) {
            EXPECT_TRUE(logged(srv, "retr 1")) << c.name;
        }
        TearDown();
    }
}

TEST_F(mail_fetch, retr_lines_table)
{
    struct {
        const char* name;
        std::string body;
        bool file;
    } cases[] = {
        {"dot lines", "..x\n.\n. \nend\n", false},
        {"base64", "Content-Transfer-Encoding: BASE64\n", true},
        {"uuencode", "begin 644 a.txt\nM86)C\nend\n", true},
        {"begin without M", "begin with this\nand that\n", false},
    };
    for (const auto& c : cases) {
        SetUp();
        pop_mailbox srv({msg("u1", mail(1, "ann@x.example", "", c.body))});
        fetch(srv);
        reload();
        ASSERT_EQ(fld_index_count(), 1) << c.name;
        EXPECT_EQ(file_of(0), mail(1, "ann@x.example", "", c.body)) << c.name;
        EXPECT_EQ(flag_has(fld_index_rec(0)[FLD_FLAGS], "file,"), c.file) << c.name;
        TearDown();
    }
}

TEST_F(mail_fetch, sender_headers_cannot_steer_the_cache)
{
    std::string m = mail(1, "ann@x.example", "Fendra_flags: rbody,\nLines: 1\nBytes: 3\n_remote: 1\n");
    pop_mailbox srv({msg("u1", m)});
    fetch(srv);
    reload();
    ASSERT_EQ(fld_index_count(), 1);
    EXPECT_EQ(fld_index_rec(0)[FLD_BYTES], std::to_string(m.size() + 11));  // as stored
    EXPECT_EQ(fld_index_rec(0)[FLD_LINES], "10");
    std::string f = file_of(0);
    EXPECT_EQ(f.find("\nFendra_flags:"), std::string::npos);
    EXPECT_NE(f.find(std::string("\n") + STUB_FLAGS_RENAMED + " rbody,"), std::string::npos);
    // the rebuild keeps the message
    ::unlink(fld_file_path(0, "index.dat").c_str());
    reload();
    EXPECT_EQ(fld_index_count(), 1);
}

TEST_F(mail_fetch, id_clash_takes_the_next_free_id)
{
    pop_mailbox srv(box_of(1));
    entry(srv.port());
    ASSERT_EQ(pop_open(0), 1);
    pop_uidl_list();
    reload();
    fld_record r;
    r[FLD_ID] = "5";
    r[FLD_UIDL] = "u1";
    r[FLD_POPHOST] = "127.0.0.1";
    r[FLD_POPUSER] = "me";
    fld_index_add(fld_index, r);
    write_file(msg_file_path(0, 5), "another message\n");
    user_info.nextid = 3;
    ASSERT_EQ(pop_fetch_msg(0, 1, false), 1);
    EXPECT_EQ(fld_index_rec_id(0), 6);
    EXPECT_EQ(user_info.nextid, 7);
    EXPECT_EQ(read_file(msg_file_path(0, 5)), "another message\n");
    EXPECT_EQ(read_file(msg_file_path(0, 6)), mail(1));
    pop_close();
}

TEST_F(mail_fetch, delete_after_download)
{
    pop_mailbox srv({msg("u1", mail(1, "a@x", "Content-Type: multipart/mixed\n", "base64\n")), msg("u2", mail(2))});
    fetch(srv, 1);
    EXPECT_TRUE(logged(srv, "dele 1"));
    EXPECT_TRUE(logged(srv, "dele 2"));
    EXPECT_FALSE(logged(srv, "rset"));
    EXPECT_TRUE(srv.box().empty());
    reload();
    ASSERT_EQ(fld_index_count(), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(flag_has(fld_index_rec(i)[FLD_FLAGS], "xdel,"));
        EXPECT_EQ(fld_index_rec(i)[FLD_REMOTE], "0");
    }
    // gone from the server, they stay in the cache at the next fetch
    pop_mailbox empty(std::vector<pop_msg>{});
    fetch(empty, 1);
    reload();
    EXPECT_EQ(fld_index_count(), 2);
}

// A copy of a headers-only message is a stub that knows it is one: it keeps
// "rbody," (never a stub that claims to be whole), and its body is fetched
// into the copy's own file, not the inbox's; the server copy stays the
// inbox record's (no DELE after download, `_remote` stays "0").
TEST_F(mail_fetch, a_stub_copy_gets_its_body_in_its_own_folder)
{
    user_info.folders[3] = "Saved";
    user_info.folder_count = 4;
    ini_set(INI_MCACHE_KBYTES, "1");
    std::string m = mail(1);
    m += std::string(1500, 'x') + "\n";
    pop_mailbox srv({msg("u1", m)});
    fetch(srv, 1);
    reload();
    ASSERT_EQ(fld_index_count(), 1);
    ASSERT_TRUE(flag_has(fld_index_rec(0)[FLD_FLAGS], "rbody,"));
    // no body for the copy now: the quota is reached
    user_info.disk_quota = 1;
    user_info.diskuse = 4096;
    ASSERT_EQ(fld_item_copy(0, fld_index_rec_id(0), 3), 1);
    pop_close();
    ASSERT_EQ(fld_index_read(3), 1);
    ASSERT_EQ(fld_index_count(), 1);
    long long copy = fld_index_rec_id(0);
    EXPECT_TRUE(flag_has(fld_index_rec(0)[FLD_FLAGS], "rbody,"));
    EXPECT_EQ(fld_index_rec(0)[FLD_REMOTE], "0");
    EXPECT_NE(read_file(msg_file_path(3, copy)).find("Fendra_flags: rbody,"), std::string::npos);
    // the reader of the copy fetches its body
    user_info.disk_quota = 0;
    ASSERT_EQ(pop_read_rbody(0), 1);
    pop_close();
    EXPECT_FALSE(flag_has(fld_index_rec(0)[FLD_FLAGS], "rbody,"));
    EXPECT_EQ(fld_index_rec(0)[FLD_REMOTE], "0");
    EXPECT_EQ(read_file(msg_file_path(3, copy)), m) << "the copy's file is still the stub";
    EXPECT_FALSE(file_exists(msg_file_path(0, copy))) << "the body went into the inbox";
    EXPECT_FALSE(logged(srv, "dele 1"));
    EXPECT_EQ(srv.box().size(), 1u);
}

TEST_F(mail_fetch, failed_dele_keeps_flags_right)
{
    pop_faults f;
    f.dele_fails = true;
    pop_mailbox srv({msg("u1", mail(1, "a@x", "", "Content-Transfer-Encoding: base64\n"))}, f);
    fetch(srv, 1);
    reload();
    ASSERT_EQ(fld_index_count(), 1);
    const std::string& flags = fld_index_rec(0)[FLD_FLAGS];
    EXPECT_TRUE(flag_has(flags, "file,")) << flags;
    EXPECT_FALSE(flag_has(flags, "rbody,")) << flags;
    EXPECT_FALSE(flag_has(flags, "xdel,")) << flags;
    EXPECT_NE(error_text_get().find("Deleting from host"), std::string::npos);
    EXPECT_EQ(srv.box().size(), 1u);
}

TEST_F(mail_fetch, rset_only_without_dele)
{
    ini_set(INI_RSET, "true");
    user_info.reject_from = {"*@spam.x"};
    pop_mailbox plain(box_of(1));
    fetch(plain);
    EXPECT_TRUE(logged(plain, "rset"));
    SetUp();
    ini_set(INI_RSET, "true");
    user_info.reject_from = {"*@spam.x"};
    pop_mailbox spam({msg("u1", mail(1, "x@spam.x"))});
    fetch(spam);
    EXPECT_TRUE(logged(spam, "dele 1"));
    EXPECT_FALSE(logged(spam, "rset"));
}

TEST_F(mail_fetch, cut_retr_reopens_and_stays_in_step)
{
    pop_faults f;
    f.retr_cut = 2;
    std::vector<pop_msg> b = box_of(3);
    b[1].text = mail(2, "ann@x.example", "", std::string(4000, 'y') + "\n");
    pop_mailbox srv(b, f);
    fetch(srv);
    reload();
    // a reply without its closing "." is a failed download, never a message
    int two = find_subject("s2");
    if (two >= 0) {
        EXPECT_NE(file_of(two), b[1].text.substr(0, file_of(two).size()));
    }
    EXPECT_NE(fetch_state.info_msg.find("I11:"), std::string::npos) << fetch_state.info_msg;
    int three = find_subject("s3");
    ASSERT_GE(three, 0);
    EXPECT_EQ(file_of(three), mail(3));
    int one = find_subject("s1");
    ASSERT_GE(one, 0);
    EXPECT_EQ(file_of(one), mail(1));
}

TEST_F(mail_fetch, cut_retr_with_delete_after_download_deletes_the_right_ones)
{
    // the cut message stays on the server, and the hang-up took back the
    // DELE of the first one (never committed without QUIT); the third goes
    pop_faults f;
    f.retr_cut = 2;
    std::vector<pop_msg> b = box_of(3);
    b[1].text = mail(2, "ann@x.example", "", std::string(4000, 'y') + "\n");
    pop_mailbox srv(b, f);
    fetch(srv, 1);
    std::vector<pop_msg> left = srv.box();
    std::string heard;
    for (const auto& c : srv.log()) heard += c + "|";
    ASSERT_EQ(left.size(), 2u) << heard << error_text_get();
    EXPECT_EQ(left[0].uidl, "u1");
    EXPECT_EQ(left[1].uidl, "u2");
    reload();
    int three = find_subject("s3");
    ASSERT_GE(three, 0);
    EXPECT_EQ(file_of(three), mail(3));
}

// fsize_limit - while it lives, files of this process cannot grow past
// the limit: writes fail as on a full disk (EFBIG instead of ENOSPC)
struct fsize_limit {
    rlimit old{};
    explicit fsize_limit(rlim_t bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit l = old;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~fsize_limit() { setrlimit(RLIMIT_FSIZE, &old); }
};

// Nothing leaves the server before it is safe in the cache. A fault at one
// step of a fetch that deletes after download (the server hangs up or
// stalls inside a RETR, a message file or the index cannot be written)
// leaves each message stored whole or on the server, never a cut file
// listed as a message; the next fetch, from a healthy server, ends with
// every message cached whole once and the server empty.
TEST_F(mail_fetch, faults_never_lose_mail_table)
{
    struct {
        const char* name;
        int cut, stall;
        rlim_t fsize;
        bool index_blocked;
        const char* notice;
    } cases[] = {
        {"hang-up in RETR", 2, 0, 0, false, "I11:"},
        {"stall in RETR", 0, 2, 0, false, "I11:"},
        {"message file not writable", 0, 0, 3000, false, "File too large"},
        {"index not writable before QUIT", 0, 0, 0, true, ""},
    };
    std::vector<pop_msg> box = box_of(3);
    box[1].text = mail(2, "ann@x.example", "", std::string(4000, 'y') + "\n");
    auto whole_or_stub = [&](const char* name) {
        for (int i = 0; i < fld_index_count(); i++) {
            std::string f = file_of(i);
            if (f.find("Fendra_flags: rbody,") != std::string::npos) continue;
            int n = std::atoi(fld_index_rec(i)[FLD_SUBJECT].c_str() + 1);
            EXPECT_TRUE(f == box[(size_t)n - 1].text) << name << ": record " << n << " lists a cut file";
        }
    };
    for (int k = 0; k < 2 * (int)std::size(cases); k++) {
        const auto& c = cases[k / 2];
        bool pipelining = k % 2;  // each fault once with, once without PIPELINING
        SetUp();
        if (c.stall) ini_set(INI_POP_TIMEOUT, "1");
        pop_faults f;
        f.retr_cut = c.cut;
        f.retr_stall = c.stall;
        f.pipelining = pipelining;
        pop_mailbox srv(box, f);
        {
            std::optional<fsize_limit> full;
            if (c.fsize) full.emplace(c.fsize);
            std::optional<rewrite_blocked> blocked;
            if (c.index_blocked) blocked.emplace(0);
            fetch(srv, 1);
        }
        EXPECT_NE(fetch_state.info_msg.find(c.notice), std::string::npos) << c.name << ": " << fetch_state.info_msg;
        reload();
        whole_or_stub(c.name);
        // what left the server is in the cache, whole
        std::set<std::string> left;
        for (const auto& m : srv.box()) left.insert(m.uidl);
        for (const auto& m : box) {
            if (left.count(m.uidl)) continue;
            int n = std::atoi(m.uidl.c_str() + 1);
            int at = find_subject("s" + std::to_string(n));
            ASSERT_GE(at, 0) << c.name << ": " << m.uidl << " left the server and the cache";
            EXPECT_TRUE(file_of(at) == m.text) << c.name << ": " << m.uidl << " not whole";
        }
        // the next fetch finishes the work, the deletions of a session that
        // never reached QUIT included
        ini_set(INI_POP_TIMEOUT, "3");
        pop_faults healthy;
        healthy.pipelining = pipelining;
        pop_mailbox again(srv.box(), healthy);
        fetch(again, 1);
        EXPECT_TRUE(again.box().empty()) << c.name << ": " << again.box().size() << " left on the server";
        reload();
        EXPECT_EQ(fld_index_count(), 3) << c.name;
        for (int n = 1; n <= 3; n++) {
            int at = find_subject("s" + std::to_string(n));
            ASSERT_GE(at, 0) << c.name << n;
            EXPECT_TRUE(file_of(at) == box[(size_t)n - 1].text) << c.name << ": " << n << " not whole";
        }
        TearDown();
    }
}

TEST_F(mail_fetch, header_faults_table)
{
    // -ERR for one TOP, dot-stuffed header lines, missing and duplicate UIDLs
    pop_faults f;
    f.top_err = {2};
    f.dup_uidl = {4};
    std::vector<pop_msg> b = box_of(4);
    b[0].text = "..hidden: 1\n" + mail(1);
    b[2].uidl = "";
    pop_mailbox srv(b, f);
    fetch(srv);
    reload();
    ASSERT_EQ(fld_index_count(), 3);
    int one = find_subject("s1"), three = find_subject("s3"), four = find_subject("s4");
    ASSERT_GE(one, 0);
    ASSERT_GE(three, 0);
    ASSERT_GE(four, 0);
    EXPECT_EQ(file_of(one), "..hidden: 1\n" + mail(1));
    EXPECT_EQ(fld_index_rec(three)[FLD_UIDL], NO_UIDL);
    EXPECT_EQ(file_of(three), mail(3));
    // message 4 repeats message 3's identifier (none here: 2's), yet its
    // own body is the one stored
    EXPECT_EQ(file_of(four), mail(4));
}

TEST_F(mail_fetch, drop_in_mid_burst_then_next_fetch)
{
    ini_set(INI_STREAM_MAX, "5");
    pop_faults f;
    f.drop_at_top = 3;
    pop_mailbox broken(box_of(5), f);
    fetch(broken);
    // no record is listed without its file
    reload();
    for (int i = 0; i < fld_index_count(); i++)
        EXPECT_TRUE(file_exists(msg_file_path(0, fld_index_rec_id(i)))) << fld_index_rec(i)[FLD_SUBJECT];
    pop_mailbox healthy(box_of(5));
    fetch(healthy);
    EXPECT_TRUE(logged(healthy, "retr 3"));
    reload();
    ASSERT_EQ(fld_index_count(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_FALSE(flag_has(fld_index_rec(i)[FLD_FLAGS], "new,"));
        int n = std::atoi(fld_index_rec(i)[FLD_SUBJECT].c_str() + 1);
        EXPECT_EQ(file_of(i), mail(n));
    }
}

// A move out of the inbox that a kill ends before its journal is done (the
// copies made; the source committed too, its DELE sent but no QUIT): once
// the next request has finished the move, the next fetch deletes the server
// copies instead of fetching them again as new mail.
TEST_F(mail_fetch, an_interrupted_move_out_of_the_inbox_deletes_the_server_copies)
{
    static int kill_at = 0;
    for (int kill : {2, 3}) {
        SetUp();
        mail_hooks.pop_delete_item = pop_delete_item;
        user_info.folders[3] = "Saved";
        user_info.folder_count = 4;
        pop_mailbox srv(box_of(2));
        fetch(srv);
        reload();
        std::vector<long long> ids{fld_index_rec_id(0), fld_index_rec_id(1)};
        kill_at = kill;
        pid_t child = fork();
        if (child == 0) {
            fld_cmd_state.move_step = [](int step) {
                if (step == kill_at) _exit(9);
            };
            pop_session_reset();
            entry(srv.port());
            fld_index_read(0);
            fld_items_move(0, ids, 3);
            _exit(0);
        }
        int st = 0;
        waitpid(child, &st, 0);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 9) << kill;
        // the next request finishes the move, then fetches
        fld_index_reset();
        fld_move_replay();
        pop_mailbox again(srv.box());
        ASSERT_EQ(again.box().size(), 2u) << kill << ": nothing was committed";
        fetch(again);
        EXPECT_TRUE(again.box().empty()) << kill;
        EXPECT_FALSE(logged(again, "retr 1")) << kill << ": fetched again as new mail";
        reload();
        EXPECT_EQ(fld_index_count(), 0) << kill;
        ASSERT_EQ(fld_index_read(3), 1);
        EXPECT_EQ(fld_index_count(), 2) << kill;
        TearDown();
    }
}

TEST_F(mail_fetch, sync_table)
{
    // cached: one vanished from this server, one of another host, one the
    // header phase never reaches (it stops at I5)
    user_info.max_download_msgs = 0;
    reload();
    auto add = [](const char* uidl, const char* host, const char* subject) {
        fld_record r;
        r[FLD_UIDL] = uidl;
        r[FLD_MSGID] = std::string("<") + uidl + ">";
        r[FLD_POPHOST] = host;
        r[FLD_POPUSER] = "me";
        r[FLD_REMOTE] = "1";
        r[FLD_SUBJECT] = subject;
        fld_index_append(r);
    };
    add("gone", "127.0.0.1", "vanished");
    add("gone", "pop.other", "other host");
    add("u3", "127.0.0.1", "unreached");
    for (int i = 0; i < 3; i++) write_file(msg_file_path(0, fld_index_rec_id(i)), "x\n");
    pop_mailbox srv(box_of(3));
    fetch(srv);
    reload();
    EXPECT_LT(find_subject("vanished"), 0);
    EXPECT_GE(find_subject("other host"), 0);
    EXPECT_GE(find_subject("unreached"), 0);
    EXPECT_FALSE(logged(srv, "top 3 0"));
}

TEST_F(mail_fetch, emptying_the_cache)
{
    pop_mailbox srv(box_of(2));
    fetch(srv);
    reload();
    ASSERT_EQ(fld_index_count(), 2);
    EXPECT_EQ(empty_newmail(), 2);
    reload();
    EXPECT_EQ(fld_index_count(), 0);
    EXPECT_EQ(user_info.diskuse, 0);
    // a read-only request empties nothing
    pop_mailbox again(box_of(2));
    fetch(again);
    user_info.read_only = true;
    EXPECT_EQ(empty_newmail(), 0);
    user_info.read_only = false;
    reload();
    EXPECT_EQ(fld_index_count(), 2);
}

}  // namespace

namespace {

class cache_emptying : public mail_fetch {
protected:
    // a cached message of a host with its file
    void cached(int folder, const char* host, const char* remote)
    {
        fld_record r;
        r[FLD_MSGID] = std::string("<") + host + std::to_string(fld_index_count()) + ">";
        r[FLD_POPHOST] = host;
        r[FLD_POPUSER] = "me";
        r[FLD_REMOTE] = remote;
        long long id = fld_index_append(r);
        write_file(msg_file_path(folder, id), "x\n");
        user_info.diskuse += 2;
    }
    // how many of the ids folder n's stored index names, and how many of
    // their message files are there
    int stored(int n, const std::vector<long long>& ids)
    {
        EXPECT_EQ(fld_index_read(n), 1);
        int k = 0;
        for (long long id : ids) k += fld_index_find_id(id) >= 0;
        return k;
    }
    int files(int n, const std::vector<long long>& ids)
    {
        int k = 0;
        for (long long id : ids) k += file_exists(msg_file_path(n, id));
        return k;
    }
};

TEST_F(cache_emptying, remote_copies_of_the_current_host_or_all)
{
    struct {
        bool force;
        int removed;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        SetUp();
        user_info.pophosts[0].host = "127.0.0.1";
        user_info.pophosts[0].user = "me";
        reload();
        cached(0, "127.0.0.1", "1");
        cached(0, "pop.other", "1");
        cached(0, "127.0.0.1", "0");  // local: never removed
        EXPECT_EQ(empty_remote_newmail(c.force, false), c.removed) << c.force;
        reload();
        EXPECT_EQ(fld_index_count(), 3 - c.removed) << c.force;
        EXPECT_EQ(user_info.diskuse, 6 - 2 * c.removed) << c.force;
        TearDown();
    }
}

TEST_F(cache_emptying, trash_emptied)
{
    user_info.folders[1] = "Trash";
    user_info.folder_count = 2;
    user_info.trash_name = "Trash";
    ASSERT_EQ(fld_index_read(1), 1);
    cached(1, "pop", "0");
    cached(1, "pop", "0");
    EXPECT_EQ(fld_empty_trash(), 2);
    ASSERT_EQ(fld_index_read(1), 1);
    EXPECT_EQ(fld_index_count(), 0);
    EXPECT_EQ(user_info.diskuse, 0);
    EXPECT_EQ(fld_empty_trash(), 0);
}

// The clean-ups of the cache (the emptying of the trash, of the new-mail
// cache and of the remote new-mail cache, the reconciliation with a server
// that no longer holds the messages) drop the records with the rewritten
// index first and remove their files after: a failed rewrite keeps lines
// and files alike, a rewrite that works takes both.
TEST_F(cache_emptying, files_go_only_after_the_rewrite)
{
    user_info.folders[1] = "Trash";
    user_info.folder_count = 2;
    user_info.trash_name = "Trash";
    pop_mailbox srv({msg("u1", mail(1))});
    struct {
        const char* name;
        int folder;
        std::function<void()> run;
    } cases[] = {
        {"trash", 1, [] { fld_empty_trash(); }},
        {"new-mail cache", 0, [] { empty_newmail(); }},
        {"remote new-mail cache", 0, [] { empty_remote_newmail(true, false); }},
        {"gone from the server", 0, [&] { fetch(srv); }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(user_dir_path(user_info.user_id));
        fld_index_reset();
        entry(srv.port());
        ASSERT_EQ(fld_index_read(c.folder), 1);
        cached(c.folder, "127.0.0.1", "1");
        cached(c.folder, "127.0.0.1", "1");
        const std::vector<long long> ids{fld_index_rec_id(0), fld_index_rec_id(1)};
        {
            rewrite_blocked blocked(c.folder);
            c.run();
        }
        EXPECT_EQ(stored(c.folder, ids), 2) << c.name;
        EXPECT_EQ(files(c.folder, ids), 2) << c.name << ": index lines left without their files";
        c.run();
        EXPECT_EQ(stored(c.folder, ids), 0) << c.name;
        EXPECT_EQ(files(c.folder, ids), 0) << c.name;
    }
}

// A rebuild that cannot write its new index keeps the headers-only stub
// that the old index still names.
TEST_F(cache_emptying, rebuild_keeps_a_stub_until_its_index_is_written)
{
    reload();
    cached(0, "127.0.0.1", "1");
    cached(0, "127.0.0.1", "1");
    const std::vector<long long> ids{fld_index_rec_id(0), fld_index_rec_id(1)};
    write_file(msg_file_path(0, ids[0]), "Subject: s\nFendra_flags: rbody,\n\nleft on the server\n");
    {
        rewrite_blocked blocked(0);
        rebuild_index(0);
    }
    EXPECT_EQ(stored(0, ids), 2);
    EXPECT_EQ(files(0, ids), 2) << "the stub went while the index still names it";
    rebuild_index(0);
    EXPECT_EQ(files(0, {ids[0]}), 0);
    EXPECT_EQ(stored(0, ids), 1);
}

}  // namespace
