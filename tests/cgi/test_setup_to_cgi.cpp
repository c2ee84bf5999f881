// test_setup_to_cgi.cpp - what the setup wizard writes, as the built program
// reads it: the settings lines of the customise flow, and the marker lines
// the "-header" mode stamps into templates
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/text_html.h"
#include "setup/customise.h"
#include "tests/support/cgi_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wizard_drive.h"

namespace fs = std::filesystem;

namespace {

// customise - runs the customise flow with the typed answers
void customise(const std::string& typed)
{
    std::string console;
    EXPECT_EQ(customise_typed(typed, console), 1);
    EXPECT_EQ(console.find("cannot complete"), std::string::npos) << console;
    wizard_reset();
    wlog_reset();
}

// message_cut_on_blank - an applet message whose settings line the wrapping
// cuts right at a blank
std::string message_cut_on_blank()
{
    scroller probe;
    probe.messages = {"@"};
    probe.urls = {""};
    std::string line = "set scrollmessage " + scroller_text(probe);
    size_t at = line.find('@');
    std::string msg(255 - at, 'x');
    while (msg.size() < 440) msg += " hello  world";
    return msg;
}

}  // namespace

// The wizard's logo, applet and footer reach the program's pages and its
// configuration display whole, although the wizard wrapped their lines.
TEST(setup_to_cgi, customised_settings_read_back_by_the_program)
{
    scratch_dir scratch;
    cgi_area area;
    area.ini("pophost 127.0.0.1\n");
    write_file(area.path("fendra.cgi"), "");
    fs::create_directory(area.path("img"));
    write_file(scratch.path + "/mylogo.gif", "GIF89a");
    const std::string msg = message_cut_on_blank();
    const std::string footer = std::string(246, 'f') + " the footer goes on past the line wrap" +
                               std::string(40, 'g') + "  end";
    std::string typed = area.dir + "\n" + area.path("img") + "\n";
    typed += "2\n" + scratch.path + "/mylogo.gif\n";
    typed += "3\n" + msg + "\n\n\n\n\n\n\n\n\n\n\n\n";  // one message; every option its default
    typed += "4\n" + footer + "\nbye\n[save]\n\n";
    typed += "5\n";
    customise(typed);

    std::string ini = read_file(area.path("fendra.ini"));
    ASSERT_NE(ini.find("set logo mylogo.gif\n"), std::string::npos) << ini;
    ASSERT_NE(ini.find(" /\nf the footer goes on"), std::string::npos) << ini;  // wrapped, no blank first
    EXPECT_TRUE(file_exists(area.path("img/mylogo.gif")));
    scroller want;
    want.messages = {msg};
    want.urls = {""};
    const std::string applet = scroller_text(want);
    EXPECT_EQ(ini.find(applet), std::string::npos);  // the applet is wrapped too

    write_file(area.tpl + "/marble/wiz.tpl", "logo=%%logo%%\nscroll=%%scrollmessage%%\n");
    cgi_result page = cgi_get(area, "page=wiz");
    EXPECT_EQ(page.status, 0);
    EXPECT_NE(page.body.find("logo=mylogo.gif\n"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("scroll=" + applet + "\n"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("E24"), std::string::npos) << page.body;

    cgi_result shown = cgi_get(area, "cmd=showini");
    EXPECT_NE(shown.body.find("<td>body_add</td><td>...</td><td>" + html_escape(footer + "\r\nbye") +
                              "</td>"),
              std::string::npos)
        << shown.body;
    EXPECT_EQ(shown.body.find("E24"), std::string::npos) << shown.body;
}

// Templates stamped by "-header" as a distribution is made: the pages show
// no marker line and begin with their own first line.
TEST(setup_to_cgi, stamped_templates_show_no_marker_lines)
{
    scratch_dir scratch;
    cgi_area area;
    const std::string tpl = area.tpl + "/marble";
    const std::string pksetup = fs::path(FENDRA_BIN).parent_path().string() + "/pksetup";
    std::string cmd = "printf '%s\\nfdr_s2\\n2.0a\\n%s\\n\\n' '" + tpl + "' '" + tpl + "' | '" + pksetup +
                      "' -header >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string login = read_file(tpl + "/login.tpl");
    ASSERT_EQ(login.rfind("||header: modified=false tpl_set=fdr_s2 tpl_version=2.0a||\n", 0), 0u);
    ASSERT_NE(login.find("\n||checksum="), std::string::npos);

    const char* queries[] = {"", "cmd=show_tpl&page=..%2Fx"};  // the login page, the error page
    for (const char* q : queries) {
        cgi_result r = cgi_get(area, q);
        EXPECT_EQ(r.status, 0) << q;
        EXPECT_EQ(r.body.find("||header"), std::string::npos) << q << "\n" << r.body;
        EXPECT_EQ(r.body.find("||checksum"), std::string::npos) << q << "\n" << r.body;
    }
    cgi_result r = cgi_get(area, "");
    EXPECT_EQ(r.body.rfind("<!DOCTYPE html>\n", 0), 0u) << r.body;
    EXPECT_NE(r.body.find("name=\"pass\""), std::string::npos);
    // The source view still shows the template as it is stored.
    cgi_result src = cgi_get(area, "cmd=show_tpl&page=login");
    EXPECT_EQ(src.body.rfind("||header: modified=false tpl_set=fdr_s2 tpl_version=2.0a||<br>", 0), 0u)
        << src.body;
}
