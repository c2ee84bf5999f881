// test_key_pages.cpp - the key pages and the screening page through the
// built program, in a session: without an engine each key page answers the
// error page with its own failure text; the screening page makes the
// user's "kuser.dat" and its save lands in it
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"

namespace {

// SetUp's directory and token() both have to agree with this login: the directory spells its host
// as pop_x_example, and the token is built from the unchanged text.
const std::string ID = "kim@pop.x.example";

// Each test starts with a fresh area and a user record that already holds a live session, so
// requests can go straight to a page without logging in first.
class KeyPages : public ::testing::Test {
protected:
    cgi_area area;
    std::string dir;
    void SetUp() override
    {
        area.ini("pophost pop.x.example\nsmtphost smtp.x.example\n");
        dir = area.work + "/u_ki/kim@pop_x_example";
        std::filesystem::create_directories(dir + "/0");
        // The session times lie one minute back, so the session counts as recent. The tcode and
        // remote_addr written below must stay equal to those used in token() and addr(), or the
        // requests no longer belong to this session.
        long now = (long)time(nullptr);
        write_file(dir + "/user.dat", "folder 0 New Mail\nfolder 1 Trash Can\npophost 0 pop.x.example\tkim\t\t0\t\t110\n"
                                      "last_login " + std::to_string(now - 60) + "\nlog_time " +
                                          std::to_string(now - 60) + "\ntcode 40417\nremote_addr 10.1.2.3\n");
    }
    // The scramble takes the login, the record's tcode and the local day of the year, so the token
    // is worked out anew for each request rather than kept. It is escaped because it travels
    // inside a query or form body.
    std::string token()
    {
        time_t t = time(nullptr);
        struct tm tm;
        localtime_r(&t, &tm);
        return url_escape(ID + "_" + pass_scramble(ID, "40417", tm.tm_yday));
    }
    cgi_result post(const std::string& body) { return cgi_post(area, "utoken=" + token() + "&" + body, addr()); }
    static env_map addr() { return {{"REMOTE_ADDR", "10.1.2.3"}}; }
};

TEST_F(KeyPages, without_an_engine_each_page_answers_its_failure_text)
{
    // "no address" is the one case that fails on its input: key_email=kim has no @, so the answer
    // differs from that of the full key generation request above it.
    const struct {
        const char* what;
        bool get;
        std::string request;
        const char* error;
    } cases[] = {
        {"key list", true, "cmd=keylist", "Could not get list from pgp"},
        {"key list button", false, "f_keylist=1", "Could not get list from pgp"},
        {"key generation", false, "r_keymake=1&key_name=Kim&key_email=kim%40x.example&key_pass=pp",
         "W4: PGP key creation failed"},
        {"no address", false, "r_keymake=1&key_name=Kim&key_email=kim", "EMAIL address must be defined"},
        {"signing key 2", false, "cmd_keyuid_2=0x22&cmd_keysig_2=Use+in+Sig", "Unable to extract key"},
        {"delete", false, "cmd_keyuid_0=0x1&cmd_keydel_0=Delete", "Unable to delete key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cgi_result r = c.get ? cgi_get(area, c.request + "&utoken=" + token(), addr()) : post(c.request);
        // A failed key action is still an answered request: the status stays 0 and the failure
        // shows only in the page.
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.body.find("<title>Something went wrong"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
    }
    // Checked after the loop because the "signing key 2" case asks for a signature key; its
    // failure must not leave a file behind.
    EXPECT_FALSE(file_exists(dir + "/pgp.sig"));
}

TEST_F(KeyPages, the_key_form_and_the_section_form)
{
    cgi_result make = post("f_keymake=1");
    EXPECT_NE(make.body.find("name=\"r_keymake\""), std::string::npos) << make.body;
    // The form has to carry the section number back, so sec=1 must return as a field value next to
    // the keypass field.
    cgi_result read = cgi_get(area, "cmd=item_pgp&item=3&sec=1&fld=0&utoken=" + token(), addr());
    EXPECT_NE(read.body.find("name=\"sec\" value=\"1\""), std::string::npos) << read.body;
    EXPECT_NE(read.body.find("name=\"keypass\""), std::string::npos);
}

TEST_F(KeyPages, folder_numbers_are_checked_and_no_path_is_shown)
{
    // The user record names only folders 0 and 1, so 9 is a well-formed number without a folder,
    // while x is no number at all. Both the key import and the section form must refuse all four
    // values.
    for (const char* fld : {"150", "-7", "x", "9"}) {
        SCOPED_TRACE(fld);
        cgi_result add = post(std::string("keyadd=1&item=3&fld=") + fld);
        EXPECT_NE(add.body.find("Invalid folder number"), std::string::npos) << add.body;
        EXPECT_EQ(add.out.find(area.dir), std::string::npos) << add.out;
        cgi_result read = cgi_get(area, std::string("cmd=item_pgp&item=3&sec=1&fld=") + fld + "&utoken=" + token(),
                                  addr());
        EXPECT_NE(read.body.find("Invalid folder number"), std::string::npos) << read.body;
        EXPECT_EQ(read.body.find("name=\"keypass\""), std::string::npos);
    }
}

TEST_F(KeyPages, the_screening_page_makes_the_file_and_the_save_lands_in_it)
{
    cgi_result page = cgi_get(area, "cmd=kconf&utoken=" + token(), addr());
    EXPECT_NE(page.body.find("<title>Screening"), std::string::npos) << page.body;
    std::string text = read_file(dir + "/kuser.dat");
    // rfind with position 0 can match only at the start, so this asks whether the file begins with
    // the header line.
    EXPECT_EQ(text.rfind("# ini file written by Pelmora 2.8a\r\n", 0), 0u);
    // The line breaks on both sides pin a whole line, so a commented-out or longer setting would
    // not match. The value comes from smtphost in the ini text.
    EXPECT_NE(text.find("\r\nsmtp_address smtp.x.example\r\n"), std::string::npos);
    // The friends field holds two addresses parted by an encoded CR LF; the save must turn them
    // into two friend lines. The file is read again afterwards, since text still holds the state
    // before the save.
    post("savekconf=1&k_friends=amy%40x.example%0D%0Abo%40y.example&k_check_mins=30");
    text = read_file(dir + "/kuser.dat");
    EXPECT_NE(text.find("\r\n# List of Friends\r\nfriend amy@x.example\r\nfriend bo@y.example\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\ncheck_mins 30\r\n"), std::string::npos);
}

}  // namespace
