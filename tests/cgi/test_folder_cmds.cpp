// test_folder_cmds.cpp - the folder and message commands through the built
// program: the selection, moves and copies, deletes with the trash, the
// folder table, and requests that carry only the cookie
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"

namespace {

class FolderCmds : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    const std::string folders = "folder 3 Saved\nfolder 4 Other\n";
    void SetUp() override
    {
        area.ini("pophost pop.x.example\nno_trash false\n");
        s = std::make_unique<mail_session>(area, folders);
    }
    void messages(int folder, std::vector<int> ids)
    {
        std::vector<index_row> rows;
        for (int id : ids) {
            index_row r = index_message(id);
            r["x-uidl"] = "u" + std::to_string(id);
            r["_remote"] = "0";
            rows.push_back(r);
        }
        s->index(folder, rows);
    }
    // ids - the ids of a folder's index.dat, in order
    std::vector<int> ids(int folder)
    {
        std::vector<int> out;
        std::string path = s->dir + "/" + std::to_string(folder) + "/index.dat";
        if (!file_exists(path)) return out;
        std::string text = read_file(path);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            out.push_back(std::atoi(text.c_str() + at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    bool has_file(int folder, int id)
    {
        return file_exists(s->dir + "/" + std::to_string(folder) + "/m_" + std::to_string(id) + ".dat");
    }
    std::string user_dat() { return read_file(s->dir + "/user.dat"); }
};

TEST_F(FolderCmds, SelectionTakesOnlyOn)
{
    struct row {
        const char* value;
        bool moved;
    } rows[] = {{"on", true}, {"ON", false}, {"1", false}, {"", false}};
    for (const row& r : rows) {
        messages(0, {12});
        messages(3, {});
        s->post(std::string("movesel=Move&fld=0&dstfld=3&sel_12=") + r.value);
        EXPECT_EQ(ids(3).size(), r.moved ? 1u : 0u) << r.value;
        EXPECT_EQ(ids(0).size(), r.moved ? 0u : 1u) << r.value;
    }
}

TEST_F(FolderCmds, MoveselMovesTheSelectionOnce)
{
    messages(0, {1, 2, 3});
    messages(4, {});
    cgi_result out = s->post("movesel=Move&fld=0&dstfld=4&sel_1=on&sel_3=on");
    EXPECT_EQ(ids(0), std::vector<int>{2}) << out.out;
    EXPECT_EQ(ids(4).size(), 2u);
    for (int id : ids(4)) EXPECT_TRUE(has_file(4, id));
    EXPECT_FALSE(has_file(0, 1));
    EXPECT_NE(user_dat().find("dfld 4"), std::string::npos) << user_dat();
}

// A headers-only message whose body cannot be fetched is not moved: the
// move would take its server copy, the only whole one, away. A copy takes
// the stub as it is, still flagged as one, so its reader fetches the body.
TEST_F(FolderCmds, AStubWhoseBodyStaysOnTheServerIsNotMoved)
{
    for (const char* request : {"movesel=Move&fld=0&dstfld=3&sel_12=on", "moveto=Move&fld=0&dstfld=3&item=12"}) {
        index_row stub = index_message(12);
        stub["_flags"] = "rbody,";  // its server cannot be reached
        s->index(0, {stub});
        messages(3, {});
        s->post(request);
        EXPECT_EQ(ids(0), std::vector<int>{12}) << request;
        EXPECT_TRUE(has_file(0, 12)) << request;
        EXPECT_TRUE(ids(3).empty()) << request;
    }
    s->post("copysel=Copy&fld=0&dstfld=3&sel_12=on");
    EXPECT_EQ(ids(0), std::vector<int>{12});
    ASSERT_EQ(ids(3).size(), 1u);
    std::string line = read_file(s->dir + "/3/index.dat");
    std::vector<std::string> fields;
    for (size_t at = 0, tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        fields.push_back(line.substr(at, tab - at));
    ASSERT_GT(fields.size(), (size_t)FLD_REMOTE);
    EXPECT_NE(fields[FLD_FLAGS].find("rbody,"), std::string::npos) << line;
    EXPECT_EQ(fields[FLD_REMOTE], "0") << line;
}

TEST_F(FolderCmds, SameFolderIsRefused)
{
    messages(3, {5});
    cgi_result out = s->post("movesel=Move&fld=3&dstfld=3&sel_5=on");
    EXPECT_NE(out.body.find("Source=Destination"), std::string::npos) << out.body;
    EXPECT_EQ(ids(3), std::vector<int>{5});
    EXPECT_TRUE(has_file(3, 5));
}

TEST_F(FolderCmds, CopyselKeepsTheSourceAndAddsNoDuplicate)
{
    messages(3, {5});
    messages(4, {});
    s->post("copysel=Copy&fld=3&dstfld=4&sel_5=on");
    s->post("copysel=Copy&fld=3&dstfld=4&sel_5=on");
    EXPECT_EQ(ids(3), std::vector<int>{5});
    EXPECT_EQ(ids(4).size(), 1u);
}

TEST_F(FolderCmds, DeleteGoesToTheTrashOnceAndFromTheTrashForGood)
{
    messages(3, {7});
    messages(1, {});
    s->get("cmd=delitem&fld=3&item=7");
    EXPECT_TRUE(ids(3).empty());
    ASSERT_EQ(ids(1).size(), 1u);
    int in_trash = ids(1)[0];
    s->get("cmd=delitem&fld=1&item=" + std::to_string(in_trash));
    EXPECT_TRUE(ids(1).empty());
    EXPECT_FALSE(has_file(1, in_trash));
}

TEST_F(FolderCmds, DeleteWithoutTrashCopies)
{
    area.ini("pophost pop.x.example\n");  // no_trash unset: no trash copies
    messages(3, {7});
    messages(1, {});
    s->get("cmd=delitem&fld=3&item=7");
    EXPECT_TRUE(ids(3).empty());
    EXPECT_TRUE(ids(1).empty());
}

TEST_F(FolderCmds, AFailedTrashCopyDeletesNothing)
{
    messages(3, {7, 8});
    std::filesystem::create_directories(s->dir + "/1/index.dat");
    s->post("delsel=Delete&fld=3&sel_7=on&sel_8=on");
    EXPECT_EQ(ids(3), (std::vector<int>{7, 8}));
    EXPECT_TRUE(has_file(3, 7));
}

TEST_F(FolderCmds, RejselAddsEachSenderOnce)
{
    index_row a = index_message(1), b = index_message(2), c = index_message(3);
    a["from:"] = "A <a@x.example>";
    b["from:"] = "B <b@x.example>";
    c["from:"] = "A again <a@x.example>";
    s->index(3, {a, b, c});
    s->post("rejsel=Reject&fld=3&sel_1=on&sel_2=on&sel_3=on");
    std::string rec = user_dat();
    EXPECT_NE(rec.find("a@x.example"), std::string::npos) << rec;
    EXPECT_NE(rec.find("b@x.example"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("a@x.example"), rec.rfind("a@x.example")) << rec;
}

TEST_F(FolderCmds, CookieOnlyRequestsChangeNothing)
{
    messages(3, {7});
    messages(4, {});
    std::string cookie = "utok=" + url_escape(s->token());
    for (const std::string& q : {std::string("cmd=delitem&fld=3&item=7"), std::string("cmd=fld_create&newname=X"),
                                 std::string("cmd=delsel&fld=3&sel_7=on"), std::string("fld=3&item_del_7=Delete")}) {
        cgi_result out = cgi_get(area, q, {{"HTTP_COOKIE", cookie}});
        EXPECT_EQ(ids(3), std::vector<int>{7}) << q << out.out;
        EXPECT_EQ(user_dat().find("X\n"), std::string::npos) << q;
    }
    // the same with the page's own token acts
    s->get("cmd=delitem&fld=3&item=7");
    EXPECT_TRUE(ids(3).empty());
}

TEST_F(FolderCmds, FolderTable)
{
    cgi_result dup = s->post("fld_create=Create&newname=saved");
    EXPECT_NE(dup.body.find("Sorry, that folder already exists"), std::string::npos) << dup.body;
    // a line feed in a name adds no line to user.dat
    s->post("fld_create=Create&newname=Evil%0Apophost 1 evil.example");
    std::string rec = user_dat();
    EXPECT_EQ(rec.find("\npophost 1"), std::string::npos) << rec;
    EXPECT_NE(rec.find("folder 5 Evil pophost 1 evil.example\n"), std::string::npos) << rec;
    // a folder holding a message stays
    messages(4, {9});
    cgi_result full = s->post("fld_delete=Delete&dstfld=4");
    EXPECT_NE(full.body.find("Cannot delete folder Other as it contains 1 items"), std::string::npos) << full.body;
    EXPECT_NE(user_dat().find("folder 4 Other"), std::string::npos);
    // an empty one goes, and its slot is taken by the next new folder
    s->post("fld_delete=Delete&dstfld=3");
    EXPECT_EQ(user_dat().find("Saved"), std::string::npos) << user_dat();
    s->post("fld_create=Create&newname=Fresh");
    EXPECT_NE(user_dat().find("folder 3 Fresh"), std::string::npos) << user_dat();
    // a rename is in user.dat at once and survives the next write
    s->post("fld_rename4=Rename&f_name4=Kept");
    EXPECT_NE(user_dat().find("folder 4 Kept"), std::string::npos) << user_dat();
    s->post("fld_create=Create&newname=Another");
    rec = user_dat();
    EXPECT_NE(rec.find("folder 4 Kept"), std::string::npos) << rec;
    EXPECT_NE(rec.find("Another"), std::string::npos) << rec;
    // the inbox, the trash and the copies folder keep their names
    for (int n : {0, 1, 2}) {
        std::string k = std::to_string(n);
        cgi_result r = s->post("fld_rename" + k + "=Rename&f_name" + k + "=Z");
        EXPECT_NE(r.body.find("Cant rename that folder"), std::string::npos) << r.body;
    }
    // a folder number the table has no name for acts on nothing
    cgi_result bad = s->post("fld_delete=Delete&dstfld=150");
    EXPECT_NE(bad.body.find("Invalid folder"), std::string::npos) << bad.body;
}

TEST_F(FolderCmds, ListVariants)
{
    messages(1, {7});
    messages(2, {8, 9});
    // the stub's check for new mail waits: the last fetch was just now
    s->record(folders + "fetch_last " + std::to_string((long)std::time(nullptr)) + "\n");
    struct row {
        const char* query;
        const char* expect;
    } rows[] = {
        {"cmd=list_waste", "<title>Trash Can"},
        {"cmd=list_copy", "<title>Copies to self"},
        {"cmd=stub", "messages, 0 new"},
    };
    for (const row& r : rows) {
        cgi_result out = s->get(r.query);
        EXPECT_NE(out.body.find(r.expect), std::string::npos) << r.query << out.body;
    }
}

}  // namespace
