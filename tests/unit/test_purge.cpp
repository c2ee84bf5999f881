// test_purge.cpp - the purge election after a login and the purge of one
// idle user: only one of two processes that elect at once purges, a purge
// not yet due does nothing, a recently active user is left alone
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    write_file(d.path + "/work/manager.dat", "last_purge " + std::to_string(now - 30 * 60) + "\n");
    EXPECT_EQ(auto_purge(), 0);
    EXPECT_EQ(read_file(d.path + "/work/manager.dat"), "last_purge " + std::to_string(now - 30 * 60) + "\n");
}

TEST_F(Purge, TwoElectionsAtOnceOnePurges)
{
    user("ann", "last_login 0\n");
    // The manager's stored account age is the manager's: the automatic
    // purge neither applies it nor writes it back as its own 0.
    long now = (long)std::time(nullptr);
    std::string old = user("old", "last_login 0\nlog_time " + std::to_string(now - 40 * 86400) + "\n");
    write_file(d.path + "/work/manager.dat", "ukill_days 30\nuwild bo*\n");
    pid_t kids[2];
    for (pid_t& k : kids) {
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
        purged += WIFEXITED(st) ? WEXITSTATUS(st) : 0;
    }
    EXPECT_EQ(purged, 1);
    std::string m = read_file(d.path + "/work/manager.dat");
    EXPECT_NE(m.find("last_purge "), std::string::npos);
    EXPECT_NE(m.find("ukill_days 30\n"), std::string::npos) << m;
    EXPECT_NE(m.find("uwild bo*\n"), std::string::npos) << m;
    EXPECT_TRUE(fs::exists(old + "/user.dat"));
    for (const auto& e : fs::directory_iterator(d.path + "/work"))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

TEST_F(Purge, RecentUserSkippedAndRecordUnchanged)
{
    long now = (long)std::time(nullptr);
    std::string rec = "diskuse 10\nlast_login " + std::to_string(now - 600) + "\nlog_time " +
                      std::to_string(now - 600) + "\n";
    std::string dir = user("ann", rec);
    EXPECT_EQ(do_purge("ann"), 0);
    EXPECT_EQ(read_file(dir + "/user.dat"), rec);
    EXPECT_FALSE(fs::exists(dir + "/user_lock"));
}

TEST_F(Purge, BusyUserSkipped)
{
    long now = (long)std::time(nullptr);
    std::string dir = user("ann", "last_login " + std::to_string(now - 7200) + "\n");
    write_file(dir + "/user_lock", "other");
    EXPECT_EQ(do_purge("ann"), 0);
    EXPECT_EQ(read_file(dir + "/user_lock"), "other");
}

}  // namespace
