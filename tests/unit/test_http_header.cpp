// test_http_header.cpp - the response header, the configuration display,
// the path helpers
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/http_header.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

namespace {
// Runs the response header and the configuration page with stdout captured and compares the bytes,
// then checks the path helpers by their return values. The header, request, settings and output
// states are global, so SetUp resets them all. A test that wants a second header must call
// http_header_reset again, because a header is written once per run. Inputs are put in place
// before http_header is called: settings through ini_set, cookies through cookie_text_set, and the
// charset through a hook that reads this variable.
std::string charset_value;
// Reads the variable at each call, so a test changes the charset by assigning to it and registers
// the hook only once.
std::string charset_hook() { return charset_value; }
// Holds markup on purpose, so that the configuration page can be seen to escape it.
std::string advert_hook() { return "ads <b>"; }

// Gives each test a scratch directory for its log, reset global state and a way to capture stdout.
struct header : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/fendra-hdr-XXXXXX";
        dir = mkdtemp(tmpl);
        ini_reset();
        request_state_reset();
        output_reset();
        log_startup_end();  // the settings have been read
        http_header_reset();
        request_state.log_path = dir + "/fendra.log";
        debug_set(false);
        charset_value.clear();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns what f wrote to stdout. Checks inside f still count, as they report to the test and
    // not through the return value.
    std::string run(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};
}  // namespace

TEST_F(header, once_per_run_and_never_in_query_mode)
{
    // The second call adds nothing, and the empty line that ends the header comes once.
    EXPECT_EQ(run([] { http_header(); http_header(); }), "Content-type: text/html\n\n");
    http_header_reset();
    request_state_reset();
    // In query mode the message comes out with no header before it. The fields are set after the
    // reset, which would otherwise clear them.
    request_state.query_mode = true;
    request_state.br = "";
    request_state.log_path = dir + "/fendra.log";
    EXPECT_EQ(run([] { http_header(); emsg("e"); }), " Error: e ");
}

TEST_F(header, cache_lines_content_type_and_charset)
{
    // One request and the header it must give. A null cache_posts means the setting is absent,
    // which is not the same as "false".
    struct row {
        bool post, wml;
        const char* cache_posts;
        std::string charset, want;
    };
    // The no-cache lines need both a POST and the value "false": the GET row with "false" has
    // none. An empty charset, or one with a line break in it, is left out whole, so it cannot
    // start a header line of its own. The WML row has further cache lines around its content type.
    const std::vector<row> rows = {
        {true, false, nullptr, "", "Content-type: text/html\n\n"},
        {true, false, "false", "", "Pragma: no-cache\nCache-Control: no-cache\nContent-type: text/html\n\n"},
        {false, false, "false", "; charset=\"utf-8\"", "Content-type: text/html; charset=\"utf-8\"\n\n"},
        {false, false, nullptr, "; charset=\"\"", "Content-type: text/html\n\n"},
        {false, false, nullptr, "; charset=\"x\r\nSet-cookie: a=b\"", "Content-type: text/html\n\n"},
        {true, true, "false", "; charset=\"ISO-8859-1\"",
         "Cache-Control: no-cache\nPragma: no-cache\nCache-Control: no-cache\n"
         "Content-type: text/vnd.wap.wml; charset=\"ISO-8859-1\"\nCache-control: no-cache\n\n"},
    };
    http_hook_charset(charset_hook);
    for (const row& r : rows) {
        request_state_reset();
        request_state.log_path = dir + "/fendra.log";
        request_state.is_post = r.post;
        request_state.wml_mode = r.wml;
        // Settings outlive request_state_reset, so a row without a value has to remove what the
        // row before it set.
        if (r.cache_posts) ini_set(INI_CACHE_POSTS, r.cache_posts);
        else ini_unset(INI_CACHE_POSTS);
        charset_value = r.charset;
        EXPECT_EQ(run([] { http_header(); }), r.want) << r.charset;
    }
}

TEST_F(header, cookies_in_order_with_their_attributes)
{
    ini_set(INI_LOG, "cookie");
    debug_set(true);
    // The slots are filled out of order on purpose: the header serves 1, 2, 3 and leaves out slot
    // 4. One slot can hold several cookies, one to a line.
    cookie_text_set(3, "Set-cookie: utokc=77; path=/\n");
    cookie_text_set(1, "Set-cookie: fdrid=bob; expires=x\nSet-cookie: fdrsig=s3cr3t; HttpOnly; SameSite=Lax\n");
    // The second cookie carries a carriage return, and both it and the line after it are missing
    // from the header.
    cookie_text_set(2, "Set-cookie: utok=; \nSet-cookie: bad=1\r\nX-Injected: 1\n");
    cookie_text_set(4, "Set-cookie: ignored=1\n");
    std::string h = run([] { http_header(); });
    EXPECT_EQ(h,
              "Content-type: text/html\n"
              "Set-cookie: fdrid=bob; expires=x; HttpOnly; SameSite=Lax\n"
              "Set-cookie: fdrsig=s3cr3t; HttpOnly; SameSite=Lax\n"
              "Set-cookie: utok=; HttpOnly; SameSite=Lax\n"
              "Set-cookie: utokc=77; path=/; HttpOnly; SameSite=Lax\n\n");
    std::string log = read_file(dir + "/fendra.log");
    // The log names the slot and the cookie but masks the value with asterisks; attributes stay
    // readable.
    EXPECT_NE(log.find("Serve cookie1: Set-cookie: fdrsig=*****; HttpOnly"), std::string::npos) << log;
    EXPECT_NE(log.find("Serve Cookie3 Set-cookie: utokc=*****; path=/"), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(log.find("=77"), std::string::npos);

    http_header_reset();
    request_state_reset();
    request_state.log_path = dir + "/fendra.log";
    // The https scheme is what adds Secure. The first half of this test leaves the scheme unset
    // and gets no such attribute.
    request_state.scheme = "https://";
    cookie_text_set(2, "Set-cookie: utok=t\n");
    EXPECT_EQ(run([] { http_header(); }),
              "Content-type: text/html\nSet-cookie: utok=t; HttpOnly; SameSite=Lax; Secure\n\n");
}

TEST_F(header, cookie_attributes_come_from_the_cookie_not_its_words)
{
    struct row {
        const char *scheme, *line, *want;
    };
    // An attribute counts as present only when it stands as a name between semicolons. The words
    // in a value, a domain or a path do not count, so the first row still gains HttpOnly and
    // SameSite=Lax. Case and stray spaces do not matter: the last row keeps its Strict and its
    // lower-case secure and gains only HttpOnly.
    const row rows[] = {
        {"http://", "Set-cookie: fdrid=secure.httponly.samesite; domain=secure.example; path=/",
         "Set-cookie: fdrid=secure.httponly.samesite; domain=secure.example; path=/; HttpOnly; SameSite=Lax"},
        {"https://", "Set-cookie: utok=1; domain=httponly-secure.example",
         "Set-cookie: utok=1; domain=httponly-secure.example; HttpOnly; SameSite=Lax; Secure"},
        {"https://", "Set-cookie: utokc=2; path=/samesite; Secure; HttpOnly",
         "Set-cookie: utokc=2; path=/samesite; Secure; HttpOnly; SameSite=Lax"},
        {"https://", "Set-cookie: a=b; SameSite=Strict ; secure",
         "Set-cookie: a=b; SameSite=Strict ; secure; HttpOnly"},
    };
    for (const row& r : rows) {
        http_header_reset();
        request_state_reset();
        request_state.scheme = r.scheme;
        cookie_text_set(1, std::string(r.line) + "\n");
        EXPECT_EQ(run([] { http_header(); }), "Content-type: text/html\n" + std::string(r.want) + "\n\n")
            << r.line;
    }
}

TEST_F(header, configuration_display)
{
    // Both passwords must show as asterisks on the page, and the domain below, which holds markup,
    // must come out escaped.
    ini_set(INI_MANAGER_PASSWORD, "topsecret");
    ini_set(INI_TESTWEB_PASSWORD, "twsecret");
    ini_set(INI_DOMAIN, "<script>");
    diag_hook_advert(advert_hook);
    std::string page = run([] { EXPECT_EQ(cmd_showini(), 1); });
    EXPECT_TRUE(page.starts_with("Content-type: text/html\n\n<html><head><title>Pelmora Config Settings\n"));
    EXPECT_NE(page.find("<tr><td>manager_password</td><td>...</td><td>*****</td></tr>\n"), std::string::npos);
    EXPECT_EQ(page.find("topsecret"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>testweb_password</td><td>...</td><td>*****</td></tr>\n"), std::string::npos);
    EXPECT_EQ(page.find("twsecret"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>domain</td><td>...</td><td>&lt;script&gt;</td></tr>\n"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>templates</td>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>smtp_auth</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>Web Advert:</td><td>...</td><td>ads &lt;b&gt;</td>\n"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</table>\n</body></html>\n"));
    int rows = 0;
    for (size_t p = page.find("<tr>"); p != std::string::npos; p = page.find("<tr>", p + 1)) rows++;
    // Adding or removing a row on the page changes this total, so the number has to move with it.
    // The search resumes one byte past each hit, which counts every row start once.
    EXPECT_EQ(rows, 158 + 2);

    // Without this reset the header would count as sent already, and the empty output below would
    // not show that it was held back.
    http_header_reset();
    request_state_reset();
    ini_set(INI_NOTEST, "true");
    EXPECT_EQ(run([] { EXPECT_EQ(cmd_showini(), 0); EXPECT_EQ(cmd_test_page("x"), 0); }), "");
}

TEST_F(header, path_helpers)
{
    // The directory and the name are joined by exactly one slash, whether or not the setting ends
    // in one, and an empty setting gives the bare name.
    ini_set(INI_TEMPLATES, "/t/marble/");
    EXPECT_EQ(tpl_file_path("login.tpl"), "/t/marble/login.tpl");
    ini_set(INI_TEMPLATES, "/t/marble");
    EXPECT_EQ(tpl_file_path("login.tpl"), "/t/marble/login.tpl");
    ini_set(INI_TEMPLATES, "");
    EXPECT_EQ(tpl_file_path("login.tpl"), "login.tpl");

    ini_set(INI_TEMPLATES, "/t");
    // An empty first argument falls back on the templates directory while no work area is set.
    // Once it is set, the work area wins, and backslashes turn into slashes.
    EXPECT_EQ(work_file_path("", "a"), "/t/a");
    ini_set(INI_WORKAREA, "C:\\work\\");
    EXPECT_EQ(work_file_path("", "a"), "C:/work/a");
    // A directory given by the caller goes before the work area setting, which is still in force
    // here.
    EXPECT_EQ(work_file_path("/w1", "u_x\\b"), "/w1/u_x/b");
    EXPECT_EQ(work_file_path("/w1/", "b"), "/w1/b");
}
