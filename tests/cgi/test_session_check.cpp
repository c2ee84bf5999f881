// test_session_check.cpp - the session check of the built program: token,
// logged out, idle time-out at its boundary (under libfaketime), client
// address, the lock policy against a lock held by another process, and a
// failing check that leaves the disk untouched
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fake_clock.h"

namespace {

const std::string ID = "ann@pop.x.example";
const std::string CODE = "73519";
const time_t T0 = fake_noon();


// token_at - the login token of ID with CODE as the day of t makes it
std::string token_at(time_t t)
{
    struct tm tm;
    localtime_r(&t, &tm);
    return ID + "_" + pass_scramble(ID, CODE, tm.tm_yday);
}

class SessionCheck : public ::testing::Test {
protected:
    cgi_area area;
    std::string dir;

    void SetUp() override
    {
        area.ini("pophost pop.x.example\nauto_logout_mins 60\nlock_wait 1\n");
        dir = area.work + "/" + user_dir_rel();
        std::filesystem::create_directories(dir + "/0");
        record(T0, 1, "10.1.2.3", "");
    }
    // user_dir_rel - where the program keeps ID (hash method 1, hash_num 2)
    static std::string user_dir_rel() { return "u_an/ann@pop_x_example"; }
    void record(time_t log_time, long last_login, const std::string& addr,
                const std::string& extra)
    {
        write_file(dir + "/user.dat",
                   "folder 0 New Mail\nfolder 1 Trash Can\nfolder 2 Copies to self\n"
                   "pophost 0 pop.x.example\tann\t" + pass_scramble(ID, "pw", PASS_SEED) +
                       "\t0\t\t110\n"
                       "last_login " + std::to_string(last_login ? (long)T0 : 0) + "\n"
                       "log_time " + std::to_string((long)log_time) + "\n"
                       "tcode " + CODE + "\n"
                       "remote_addr " + addr + "\n" + extra);
    }
    // env_at - a browser at addr, the program's clock at t
    static env_map env_at(time_t t, const std::string& addr)
    {
        return {{"REMOTE_ADDR", addr},
                {"LD_PRELOAD", FAKETIME_LIB},
                {"FAKETIME", faketime_at(t)},
                {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    }
    cgi_result check_at(time_t t, const std::string& addr = "10.1.2.3",
                        const std::string& more = "", const std::string& token = "")
    {
        return cgi_get(area, "cmd=check&utoken=" + url_escape(token.empty() ? token_at(t) : token) + more,
                       env_at(t, addr));
    }
    // post_at - a form of the session's own pages (its token in the form) at t
    cgi_result post_at(time_t t, const std::string& body)
    {
        return cgi_post(area, body + "&utoken=" + url_escape(token_at(t)), env_at(t, "10.1.2.3"));
    }
    // message_line - the inbox line of message 5, as a test writes it
    static std::string message_line()
    {
        std::string line = "5\t";
        for (int i = 1; i < 24; i++) line += (i == 1 ? "s" : "") + std::string("\t");
        return line + "\n";
    }
    static bool passed(const cgi_result& r) { return r.body.rfind("+OK", 0) == 0; }
};

TEST_F(SessionCheck, IdleTimeOutAtItsBoundary)
{
    cgi_result at = check_at(T0 + 60 * 60 + 59);
    EXPECT_TRUE(passed(at)) << at.out;
    record(T0, 1, "10.1.2.3", "");
    cgi_result over = check_at(T0 + 61 * 60);
    EXPECT_FALSE(passed(over)) << over.out;
    EXPECT_NE(over.out.find("Login timed out after 61 mins"), std::string::npos) << over.out;
}

TEST_F(SessionCheck, ComposingUserIsNotTimedOut)
{
    record(T0, 1, "10.1.2.3", "sw 1\n");
    EXPECT_TRUE(passed(check_at(T0 + 5 * 3600)));
}

TEST_F(SessionCheck, LoggedOutAndForeignTokensAreRefused)
{
    record(T0, 0, "10.1.2.3", "");
    cgi_result out = check_at(T0 + 60);
    EXPECT_FALSE(passed(out));
    EXPECT_NE(out.out.find("not currently logged in"), std::string::npos) << out.out;

    record(T0, 1, "10.1.2.3", "");
    cgi_result forged = check_at(T0 + 60, "10.1.2.3", "", ID + "_" + pass_scramble(ID, "1", 0));
    EXPECT_FALSE(passed(forged));
    EXPECT_NE(forged.out.find("Invalid token for"), std::string::npos) << forged.out;
}

TEST_F(SessionCheck, ClientAddressParts)
{
    struct {
        const char* addr;
        const char* settings;
        bool pass;
    } cases[] = {
        {"10.1.2.9", "", true},
        {"10.1.3.3", "", false},
        {"10.1.3.3", "no_ipcheck true\n", true},
        {"10.1.3.3", "ipcheck 2\n", true},
        {"10.1.2.9", "valid_from_ip 192.168.*\n", false},
        {"10.1.2.9", "valid_from_ip 10.1.*\n", true},
    };
    for (auto& c : cases) {
        area.ini(std::string("pophost pop.x.example\nauto_logout_mins 60\n") + c.settings);
        record(T0, 1, "10.1.2.3", "");
        cgi_result r = check_at(T0 + 60, c.addr);
        EXPECT_EQ(passed(r), c.pass) << c.addr << " " << c.settings << r.out;
        if (!c.pass && !*c.settings) {
            EXPECT_NE(r.out.find("E45 Already connected from another machine (10.1.2.3)!=(10.1.3.3)"),
                      std::string::npos) << r.out;
        }
    }
}

TEST_F(SessionCheck, HeldLockMakesPageViewsReadOnlyAndLoginsWait)
{
    // another process holds the user lock: its lock file is in place
    int fd = open((dir + "/user_lock").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    (void)!write(fd, "PID=1, DATA=list\n", 17);
    close(fd);
    std::string before = read_file(dir + "/user.dat");

    cgi_result view = check_at(T0 + 60);
    EXPECT_TRUE(passed(view)) << view.out;
    EXPECT_EQ(read_file(dir + "/user.dat"), before);  // read-only: nothing written

    cgi_result must = check_at(T0 + 60, "10.1.2.3", "&must_lock=1");
    EXPECT_FALSE(passed(must));
    EXPECT_NE(must.out.find("Server busy, please try again."), std::string::npos) << must.out;
    EXPECT_EQ(read_file(dir + "/user.dat"), before);
    EXPECT_TRUE(file_exists(dir + "/user_lock"));  // never taken over
}

// A work area that cannot be written names its write failure: a request
// that needs the lock, and every change, says "Read-only file system", not
// "Server busy" (the lock is not held by anyone: it cannot be made at all).
TEST_F(SessionCheck, ReadOnlyWorkAreaNamesTheWriteFailure)
{
    // the user's directory read-only in a mount namespace of this test
    // process, which the program inherits
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here";
    write_file(dir + "/0/index.dat", message_line());
    write_file(dir + "/0/m_5.dat", "Subject: s\n\nbody\n");
    ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    std::string before = read_file(dir + "/user.dat");
    cgi_result must = check_at(T0 + 60, "10.1.2.3", "&must_lock=1");
    cgi_result view = check_at(T0 + 60);
    // changes through the session's own forms and links, one chained after
    // a page view (which went on read-only): each is refused with the same
    // answer
    const char* changes[] = {"movesel=1&fld=0&dstfld=1&sel_5=on", "saveconfig=1&real_name=Ann",
                             "item_del_5=Delete&fld=0", "moveto=1&item=5&fld=0&dstfld=1"};
    std::vector<cgi_result> changed;
    for (const char* body : changes) changed.push_back(post_at(T0 + 60, body));
    changed.push_back(cgi_get(area, "cmd=list&process=delitem&item=5&fld=0&utoken=" + url_escape(token_at(T0 + 60)),
                              env_at(T0 + 60, "10.1.2.3")));
    umount2(dir.c_str(), MNT_DETACH);
    EXPECT_FALSE(passed(must));
    EXPECT_NE(must.out.find("Read-only file system"), std::string::npos) << must.out;
    EXPECT_EQ(must.out.find("Server busy"), std::string::npos) << must.out;
    EXPECT_TRUE(passed(view)) << view.out;  // a page view goes on read-only
    for (const cgi_result& r : changed) {
        EXPECT_NE(r.body.find("The mail store cannot be written (Read-only file system)"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Server busy"), std::string::npos) << r.out;
    }
    EXPECT_EQ(read_file(dir + "/user.dat"), before);
    EXPECT_EQ(read_file(dir + "/0/index.dat"), message_line());
}

TEST_F(SessionCheck, FailingCheckCreatesNothing)
{
    const std::string zed = "zed@pop.x.example";
    env_map env{{"REMOTE_ADDR", "10.1.2.3"}};
    cgi_get(area, "cmd=check&utoken=" + url_escape(zed + "_" + pass_scramble(zed, "5", 0)), env);
    cgi_get(area, "cmd=logout&utoken=" + url_escape(zed + "_00"), env);
    EXPECT_FALSE(file_exists(area.work + "/u_ze"));
    cgi_get(area, "cmd=check", env);  // no token at all
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(area.work),
                            std::filesystem::directory_iterator()),
              1);  // only ann's tree
}

TEST_F(SessionCheck, SignalDuringLockedRequestRemovesTheLock)
{
    // the request sleeps with the lock held; a signal ends it meanwhile
    area.ini("pophost pop.x.example\nauto_logout_mins 60\nlock_wait 1\npause 5\n");
    pid_t killer = fork();
    if (killer == 0) {
        // polled for up to 30 s: a loaded machine may start the program slowly
        for (int i = 0; i < 600; i++) {
            int pid = 0;
            if (std::sscanf(read_file(dir + "/user_lock").c_str(), "PID=%d", &pid) == 1 && pid > 0) {
                kill(pid, SIGTERM);
                _exit(0);
            }
            usleep(50000);
        }
        _exit(1);
    }
    cgi_result r = check_at(T0 + 60, "10.1.2.3", "&must_lock=1");
    int st = 0;
    waitpid(killer, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the lock was never taken";
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(file_exists(dir + "/user_lock"));
}

}  // namespace
