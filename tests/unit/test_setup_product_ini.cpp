// test_setup_product_ini.cpp - the CGI settings file the wizard writes
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "setup/flows.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wizard_drive.h"

namespace {

// Checks the settings text built from the wizard's answers and a settings template, and the file
// written from it. SetUp fills the answer table in the global wiz with values that differ from row
// to row, so a line fed from the wrong answer shows. A test then creates an empty .cgi file in the
// working directory, and which program lies there changes what the same call writes for tindrel.
// TearDown ends the output capture and resets the shared table.
struct setup_product_ini : ::testing::Test {
    scratch_dir dir;
    ini_context* pk = &wiz.pkvalues;
    void SetUp() override
    {
        wizard_fresh_answers();
        for (auto [n, v] : {std::pair{"domain", "example.org"}, {"pophost", "pop.example.org"},
                            {"imaphost", "imap.example.org"}, {"smtphost", "smtp.example.org"},
                            {"templates", "/t"}, {"hbimg", "/img"}, {"version", "3.1"},
                            {"wap_templates", "/t/wap"}, {"wap_hbimg", "/img/wap"},
                            {"tpl_set", "1 /t/a /img/a a Set"}, {"wap_tpl_set", "1 /t/w /i/w w Set"},
                            {"bulletin_path", "/t/b"}})
            ini_add(pk, n, v);
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        wizard_reset();
        wlog_reset();
    }
};

// Several lines hold the word pophost to try the matching: a setting is dropped when its whole
// name starts the line, so the comment, pophostname and the indented line stay.
const std::string TEMPLATE =
    "# settings template: pophost is set below\n"
    "pophost old.example\n"
    "pophostname stays\n"
    " pophost indented-stays\n"
    "imaphost gone\n"
    "tpl_set 1 /old/marble /hbimg marble Set\n"
    "debug false\n";

TEST_F(setup_product_ini, main_kit_line_table)
{
    write_file("fendra.cgi", "");
    std::string text = product_ini_text(pk, "fendra", TEMPLATE);
    // For fendra the template's imaphost line is dropped and not written again, while its tpl_set
    // line stays. The workarea line repeats the templates answer.
    EXPECT_EQ(text,
              "# fendra.ini created by pksetup, version 3.0h for fendra, version 3.1\n\n"
              "# settings template: pophost is set below\n"
              "pophostname stays\n"
              " pophost indented-stays\n"
              "tpl_set 1 /old/marble /hbimg marble Set\n"
              "debug false\n"
              "\n\n"
              "domain example.org\n"
              "pophost pop.example.org\n"
              "smtphost smtp.example.org\n"
              "templates /t\n"
              "workarea /t\n"
              "hbimg /img\n"
              "# Never change the next line, even if you change pophost\n"
              "original_pophost pop.example.org\n");
}

TEST_F(setup_product_ini, sibling_kits_write_their_sets)
{
    write_file("saronel.cgi", "");
    ini_add(pk, "allow_host_login", "a.example");
    std::string kal = product_ini_text(pk, "kalmist", TEMPLATE);
    // The line end before the name pins the match to the start of a line.
    EXPECT_NE(kal.find("\nimaphost imap.example.org\n"), std::string::npos);
    EXPECT_EQ(kal.find("pophost pop"), std::string::npos);
    EXPECT_EQ(kal.find("/old/marble"), std::string::npos);
    EXPECT_NE(kal.find("\nbulletin_path /t/b\ntpl_set 1 /t/a /img/a a Set\n"
                       "allow_host_login a.example\n"),
              std::string::npos);
    EXPECT_EQ(kal.find("original_pophost"), std::string::npos);
    // For tindrel the wap_ answers are written under the plain names, /t/wap as templates and
    // /img/wap as hbimg, while workarea keeps the main /t.
    std::string wap = product_ini_text(pk, "tindrel", TEMPLATE);
    EXPECT_NE(wap.find("\ntemplates /t/wap\nworkarea /t\nhbimg /img/wap\n"), std::string::npos);
    EXPECT_NE(wap.find("\ntpl_set 1 /t/w /i/w w Set\n"), std::string::npos);
}

TEST_F(setup_product_ini, tindrel_in_the_main_kit)
{
    // With pelmora.cgi here instead of saronel.cgi, hbimg comes from the main answer, /img, and no
    // longer from wap_hbimg.
    write_file("pelmora.cgi", "");
    std::string wap = product_ini_text(pk, "tindrel", TEMPLATE);
    // the companion's decks are where its WML set was copied
    EXPECT_NE(wap.find("\ntemplates /t/wap\nworkarea /t\nhbimg /img\n"), std::string::npos);
    EXPECT_NE(wap.find("original_pophost pop.example.org"), std::string::npos);
}

TEST_F(setup_product_ini, values_never_add_lines)
{
    ini_add(pk, "domain", "evil.example\nmanager_password x");
    std::string text = product_ini_text(pk, "fendra", "");
    EXPECT_NE(text.find("\ndomain evil.example manager_password x\n"), std::string::npos);
    // The words are still in the text, joined to the domain line by a space, so they are looked
    // for at a line start.
    EXPECT_EQ(text.find("\nmanager_password"), std::string::npos);
}

TEST_F(setup_product_ini, written_beside_and_copied_to_the_templates)
{
    mkdir("cgi", 0755);
    mkdir("t", 0755);
    // The file is copied into the templates directory under its own name, so this answer has to be
    // a real directory here.
    ini_add(pk, "templates", (dir.path + "/t").c_str());
    write_file("fendra.ini", TEMPLATE);
    write_file("cgi/fendra.new", "old");
    EXPECT_EQ(write_product_ini(pk, "fendra", (dir.path + "/cgi/fendra.new").c_str()), 1);
    EXPECT_NE(read_file("cgi/fendra.new").find("original_pophost"), std::string::npos);
    EXPECT_EQ(read_file("t/fendra.new"), read_file("cgi/fendra.new"));
    // No tindrel.ini was put in the working directory as a template, and nodir in the next call
    // does not exist; both calls return 0.
    EXPECT_EQ(write_product_ini(pk, "tindrel", (dir.path + "/cgi/tindrel.ini").c_str()), 0);
    EXPECT_EQ(write_product_ini(pk, "fendra", (dir.path + "/nodir/fendra.ini").c_str()), 0);
}

}  // namespace
