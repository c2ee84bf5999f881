// test_output_e2e.cpp - uploads through the real lighttpd, and the
// self-test page against the real Dovecot and Postfix
//
// The upload program is served under a name of its own ("uploadtest",
// settings "uploadtest.ini") whose `temp_area` is a directory of this test:
// each upload belongs to a login whose POP3 server is the test itself, which
// holds the request at the POP3 login while it compares the upload files
// with what curl sent; once the request ends, none is left.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

namespace {
// held_file - an upload file as the request held it
struct held_file {
    std::string path, content;
    fs::perms perms;
};

// listen_socket - a loopback socket listening on a free port (not handed
// to the processes the test starts)
int listen_socket()
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof a);
    listen(s, 1);
    return s;
}

// bound_port - the port a socket is bound to
int bound_port(int s)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
}

struct uploads : ::testing::Test {
    std::string cgi, dir;
    int port = 0;
    void SetUp() override
    {
        const char* peers = std::getenv("FENDRA_PEERS_DIR");
        const char* p = std::getenv("HTTP_PORT");
        if (!peers || !p) GTEST_SKIP() << "no peers (run through scripts/test.sh)";
        port = std::atoi(p);
        cgi = std::string(peers) + "/cgi";
        char tmpl[] = "/tmp/fendra-up-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::copy_file(cgi + "/fendra", cgi + "/uploadtest", fs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        if (cgi.empty()) return;
        fs::remove(cgi + "/uploadtest");
        fs::remove(cgi + "/uploadtest.ini");
        fs::remove_all(dir);
    }
    // send - one curl -F upload of the file as part of a login whose POP3
    // server (this test) holds the request while the upload files are read;
    // returns the files the request had, and checks that it left none
    std::vector<held_file> send(const std::string& file, const std::string& name, const std::string& area)
    {
        fs::create_directories(area);
        int pop = listen_socket();
        write_file(cgi + "/uploadtest.ini", "workarea " + dir + "\ntemp_area " + area + "\ndebug true\nlog form\n" +
                                                 "log_file " + dir + "/fendra.log\npophost 127.0.0.1\nport " +
                                                 std::to_string(bound_port(pop)) + "\n");
        std::string cmd = "curl -s -o " + dir + "/answer -F cmd=login -F user=ann -F pass=pw -F 'note=hi' "
                          "-F 'attach=@" + file + ";filename=" + name + "' http://127.0.0.1:" +
                          std::to_string(port) + "/cgi-bin/uploadtest";
        pid_t curl = fork();
        if (curl == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        std::vector<held_file> held;
        pollfd pf{pop, POLLIN, 0};
        if (poll(&pf, 1, 30000) == 1) {  // the program is at the POP3 login now
            int c = accept(pop, nullptr, nullptr);
            for (auto& e : fs::directory_iterator(area))
                held.push_back({e.path().string(), read_file(e.path().string()), fs::status(e.path()).permissions()});
            close(c);
        }
        close(pop);
        int st = 0;
        waitpid(curl, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
        EXPECT_TRUE(fs::is_empty(area)) << "upload files left after the request";
        return held;
    }
};

// free_port - a loopback port nobody listens on
int free_port()
{
    int s = listen_socket();
    int p = bound_port(s);
    close(s);
    return p;
}
}  // namespace

TEST_F(uploads, files_arrive_byte_for_byte)
{
    std::mt19937 rng(11);
    std::string binary(5 << 20, '\0');
    for (char& c : binary) c = (char)(rng() & 0xff);
    std::string long_name = std::string(300, 'n') + ".bin";
    struct row {
        const char* what;
        std::string content, name;
    };
    const std::vector<row> rows = {
        {"ends in CR LF", "first line\r\nsecond line\r\n", "crlf.txt"},
        {"NUL bytes", std::string("a\0b\0\0c\r\n\0", 9), "nul.bin"},
        {"empty", "", "empty.txt"},
        {"5 MB binary", binary, "big.bin"},
        {"long file name", "short\n", long_name},
    };
    int n = 0;
    for (const row& r : rows) {
        std::string src = dir + "/src" + std::to_string(n);
        write_file(src, r.content);
        std::vector<held_file> held = send(src, r.name, dir + "/area" + std::to_string(n++));
        ASSERT_EQ(held.size(), 1u) << r.what;
        EXPECT_TRUE(fs::path(held[0].path).filename().string().starts_with("at")) << held[0].path;
        EXPECT_TRUE(held[0].content == r.content) << r.what << ": " << held[0].content.size() << " bytes";
        EXPECT_EQ(held[0].perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    std::string log = read_file(dir + "/fendra.log");
    EXPECT_NE(log.find("filename=\"" + long_name + "\""), std::string::npos);
}

namespace {
// self_test - the self-test page of a program whose servers are those
std::string self_test(int pop_port, int smtp_port)
{
    cgi_area area;
    area.ini("pophost 127.0.0.1\nport " + std::to_string(pop_port) + "\nsmtphost 127.0.0.1\nsmtp_port " +
             std::to_string(smtp_port) + "\n");
    cgi_result r = cgi_get(area, "cmd=test");
    EXPECT_EQ(r.status, 0);
    return r.body;
}
}  // namespace

TEST(self_test_page, real_servers_and_a_closed_port)
{
    const char* pop = std::getenv("POP_PORT");
    const char* smtp = std::getenv("SMTP_PORT");
    if (!std::getenv("FENDRA_PEERS_DIR") || !pop || !smtp) GTEST_SKIP() << "no peers";
    int pp = std::atoi(pop), sp = std::atoi(smtp), closed = free_port();
    auto ok = [](const char* what, int port) {
        return std::string("<tr><td>") + what + "</td><td>127.0.0.1:" + std::to_string(port) +
               "</td><td>Succeeded</td></tr>";
    };
    auto failed = [](const char* what, int port) {
        return std::string("<tr><td>") + what + "</td><td>127.0.0.1:" + std::to_string(port) + "</td><td>Failed:";
    };
    std::string page = self_test(pp, sp);
    EXPECT_NE(page.find(ok("POP Open", pp)), std::string::npos) << page;
    EXPECT_NE(page.find(ok("SMTP Open", sp)), std::string::npos) << page;

    page = self_test(pp, closed);
    EXPECT_NE(page.find(ok("POP Open", pp)), std::string::npos) << page;
    EXPECT_NE(page.find(failed("SMTP Open", closed)), std::string::npos) << page;
    EXPECT_TRUE(page.ends_with("</table>\n</body></html>\n"));

    page = self_test(closed, sp);
    EXPECT_NE(page.find(failed("POP Open", closed)), std::string::npos) << page;
    EXPECT_NE(page.find(ok("SMTP Open", sp)), std::string::npos) << page;
}
