// test_template_pages.cpp - template pages through the built program
//
// The distributed "marble" set answers real requests: the source view of a
// page, and the error page that a refused page name leads to (never lost to
// `process`, never replaced by `page`).
#include <gtest/gtest.h>

#include "tests/support/cgi_run.h"

namespace {

struct refused_case {
    const char* query;
    const char* shown;  // the name as the error page shows it
};

}  // namespace

TEST(template_pages, source_view_of_a_distributed_page)
{
    cgi_area area;
    cgi_result r = cgi_get(area, "cmd=show_tpl&page=login");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body.rfind("&lt;!DOCTYPE html&gt;<br>", 0), 0u) << r.body;
    EXPECT_NE(r.body.find("&lt;form class=&quot;stack&quot; method=&quot;post&quot;"), std::string::npos);
    EXPECT_NE(r.body.find("%%tcode%%"), std::string::npos);
    EXPECT_EQ(r.body.find('\n'), std::string::npos);
}

TEST(template_pages, refused_names_lead_to_the_error_page)
{
    const refused_case cases[] = {
        {"cmd=show_tpl&page=..%2Ffendra.ini", "../fendra.ini"},
        {"cmd=show_tpl&page=%2Fetc%2Fpasswd", "/etc/passwd"},
        {"cmd=show_tpl&page=a%00b", "a"},
        {"cmd=show_tpl&page=%3Cb%3E&process=1", "&lt;b&gt;"},
    };
    cgi_area area;
    for (const refused_case& c : cases) {
        cgi_result r = cgi_get(area, c.query);
        EXPECT_EQ(r.status, 0) << c.query;
        EXPECT_EQ(r.body.rfind("<!DOCTYPE html>\n", 0), 0u) << c.query << "\n" << r.body;
        EXPECT_NE(r.body.find("<title>Something went wrong"), std::string::npos) << c.query;
        EXPECT_NE(r.body.find(std::string("role=\"alert\">Invalid template file name ") + c.shown),
                  std::string::npos)
            << c.query << "\n" << r.body;
        EXPECT_EQ(r.body.find("workarea"), std::string::npos) << c.query;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << c.query;
        EXPECT_EQ(r.body.find("%%"), std::string::npos) << c.query;
    }
}

// Request values in the WML pages are WML-escaped: no markup, no attribute
// end, no "$" that a phone would read as one of its own variables.
TEST(template_pages, request_values_in_wml_pages_are_wml_escaped)
{
    cgi_area area;
    area.ini("wml true\ntemplates " + area.tpl + "/wml\n");
    const char* pages[] = {"error", "frame", "list", "login", "logout", "newuser",
                           "trash", "khelp", "stub", "menubar", "manager"};
    const char* names[] = {"error", "pre_error", "user", "pophost", "tcode", "folder", "info_msg",
                           "fuser", "real_name", "dflt_reply", "pop_name0", "b_list", "b_list_prev"};
    for (const char* page : pages) {
        std::string query = std::string("page=") + page;
        for (const char* n : names) query += std::string("&set_") + n + "=%22%3E%3Cb%3E%24(pass)%27x";
        cgi_result r = cgi_get(area, query);
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_NE(r.body.find("<wml>"), std::string::npos) << page << "\n" << r.out;
        EXPECT_EQ(r.body.find("\"><b>"), std::string::npos) << page << "\n" << r.body;
        EXPECT_EQ(r.body.find("$(pass)'"), std::string::npos) << page << "\n" << r.body;
        EXPECT_EQ(r.body.find("'x"), std::string::npos) << page << "\n" << r.body;
    }
}
