// test_folder_dovecot.cpp - moves, deletes and rules of the built program
// against the real Dovecot: an inbox message leaves the server when it is
// moved or deleted, a message of another folder touches no server, and a
// rule files new mail into a folder and off the server as it is fetched
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/peer_accounts.h"

namespace {

std::string mail(const std::string& subject)
{
    return "From: Bob <bob@x.example>\nTo: me@x.example\nSubject: " + subject + "\nMessage-ID: <" + subject +
           std::to_string(getpid()) + "@x>\n\nbody of " + subject + "\n";
}

class FolderDovecot : public ::testing::Test {
protected:
    cgi_area area;
    std::string name;
    env_map browser;
    std::string token;
    void SetUp() override
    {
        if (peers_dir().empty() || !std::getenv("POP_PORT")) GTEST_SKIP() << "no peers";
        name = "fd" + std::to_string(getpid()) + std::to_string(rand() % 100000);
        add_account(name, "pw-1");
        area.ini("pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) +
                 "\nno_tcode true\nno_trash false\n");
    }
    std::string user_dir() { return area.work + "/u_" + name.substr(0, 2) + "/" + name + "@127_0_0_1"; }
    void login()
    {
        cgi_result r = cgi_post(area, "cmd=login&user=" + name + "&pass=pw-1", {{"REMOTE_ADDR", "127.0.0.1"}});
        token = set_cookie_value(r.header, "utok");
        ASSERT_FALSE(token.empty()) << r.out;
        browser = {{"HTTP_COOKIE", "utok=" + token + "; utokc=" + set_cookie_value(r.header, "utokc")},
                   {"REMOTE_ADDR", "127.0.0.1"}};
    }
    cgi_result get(const std::string& q) { return cgi_get(area, q + "&utoken=" + url_escape(token), browser); }
    cgi_result post(const std::string& b) { return cgi_post(area, b + "&utoken=" + url_escape(token), browser); }
    // the index of a folder: its lines
    std::vector<std::string> index(int folder)
    {
        std::vector<std::string> out;
        std::string path = user_dir() + "/" + std::to_string(folder) + "/index.dat";
        if (!file_exists(path)) return out;
        std::string text = read_file(path);
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(at, end - at));
        }
        return out;
    }
    std::string id_of(int folder, const std::string& subject)
    {
        for (const std::string& line : index(folder))
            if (line.find("\t" + subject + "\t") != std::string::npos) return line.substr(0, line.find('\t'));
        return "";
    }
    size_t on_server() { return maildir_texts(name).size(); }
};

TEST_F(FolderDovecot, InboxMovesAndDeletesReachTheServerOthersDoNot)
{
    for (const char* s : {"one", "two", "three"}) maildir_drop(name, mail(s));
    login();
    get("cmd=fld_create&newname=Saved");
    get("cmd=fld_create&newname=Other");
    get("cmd=list_new");
    ASSERT_EQ(index(0).size(), 3u);
    ASSERT_EQ(on_server(), 3u);
    // moved out of the inbox: gone from the server
    std::string one = id_of(0, "one");
    get("cmd=list&fld=0");
    cgi_result moved = post("moveto=1&fld=0&dstfld=3&item=" + one);
    EXPECT_EQ(on_server(), 2u) << moved.body;
    EXPECT_NE(id_of(3, "one"), "");
    // moved between two other folders: the server keeps what it has
    post("movesel=1&fld=3&dstfld=4&sel_" + id_of(3, "one") + "=on");
    EXPECT_NE(id_of(4, "one"), "");
    EXPECT_EQ(on_server(), 2u);
    // deleted from the inbox: into the trash, off the server
    get("cmd=delitem&fld=0&item=" + id_of(0, "two"));
    EXPECT_EQ(on_server(), 1u);
    EXPECT_NE(id_of(1, "two"), "");
    EXPECT_EQ(id_of(0, "two"), "");
    // copied out of the inbox: the server keeps it
    post("copysel=1&fld=0&dstfld=3&sel_" + id_of(0, "three") + "=on");
    EXPECT_EQ(on_server(), 1u);
    EXPECT_NE(id_of(3, "three"), "");
    EXPECT_NE(id_of(0, "three"), "");
}

TEST_F(FolderDovecot, ARuleFilesNewMailAtTheFetch)
{
    login();
    get("cmd=fld_create&newname=Offers");
    std::string dat = read_file(user_dir() + "/user.dat");
    write_file(user_dir() + "/user.dat", dat + "rule 0 Subject\tspecial offer\tMove\tOffers\t\t0\nhas_checksum 0\n");
    maildir_drop(name, mail("A SPECIAL OFFER for you"));
    maildir_drop(name, mail("plain"));
    cgi_result r = get("cmd=list_new");
    EXPECT_NE(id_of(3, "A SPECIAL OFFER for you"), "") << r.body;
    EXPECT_EQ(id_of(0, "A SPECIAL OFFER for you"), "");
    EXPECT_NE(id_of(0, "plain"), "");
    EXPECT_EQ(on_server(), 1u);
}

}  // namespace
