// test_signals.cpp - a signal ends the run: held lock files go, status 0
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "framework/entry.h"
#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

// Raises each signal in a forked child that holds one lock, has released a second and never
// registered the third, then checks the exit status and which files are left. The fork keeps the
// handlers and the lock list out of the test process.
TEST(signals, ending_signal_removes_held_locks_only)
{
    char tmpl[] = "/tmp/fendra-sig-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGBUS, SIGTRAP}) {
        std::string held = dir + "/held.lock", released = dir + "/released.lock",
                    other = dir + "/other.lock";
        // Written anew on each pass, since the signal before removed the held one.
        for (auto& p : {held, released, other}) write_file(p, "x");
        pid_t pid = fork();
        if (pid == 0) {
            signals_set();
            signal_lock_add(released);
            signal_lock_add(held);
            signal_lock_remove(released);
            raise(sig);
            _exit(3);  // not reached
        }
        int st = 0;
        waitpid(pid, &st, 0);
        // A child killed by the signal's default action would fail here.
        ASSERT_TRUE(WIFEXITED(st)) << sig;
        EXPECT_EQ(WEXITSTATUS(st), 0) << sig;
        EXPECT_FALSE(fs::exists(held)) << sig;
        EXPECT_TRUE(fs::exists(released)) << sig;
        EXPECT_TRUE(fs::exists(other)) << sig;
    }
    fs::remove_all(dir);
}
