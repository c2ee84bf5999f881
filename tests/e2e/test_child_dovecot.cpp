// test_child_dovecot.cpp - child accounts against the real peers: a child
// registered with a wrong and then the right POP password (Dovecot), and a
// held message accepted: resent to the child through Postfix, its copies
// gone from the parent's folder and server, the sender on the child's list
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/peer_accounts.h"

namespace {

class ChildDovecot : public ::testing::Test {
protected:
    cgi_area area;
    std::string parent, child;
    env_map browser;
    std::string token;
    void SetUp() override
    {
        if (peers_dir().empty() || !std::getenv("POP_PORT") || !std::getenv("SMTP_PORT"))
            GTEST_SKIP() << "no peers";
        std::string tag = std::to_string(getpid()) + std::to_string(rand() % 100000);
        parent = "pa" + tag;
        child = "ch" + tag;
        add_account(parent, "parent-pw");
        add_account(child, "child-pw");
        area.ini("pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) + "\nsmtphost 127.0.0.1\nsmtp_port " +
                 std::getenv("SMTP_PORT") + "\ndomain x.example\nno_tcode true\n");
        cgi_result r = cgi_post(area, "cmd=login&user=" + parent + "&pass=parent-pw", {{"REMOTE_ADDR", "127.0.0.1"}});
        token = set_cookie_value(r.header, "utok");
        ASSERT_FALSE(token.empty()) << r.out;
        browser = {{"HTTP_COOKIE", "utok=" + token + "; utokc=" + set_cookie_value(r.header, "utokc")},
                   {"REMOTE_ADDR", "127.0.0.1"}};
        std::ofstream(dir_of(parent, "127_0_0_1") + "/user.dat", std::ios::app)
            << "dflt_reply " << parent << "@x.example\nhas_checksum 0\n";
    }
    std::string dir_of(const std::string& name, const std::string& host)
    {
        return area.work + "/u_" + name.substr(0, 2) + "/" + name + "@" + host;
    }
    cgi_result get(const std::string& q) { return cgi_get(area, q + "&utoken=" + url_escape(token), browser); }
    cgi_result post(const std::string& b) { return cgi_post(area, b + "&utoken=" + url_escape(token), browser); }
    std::string file(const std::string& path) { return file_exists(path) ? read_file(path) : std::string(); }
};

TEST_F(ChildDovecot, LoadWithABadThenAGoodPassword)
{
    std::string dat = dir_of(child, "127_0_0_1") + "/user.dat";
    cgi_result bad = post("child_load=1&child_edit=" + child + "&child_pass=wrong");
    EXPECT_EQ(file(dat).find("parent"), std::string::npos) << file(dat);
    EXPECT_EQ(file(dir_of(parent, "127_0_0_1") + "/user.dat").find("ch: "), std::string::npos);
    EXPECT_EQ(bad.body.find("child-pw"), std::string::npos);

    cgi_result good = post("child_load=1&child_edit=" + child + "&child_pass=child-pw");
    std::string text = file(dat);
    EXPECT_NE(text.find("parent " + parent + "@x.example\nhas_checksum 0\n"), std::string::npos) << text << good.out;
    EXPECT_NE(file(dir_of(parent, "127_0_0_1") + "/user.dat").find("ch: " + child + "@127.0.0.1"), std::string::npos);
    EXPECT_EQ(good.body.find("You are not registered as parent"), std::string::npos) << good.body;
}

TEST_F(ChildDovecot, AcceptResendsThroughPostfixAndDeletesTheCopies)
{
    // the child is registered as its mail address names it
    std::string caddr = child + "@x.example";
    std::string cdir = dir_of(child, "x_example");
    std::filesystem::create_directories(cdir);
    write_file(cdir + "/user.dat", "sig kept\nparent " + parent + "@x.example\nhas_checksum 0\n");
    std::ofstream(dir_of(parent, "127_0_0_1") + "/user.dat", std::ios::app) << "ch: " << caddr << "\n";
    maildir_drop(parent, "From: Stranger <st@x.example>\nTo: " + caddr + "\nX-Child-To: " + caddr +
                             "\nSubject: held" + std::to_string(getpid()) + "\n\nhello child\n");
    get("cmd=list_new");
    std::string index = file(dir_of(parent, "127_0_0_1") + "/0/index.dat");
    ASSERT_FALSE(index.empty());
    std::string id = index.substr(0, index.find('\t'));
    cgi_result out = post("child_accept=1&fld=0&item=" + id);

    std::vector<std::string> got = pop_wait_count(child, "child-pw", 1);
    ASSERT_EQ(got.size(), 1u) << out.out;
    EXPECT_NE(got[0].find("hello child"), std::string::npos);
    EXPECT_NE(got[0].find("held" + std::to_string(getpid())), std::string::npos);
    EXPECT_TRUE(maildir_texts(parent).empty()) << "the server copy is deleted";
    EXPECT_EQ(file(dir_of(parent, "127_0_0_1") + "/0/index.dat").find(id + "\t"), std::string::npos);
    std::string cdat = file(cdir + "/user.dat");
    EXPECT_NE(cdat.find("sig kept\n"), std::string::npos) << cdat;
    EXPECT_NE(cdat.find("af: st@x.example\nhas_checksum 0\n"), std::string::npos) << cdat;
}

}  // namespace
