// test_auto_login_cgi.cpp - a user handed over by pass file and redirect
// through the built program: the sending session's redirect and file, the
// receiving login that takes the file once, and the hand-overs refused
// before any file is made
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/mail_session.h"

namespace fs = std::filesystem;

namespace {

class AutoLoginCgi : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    void SetUp() override
    {
        area.ini("pophost pop.x.example\n"
                 "auto_login 2 $(server)/cgi/prog $(workarea)\n"
                 "auto_login 4 http://other.example/x.cgi\n");
        s = std::make_unique<mail_session>(area);
    }
    // pass_files - the pass files in the work area
    int pass_files()
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(area.work))
            if (e.path().filename().string().starts_with("pf_")) n++;
        return n;
    }
};

TEST_F(AutoLoginCgi, HandOverAndLoginOnTheOtherSide)
{
    cgi_result r = s->get("cmd=send_auto_login&n=2", {{"SERVER_NAME", "mail.example"}});
    const std::string lead = "Location: http://mail.example/cgi/prog?cmd=auto_login&user=ann&pass_file=";
    size_t at = r.header.find(lead);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string name = r.header.substr(at + lead.size(), 9);
    EXPECT_EQ(r.header.substr(at + lead.size() + 9), "&&") << r.header;
    EXPECT_TRUE(r.header.starts_with("Content-type: text/html\n")) << r.header;

    std::string path = area.work + "/" + name + ".tmp";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string line = {char('p' + 'a'), char('w' + 'n'), '\n'};
    EXPECT_EQ(read_file(path), line);

    // the browser follows the redirect: the user is logged in there, with
    // the cookies that bind the session to the browser
    cgi_result in = cgi_get(area, "cmd=auto_login&user=ann&pass_file=" + name + "&&");
    EXPECT_NE(in.header.find("Set-cookie: utok=ann"), std::string::npos) << in.out;
    EXPECT_FALSE(file_exists(path));
    env_map browser = {{"HTTP_COOKIE", "utok=" + set_cookie_value(in.header, "utok") +
                                           "; utokc=" + set_cookie_value(in.header, "utokc")}};
    EXPECT_TRUE(cgi_get(area, "cmd=check", browser).body.starts_with("+OK")) << in.header;
    // the same redirect again finds no file and logs nobody in
    cgi_result again = cgi_get(area, "cmd=auto_login&user=ann&pass_file=" + name + "&&");
    EXPECT_EQ(again.header.find("Set-cookie: utok=ann"), std::string::npos) << again.out;
}

TEST_F(AutoLoginCgi, RefusedHandOversMakeNoFile)
{
    struct row {
        const char *why, *query, *error;
    } rows[] = {
        {"a target number out of range", "n=11", "Transfer 11 failed"},
        {"a target without a pass-file directory", "n=4", "Transfer 4 failed"},
        {"a line end in the extra text", "n=2&extra=%250D%250ALocation:%2520x", "Transfer 2 failed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        cgi_result res = s->get(std::string("cmd=send_auto_login&") + r.query);
        EXPECT_NE(res.body.find(r.error), std::string::npos) << res.out;
        EXPECT_EQ(res.header.find("Location:"), std::string::npos) << res.header;
        EXPECT_EQ(pass_files(), 0);
    }
}

}  // namespace
