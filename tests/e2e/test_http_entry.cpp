// test_http_entry.cpp - GET and POST through the real lighttpd reach fendra
//
// The program is served under a name of its own ("entrytest", so its own
// settings file "entrytest.ini"), each test in a directory of its own below
// the CGI directory, since tests run side by side and the dump files land in
// the program's directory. With the setting `dump` each request is recorded
// beside the program and answered with the dump page, which shows both that
// the request arrived as sent and that the answer is a valid CGI response.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

namespace {
// http - one HTTP/1.0 exchange with the server on loopback; the whole answer
std::string http(int port, const std::string& request)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(s, (sockaddr*)&a, sizeof a) == 0 &&
        write(s, request.data(), request.size()) == (ssize_t)request.size()) {
        char buf[4096];
        ssize_t n;
        while ((n = read(s, buf, sizeof buf)) > 0) answer.append(buf, (size_t)n);
    }
    close(s);
    return answer;
}

struct served : ::testing::Test {
    std::string cgi;  // this test's own directory, served as `url`'s
    std::string url;
    int port = 0;
    void SetUp() override
    {
        const char* dir = std::getenv("FENDRA_PEERS_DIR");
        const char* p = std::getenv("HTTP_PORT");
        if (!dir || !p) GTEST_SKIP() << "no peers (run through scripts/test.sh)";
        port = std::atoi(p);
        std::string sub = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cgi = std::string(dir) + "/cgi/" + sub;
        url = "/cgi-bin/" + sub + "/entrytest";
        fs::create_directories(cgi);
        fs::copy_file(std::string(dir) + "/cgi/fendra", cgi + "/entrytest",
                      fs::copy_options::overwrite_existing);
        write_file(cgi + "/entrytest.ini", "dump true\n");
    }
    void TearDown() override
    {
        if (cgi.empty()) return;
        fs::remove_all(cgi);
    }
    // expect_dump_page - a 200 answer whose CGI header and body are the dump page
    void expect_dump_page(const std::string& answer)
    {
        EXPECT_TRUE(answer.starts_with("HTTP/1.0 200") || answer.starts_with("HTTP/1.1 200")) << answer;
        size_t cut = answer.find("\r\n\r\n");
        ASSERT_NE(cut, std::string::npos) << answer;
        std::string head = answer.substr(0, cut);
        for (char& c : head) c = (char)std::tolower((unsigned char)c);
        EXPECT_NE(head.find("\r\ncontent-type: text/html\r\n"), std::string::npos) << answer;
        EXPECT_EQ(answer.substr(cut + 4), "Data dumped\n");
    }
};
}  // namespace

TEST_F(served, get_and_post_reach_the_program)
{
    std::string get = http(port, "GET " + url + "?cmd=list&fld=2 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    expect_dump_page(get);
    std::string env = read_file(cgi + "/dump.env");
    EXPECT_NE(env.find("QUERY_STRING=cmd=list&fld=2\n"), std::string::npos);
    EXPECT_NE(env.find("REQUEST_METHOD=GET\n"), std::string::npos);
    EXPECT_NE(env.find("SCRIPT_NAME=" + url + "\n"), std::string::npos);

    std::string body = "cmd=login&login=ann";
    std::string post = http(port, "POST " + url + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    expect_dump_page(post);
    env = read_file(cgi + "/dump.env");
    EXPECT_NE(env.find("REQUEST_METHOD=POST\n"), std::string::npos);
    EXPECT_EQ(read_file(cgi + "/dump.in"), body);
}

// lighttpd answers 500 to a CGI answer without a valid header, so a 200 with
// the page shows both.
TEST_F(served, pages_are_valid_cgi_answers)
{
    fs::create_directories(cgi + "/entrywork");
    write_file(cgi + "/entrytest.ini", "templates " FENDRA_SOURCE_DIR "/templates/marble\nworkarea " + cgi +
                                           "/entrywork\npophost 127.0.0.1\n");
    std::string get = http(port, "GET " + url + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(get.starts_with("HTTP/1.0 200")) << get.substr(0, 200);
    EXPECT_NE(get.find("<form"), std::string::npos);
    std::string body = "cmd=login";
    std::string post = http(port, "POST " + url + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(post.starts_with("HTTP/1.0 200")) << post.substr(0, 200);
    EXPECT_NE(post.find("class=\"alert\""), std::string::npos);
}

// The server's address alone leads to the program (whose first answer, with
// its settings, is the login page).
TEST_F(served, the_server_address_leads_to_the_login_page)
{
    std::string root = http(port, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(root.starts_with("HTTP/1.0 301") || root.starts_with("HTTP/1.1 301")) << root;
    EXPECT_NE(root.find("\r\nLocation: /cgi-bin/fendra\r\n"), std::string::npos) << root;
    std::string login = http(port, "GET /cgi-bin/fendra HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(login.starts_with("HTTP/1.0 200") || login.starts_with("HTTP/1.1 200")) << login;
}
