// test_purge.cpp - the purge election after a login and the purge of one
// idle user: only one of two processes that elect at once purges, a purge
// not yet due does nothing, a recently active user is left alone
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "framework/settings.h"
#include "framework/template.h"
#include "mailstore/manager.h"
#include "tests/support/fresh_state.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class Purge : public FreshState {
protected:
    scratch_dir d;
    void SetUp() override
    {
        FreshState::SetUp();
        ini_set(INI_WORKAREA, d.path + "/work");
        ini_set(INI_PURGE_MINS, "60");
        ini_set(INI_AUTO_LOGOUT_MINS, "60");
        fs::create_directories(d.path + "/work");
    }
    // Builds the work area's layout, where a user's directory lies under "u_" and the first two
    // letters: ann goes to work/u_an/ann. Returns that directory for later checks.
    std::string user(const std::string& name, const std::string& lines)
    {
        std::string dir = d.path + "/work/u_" + name.substr(0, 2) + "/" + name;
        fs::create_directories(dir);
        write_file(dir + "/user.dat", lines);
        return dir;
    }
};

TEST_F(Purge, NotDueDoesNothing)
{
    long now = (long)std::time(nullptr);
    // The last purge was 30 minutes ago and the interval is 60, so none is due.
    write_file(d.path + "/work/manager.dat", "last_purge " + std::to_string(now - 30 * 60) + "\n");
    EXPECT_EQ(auto_purge(), 0);
    // The file must be unchanged to the byte: a check that finds nothing due doesn't renew the
    // time.
    EXPECT_EQ(read_file(d.path + "/work/manager.dat"), "last_purge " + std::to_string(now - 30 * 60) + "\n");
}

TEST_F(Purge, TwoElectionsAtOnceOnePurges)
{
    user("ann", "last_login 0\n");
    // The manager's stored account age is the manager's: the automatic
    // purge neither applies it nor writes it back as its own 0.
    long now = (long)std::time(nullptr);
    // Idle for 40 days against a stored limit of 30, this account would go if the automatic purge
    // applied the manager's age.
    std::string old = user("old", "last_login 0\nlog_time " + std::to_string(now - 40 * 86400) + "\n");
    // There is no last_purge line, so a purge is due for both processes.
    write_file(d.path + "/work/manager.dat", "ukill_days 30\nuwild bo*\n");
    pid_t kids[2];
    for (pid_t& k : kids) {
        // The children share no memory after the fork, so the election can be settled only through
        // files in the work area.
        k = fork();
        if (k == 0) {
            auto_purge();
            // The winner's purge leaves its notice.
            _exit(info_msg_get().find("I4:") != std::string::npos ? 1 : 0);
        }
    }
    int purged = 0;
    for (pid_t k : kids) {
        int st = 0;
        waitpid(k, &st, 0);
        // A child that crashed counts as 0, so the sum is 1 only if exactly one child reported a
        // purge.
        purged += WIFEXITED(st) ? WEXITSTATUS(st) : 0;
    }
    EXPECT_EQ(purged, 1);
    std::string m = read_file(d.path + "/work/manager.dat");
    EXPECT_NE(m.find("last_purge "), std::string::npos);
    EXPECT_NE(m.find("ukill_days 30\n"), std::string::npos) << m;
    EXPECT_NE(m.find("uwild bo*\n"), std::string::npos) << m;
    EXPECT_TRUE(fs::exists(old + "/user.dat"));
    // Neither the winner nor the loser may leave a half-finished replacement file behind.
    for (const auto& e : fs::directory_iterator(d.path + "/work"))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

TEST_F(Purge, RecentUserSkippedAndRecordUnchanged)
{
    // The last login was 600 seconds ago, well inside the 60 minutes set in SetUp.
    long now = (long)std::time(nullptr);
    std::string rec = "diskuse 10\nlast_login " + std::to_string(now - 600) + "\nlog_time " +
                      std::to_string(now - 600) + "\n";
    std::string dir = user("ann", rec);
    EXPECT_EQ(do_purge("ann"), 0);
    EXPECT_EQ(read_file(dir + "/user.dat"), rec);
    // A skipped user must not stay locked, or later requests would find the account busy.
    EXPECT_FALSE(fs::exists(dir + "/user_lock"));
}

TEST_F(Purge, BusyUserSkipped)
{
    long now = (long)std::time(nullptr);
    // Two hours without a login is past the limit, so the lock is the only reason left to skip
    // this user.
    std::string dir = user("ann", "last_login " + std::to_string(now - 7200) + "\n");
    write_file(dir + "/user_lock", "other");
    EXPECT_EQ(do_purge("ann"), 0);
    // The lock belongs to another process, so it may be neither removed nor taken over.
    EXPECT_EQ(read_file(dir + "/user_lock"), "other");
}

// dead_pid - the id of a process that has ended
long dead_pid()
{
    pid_t k = fork();
    if (k == 0) _exit(0);
    // Collecting the child matters: until then it remains as a zombie whose id still exists.
    waitpid(k, nullptr, 0);
    return (long)k;
}

TEST_F(Purge, TemporariesOfDeadProcessesAndStalePassFilesGo)
{
    long now = (long)std::time(nullptr);
    // The user was active 10 minutes ago, so the temporaries have to go even where the account
    // itself is left alone.
    std::string dir = user("ann", "last_login " + std::to_string(now - 600) + "\n");
    // The parent of the test process is running, so its id stands for a live owner.
    std::string dead = std::to_string(dead_pid()), live = std::to_string((long)getppid());
    fs::create_directories(dir + "/0");
    fs::create_directories(dir + "/held");
    std::string work = d.path + "/work/";
    // The names decide as well: "user_x" before the id is no plain process id, so that file stays.
    // pf_toolong1 is as old as pf_old123 but has 8 characters after "pf_" instead of 6, and stays
    // too.
    struct { std::string path; bool stays; } rows[] = {
        {dir + "/user_" + dead + ".tmp", false},      {dir + "/user_" + live + ".tmp", true},
        {dir + "/0/index" + dead + ".tmp", false},    {dir + "/held/index" + dead + ".tmp", false},
        {dir + "/0/index" + live + ".tmp", true},     {dir + "/user_x" + dead + ".tmp", true},
        {work + "pf_old123.tmp", false},              {work + "pf_new123.tmp", true},
        {work + "pf_toolong1.tmp", true},
    };
    for (auto& r : rows) write_file(r.path, "x");
    // The times are set back after the writing, since a write would make the files new again.
    for (const char* old : {"pf_old123.tmp", "pf_toolong1.tmp"})
        fs::last_write_time(work + old, fs::file_time_type::clock::now() - std::chrono::seconds(400));
    purge_users("*");
    for (auto& r : rows) EXPECT_EQ(fs::exists(r.path), r.stays) << r.path;
    EXPECT_TRUE(fs::exists(dir + "/user.dat"));
}

}  // namespace
