// test_setup_install.cpp - what the install and upgrade flows take from the
// installed program's settings, and the images URL they suggest
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "setup/install.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wizard_drive.h"

namespace {

// Runs the wizard's settings code in a scratch directory that is also the working directory, so
// relative file names and the absolute ones from p() reach the same files. The answers live in the
// global wiz, which pk points into; SetUp refills them before a test, and TearDown resets them
// together with the log. Console output is captured between the two, so the capture begun in SetUp
// has to be ended in TearDown. The tests put rows into the table, call the function and compare
// the URL or the rows that come back.
struct setup_install : ::testing::Test {
    scratch_dir dir;
    ini_context* pk = &wiz.pkvalues;
    void SetUp() override
    {
        wizard_fresh_answers();
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        wizard_reset();
        wlog_reset();
    }
    std::string p(const std::string& rel) { return dir.path + "/" + rel; }
};

TEST_F(setup_install, images_url_from_the_document_root)
{
    // The URL is what remains of the images directory below the document root:
    // /srv/www/htdocs/hbimg gives /hbimg. A slash ending the CGI path changes nothing, and an
    // images directory that is the root itself gives "/" rather than an empty string.
    struct {
        const char* cgi;
        const char* images;
        const char* url;
    } cases[] = {
        {"/usr/lib/cgi-bin", "/var/www/html/hbimg", "/hbimg"},
        {"/home/httpd/cgi-bin", "/home/httpd/html/hbimg", "/hbimg"},
        {"/home/httpd/cgi-bin/", "/home/httpd/html/img/hb", "/img/hb"},
        {"/srv/cgi", "/srv/www/htdocs/hbimg", "/hbimg"},
        {"/usr/lib/cgi-bin", "/var/www/html", "/"},
    };
    for (const auto& c : cases) {
        pk_put(pk, PK_CGI_PATH, c.cgi);
        pk_put(pk, PK_HBIMG_DIR, c.images);
        EXPECT_EQ(relative_images_url(pk), c.url) << c.images;
    }
}

// The installed program's settings file is the web server's user's: lines
// appended there choose no directory, name or program of root's.
TEST_F(setup_install, the_web_users_settings_steer_nothing)
{
    mkdir("cgi", 0755);
    mkdir("t", 0770);
    mkdir("elsewhere", 0755);
    // The three mail lines are taken over. The directory and name lines after them are not,
    // although elsewhere and /etc are real directories.
    write_file("cgi/fendra.ini",
               "pophost mail.good.example\nsmtphost smtp.good.example\ndomain good.example\n"
               "templates " + p("elsewhere") + "\ninstall_dir /etc\nworkarea /etc\n"
               "wml_name ../outside/evil\ncgi_name other\nprod_name kalmist\nhbimg_dir /etc\n"
               "cgi_path /cgi-bin\nmanual /etc\n");
    for (auto [row, v] : {std::pair{PK_CGI_PATH, p("cgi")}, {PK_CGI_NAME, std::string("fendra")},
                          {PK_TEMPLATES, p("t")}, {PK_PROD_NAME, std::string("fendra")},
                          {PK_WML_NAME, std::string("tindrel")}, {PK_HBIMG_DIR, p("img")}})
        pk_put(pk, row, v);
    bool loaded = false;
    EXPECT_NE(load_installed(pk, loaded, "ini", "dat"), 0);
    EXPECT_FALSE(loaded);
    // The install directory and the work area were not put above, and come out as the templates
    // directory rather than /etc.
    struct {
        int row;
        std::string value;
    } rows[] = {
        {PK_POPHOST, "mail.good.example"}, {PK_SMTPHOST, "smtp.good.example"},
        {PK_DOMAIN, "good.example"},      {PK_TEMPLATES, p("t")},
        {PK_INSTALL_DIR, p("t")},         {PK_WORKAREA, p("t")},
        {PK_WML_NAME, "tindrel"},         {PK_CGI_NAME, "fendra"},
        {PK_PROD_NAME, "fendra"},         {PK_HBIMG_DIR, p("img")},
        {PK_CGI_PATH, p("cgi")},          {PK_MANUAL, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(pk_str(pk, r.row), r.value) << pkvalues_table[r.row].name;

    // Its templates directory leads to the wizard's own record there, which
    // counts only while it is root's and nobody else may write it.
    write_file("elsewhere/pksetup.dat", "templates " + p("elsewhere") + "\nwml_name webwml\n");
    chmod("elsewhere/pksetup.dat", 0666);
    EXPECT_NE(load_installed(pk, loaded, "ini", "dat"), 0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(pk_str(pk, PK_WML_NAME), "tindrel");
    // The content is the same as before and the mode alone differs, so it was the 0666 that kept
    // the record from counting.
    chmod("elsewhere/pksetup.dat", 0600);
    EXPECT_NE(load_installed(pk, loaded, "ini", "dat"), 0);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(pk_str(pk, PK_TEMPLATES), p("elsewhere"));
    EXPECT_EQ(pk_str(pk, PK_WML_NAME), "webwml");
}

}  // namespace
