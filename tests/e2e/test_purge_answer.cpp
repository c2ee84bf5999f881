// test_purge_answer.cpp - a login against the real Dovecot while the purge
// of idle users is due, run as a web server that waits for every pipe it
// handed the program (standard output, standard error and one more): the
// answer is complete and the program has ended while the idle user's cached
// mail is still there; the purge, in a process of its own, empties that
// inbox afterwards
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/cgi_run.h"
#include "tests/support/peer_accounts.h"

namespace fs = std::filesystem;

namespace {

// cached_files - the message files below a user directory
int cached_files(const std::string& dir)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (std::regex_match(e.path().filename().string(), std::regex("m_[0-9]+\\.dat"))) n++;
    return n;
}

TEST(PurgeAnswer, AnswerEndsBeforeThePurgeWhichEndsLater)
{
    if (peers_dir().empty() || !std::getenv("POP_PORT")) GTEST_SKIP() << "no peers";
    cgi_area area;
    std::string pop = "pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) + "\nno_tcode true\n";
    area.ini(pop);
    // Without the welcome page a first login fetches and lands on the list.
    fs::remove(area.tpl + "/marble/newuser.tpl");
    std::string tag = std::to_string(getpid()) + std::to_string(rand() % 100000);
    auto login = [&](const std::string& name) {
        return cgi_post(area, "cmd=login&user=" + name + "&pass=pw-ok&checknew=true", {{"REMOTE_ADDR", "127.0.0.1"}});
    };

    // An idle user with mail cached from the server, last active two hours ago.
    std::string idle = "pi" + tag;
    add_account(idle, "pw-ok");
    for (int n = 1; n <= 3; n++)
        maildir_drop(idle, "From: bob@x.example\nSubject: cached " + std::to_string(n) + "\n\ntext\n");
    login(idle);
    std::string dir = area.work + "/u_pi/" + idle + "@127_0_0_1";
    ASSERT_EQ(cached_files(dir), 3) << read_file(area.path("fendra.log"));
    std::string rec = read_file(dir + "/user.dat");
    std::string long_ago = "last_login " + std::to_string(std::time(nullptr) - 2 * 3600);
    write_file(dir + "/user.dat", std::regex_replace(rec, std::regex("last_login [0-9]+"), long_ago));

    // The purge is due at the next login.
    area.ini(pop + "purge_mins 60\nauto_logout_mins 60\nlog purge\n");
    std::string user = "pl" + tag;
    add_account(user, "pw-ok");
    cgi_result r = cgi_run_piped(area, {{"REQUEST_METHOD", "POST"}, {"REMOTE_ADDR", "127.0.0.1"},
                                        {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
                                 "cmd=login&user=" + user + "&pass=pw-ok&checknew=true");
    int left = cached_files(dir);
    EXPECT_EQ(r.status, 0);
    // The whole answer: the login's redirect to its page, ended by its blank line.
    EXPECT_NE(r.header.find("Status: 303 See Other\nLocation: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n"), std::string::npos) << r.out;
    EXPECT_GT(left, 0) << "the answer ended only with the purge";

    // The purge ends within a generous bound.
    std::string log;
    for (int i = 0; i < 600; i++) {
        log = read_file(area.path("fendra.log"));
        if (log.find("Purge complete updated") != std::string::npos) break;
        usleep(100000);
    }
    EXPECT_NE(log.find("Purge complete updated 1 user accounts"), std::string::npos) << log;
    EXPECT_EQ(cached_files(dir), 0);
}

}  // namespace
