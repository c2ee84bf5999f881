// test_log_secrets.cpp - no log line, dump file or page error holds a token,
// a password or a cookie value, whatever the log words ask for
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/cgi_run.h"

namespace {

// Every secret of the requests below carries this mark, so one search finds
// any of them.
const std::string SECRET = "Zq9SECRET";

struct request_case {
    const char* what;
    const char* method;  // "GET" or "POST"
    std::string query, body, content_type, cookie;
};

const request_case cases[] = {
    {"query with token, password and time code", "GET",
     "cmd=list&utoken=ann_" + SECRET + "1&pass=" + SECRET + "2&tcode=" + SECRET + "3", "", "", ""},
    {"session check without a readable token", "GET", "cmd=list&utoken=" + SECRET + "4", "", "", ""},
    {"url-encoded login", "POST", "",
     "cmd=login&user=ann&pass=" + SECRET + "5&tcode=" + SECRET + "6&newpass=" + SECRET + "7",
     "application/x-www-form-urlencoded", ""},
    {"cookies", "GET", "cmd=list", "", "",
     "utok=" + SECRET + "8; utokc=" + SECRET + "9; fdrsig=" + SECRET + "10"},
    {"multipart body without boundary", "POST", "utoken=ann_" + SECRET + "11&pass=" + SECRET + "12",
     "--x\r\nContent-Disposition: form-data; name=\"pass\"\r\n\r\n" + SECRET + "13\r\n--x--\r\n",
     "multipart/form-data", "utok=" + SECRET + "14"},
};

// request_env - the CGI environment of a case
env_map request_env(const request_case& c)
{
    env_map env = {{"REQUEST_METHOD", c.method}, {"QUERY_STRING", c.query},
                   {"REQUEST_URI", "/cgi-bin/fendra?" + c.query}};
    if (!c.cookie.empty()) env["HTTP_COOKIE"] = c.cookie;
    if (!c.content_type.empty()) env["CONTENT_TYPE"] = c.content_type;
    env["CONTENT_LENGTH"] = std::to_string(c.body.size());
    return env;
}

// error_text_of - the text in the page's place for errors
std::string error_text_of(const std::string& page)
{
    size_t at = page.find("role=\"alert\">");
    if (at == std::string::npos) return {};
    at += 14;
    return page.substr(at, page.find("</", at) - at);
}

}  // namespace

TEST(log_secrets, no_log_line_holds_a_secret)
{
    for (const request_case& c : cases) {
        cgi_area area;
        area.ini("log query query_string form cookie lock\n");
        cgi_result r = cgi_run(area, request_env(c), c.body);
        std::string log = read_file(area.path("fendra.log"));
        EXPECT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(log.find(SECRET), std::string::npos) << c.what << "\n" << log;
        // The page's own links carry the user's token; its error text never.
        EXPECT_EQ(error_text_of(r.body).find(SECRET), std::string::npos) << c.what << "\n" << r.body;
    }
}

TEST(log_secrets, the_dump_holds_no_secret_and_follows_no_link)
{
    for (const request_case& c : cases) {
        cgi_area area;
        area.ini("dump true\n");
        // A link planted where the dump goes must not carry the body elsewhere.
        std::string target = area.path("elsewhere");
        write_file(target, "untouched");
        ASSERT_EQ(symlink(target.c_str(), area.path("dump.in").c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), area.path("dump.env").c_str()), 0);
        cgi_result r = cgi_run(area, request_env(c), c.body);
        EXPECT_NE(r.out.find("Data dumped"), std::string::npos) << c.what;
        EXPECT_EQ(read_file(target), "untouched") << c.what;
        for (const char* f : {"dump.env", "dump.in"}) {
            if (c.body.empty() && std::string(f) == "dump.in") continue;  // no body: not written
            struct stat st;
            ASSERT_EQ(lstat(area.path(f).c_str(), &st), 0) << f;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what << " " << f;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
            EXPECT_EQ(read_file(area.path(f)).find(SECRET), std::string::npos) << c.what << " " << f;
        }
    }
}
