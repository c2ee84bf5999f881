// test_lock.cpp - lock files: results, files, stale take-over, many processes
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/lib/lock.h"
#include "framework/lib/pause.h"
#include "tests/support/cgi_run.h"
#include "tests/support/report_log.h"

namespace fs = std::filesystem;

namespace {

// A private directory and a fresh library state per test.
struct locks : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = testing::TempDir() + "/locks_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        lock_reset();
        report_lines().clear();
    }
    void TearDown() override
    {
        lock_reset();
        fs::remove_all(dir);
    }
    std::string p(const std::string& name) { return dir + "/" + name; }
};

// wait_child - the exit status of a child, or -1 when it runs past the limit
int wait_child(pid_t pid, int limit_s)
{
    for (int i = 0; i < limit_s * 100; i++) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// host_line - the second line of this process's lock files
std::string host_line()
{
    char h[256] = "";
    gethostname(h, sizeof h - 1);
    return std::string("HOST=") + h + "\n";
}

}  // namespace

TEST_F(locks, standard_lock_file_and_release)
{
    lock_init("web", 0, 0, report_record, report_record);
    std::string path = p("user");
    EXPECT_EQ(lock_get(path.c_str(), "checknew", 0, -1, 0, nullptr), 1);
    struct stat s;
    ASSERT_EQ(stat((path + "_lock").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(path + "_lock"), "PID=" + std::to_string(getpid()) + ", DATA=checknew\n" + host_line());
    EXPECT_EQ(lock_get(path.c_str(), "again", 0, -1, 0, nullptr), 3);
    EXPECT_EQ(lock_release(path.c_str()), 1);
    EXPECT_FALSE(file_exists(path + "_lock"));
    EXPECT_EQ(lock_release(path.c_str()), 0);
    EXPECT_EQ(report_count("LOCK: lock for {"), 1);
}

TEST_F(locks, data_text_is_cut_or_null)
{
    lock_init(nullptr, 0, 0, nullptr, nullptr);
    std::string a = p("a"), b = p("b");
    lock_get(a.c_str(), std::string(300, 'd').c_str(), 0, -1, 0, nullptr);
    lock_get(b.c_str(), nullptr, 0, -1, 0, nullptr);
    EXPECT_EQ(read_file(a + "_lock"), "PID=" + std::to_string(getpid()) + ", DATA=" + std::string(200, 'd') + "\n" + host_line());
    EXPECT_EQ(read_file(b + "_lock"), "PID=" + std::to_string(getpid()) + ", DATA=NULL\n" + host_line());
}

// The owner's process id is read from the whole first line, however long:
// a line past the old 511-character piece is neither cut nor taken apart.
TEST_F(locks, owner_pid_from_the_whole_first_line)
{
    struct {
        const char* name;
        std::string text;
        int pid;
    } cases[] = {
        {"short", "PID=4321, DATA=x\n", 4321},
        {"digits past 511", "PID=" + std::string(600, '0') + "4321, DATA=x\n", 4321},
        {"long data", "PID=77, DATA=" + std::string(1000, 'd') + "\nPID=99, DATA=y\n", 77},
        {"crlf", "PID=55, DATA=z\r\n", 55},
        {"no number", "PID=\n", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        std::string f = p(std::string("owner_") + std::to_string(&c - cases) + "_lock");
        write_file(f, c.text);
        EXPECT_EQ(lock_owner_pid(f), c.pid) << c.name;
    }
    EXPECT_EQ(lock_owner_pid(p("missing_lock")), 0);
}

TEST_F(locks, attempts_follow_the_wait)
{
    lock_init(nullptr, 1, 0, report_record, report_record);
    std::string path = p("busy");
    write_file(path + "_lock", "PID=1, DATA=other\n");
    int got = 7;
    struct { int wait; int attempts; } cases[] = {{0, 1}, {-3, 1}, {1, 11}};
    for (auto& c : cases) {
        report_lines().clear();
        got = 7;
        EXPECT_EQ(lock_get(path.c_str(), "x", c.wait, -1, 0, &got), 0);
        EXPECT_EQ(report_count("LOCK: Error linking to lock file"), c.attempts) << c.wait;
        EXPECT_EQ(got, 0);
    }
    report_lines().clear();
    EXPECT_EQ(lock_get(path.c_str(), "x", 5, -1, 1, &got), 2);  // forced at the first failure
    EXPECT_EQ(report_count("LOCK: Error linking"), 1);
    EXPECT_EQ(lock_find(path.c_str()), 0);
    EXPECT_FALSE(file_exists(path + "_" + std::to_string(getpid())));  // own file removed
}

TEST_F(locks, missing_directory_is_reported_at_once)
{
    for (int nfs : {0, 1}) {
        lock_init(nullptr, nfs, 0, report_record, report_record);
        report_lines().clear();
        std::string path = p("no/such/user");
        EXPECT_EQ(lock_get(path.c_str(), "x", 5, -1, 0, nullptr), -1) << nfs;
        EXPECT_EQ(report_count("LOCK: Directory does not exists. (New User?)"), 1);
    }
}

TEST_F(locks, nfs_lock_is_two_names_of_one_file)
{
    lock_init("web:01.x", 1, 0, report_record, report_record);
    EXPECT_EQ(lock_st.unique_id, std::to_string(getpid()) + "_web");
    lock_init("a.b.c", 1, 0, nullptr, nullptr);
    EXPECT_EQ(lock_st.unique_id, std::to_string(getpid()) + "_a_b_c");
    lock_init(std::string(50, 'k').c_str(), 1, 0, nullptr, nullptr);
    EXPECT_EQ(lock_st.unique_id, (std::to_string(getpid()) + "_" + std::string(30, 'k')).substr(0, 40));
    lock_init(nullptr, 1, 0, nullptr, nullptr);
    std::string path = p("user"), uniq = path + "_" + std::to_string(getpid());
    ASSERT_EQ(lock_get(path.c_str(), "x", 0, 60, 0, nullptr), 1);
    struct stat a, b;
    ASSERT_EQ(stat(uniq.c_str(), &a), 0);
    ASSERT_EQ(stat((path + "_lock").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    lock_release(path.c_str());
    EXPECT_FALSE(file_exists(uniq));
    EXPECT_FALSE(file_exists(path + "_lock"));
}

TEST_F(locks, stale_lock_is_taken_over_and_old_minus_one_never_is)
{
    std::string fresh = p("fresh"), stale_std = p("stale_std"), stale_nfs = p("stale_nfs"), never = p("never");
    for (auto& f : {stale_std, stale_nfs, never}) write_file(f + "_lock", "PID=1, DATA=dead\n");
    sleep(2);
    write_file(fresh + "_lock", "PID=1, DATA=alive\n");
    lock_init(nullptr, 0, 0, report_record, report_record);
    EXPECT_EQ(lock_get(fresh.c_str(), "x", 0, 1, 0, nullptr), 0);
    EXPECT_EQ(lock_get(never.c_str(), "x", 0, -1, 0, nullptr), 0);
    EXPECT_EQ(lock_get(stale_std.c_str(), "x", 0, 1, 0, nullptr), 1);
    EXPECT_EQ(read_file(stale_std + "_lock"), "PID=" + std::to_string(getpid()) + ", DATA=x\n" + host_line());
    lock_init(nullptr, 1, 0, report_record, report_record);
    EXPECT_EQ(lock_get(stale_nfs.c_str(), "x", 0, 1, 0, nullptr), 1);
    lock_end();
    for (auto& e : fs::directory_iterator(dir))  // nothing left aside
        EXPECT_EQ(e.path().filename().string().find("_stale_"), std::string::npos) << e.path();
}

TEST_F(locks, a_dead_breaker_is_taken_over_and_a_foreign_lock_file_is_left)
{
    for (int nfs : {0, 1}) {
        std::string path = p("brk" + std::to_string(nfs));
        // a process died holding the break file while the lock went stale
        write_file(path + "_lock", "PID=1, DATA=dead\n");
        write_file(path + "_lock_break", "");
        sleep(2);
        lock_init(nullptr, nfs, 0, report_record, report_record);
        // the first attempt clears the stale break file, a later one takes the lock
        EXPECT_EQ(lock_get(path.c_str(), "x", 1, 1, 0, nullptr), 1) << "nfs " << nfs;
        EXPECT_FALSE(file_exists(path + "_lock_break"));
        // the lock was taken over while held: its release leaves the new
        // holder's lock file in place
        fs::remove(path + "_lock");
        write_file(path + "_lock", "PID=1, DATA=other\n");
        lock_release(path.c_str());
        EXPECT_EQ(read_file(path + "_lock"), "PID=1, DATA=other\n") << "nfs " << nfs;
        fs::remove(path + "_lock");
    }
}

// A lock tried once (or for the last time) answers at once: the pause
// between attempts is only between them.
TEST_F(locks, no_pause_after_the_last_attempt)
{
    lock_init(nullptr, 0, 0, report_record, report_record);
    std::string path = p("held");
    write_file(path + "_lock", "PID=1, DATA=other\n");
    pause_scale_set(0);
    struct { int wait; long long paused_ms; } cases[] = {{0, 0}, {1, 1000}};
    for (auto& c : cases) {
        pause_reset();
        pause_scale_set(0);
        EXPECT_EQ(lock_get(path.c_str(), "x", c.wait, -1, 0, nullptr), 0);
        EXPECT_EQ(pause_asked_ms(), c.paused_ms) << c.wait;
    }
    pause_reset();
}

// A free lock is answered the moment it is taken, in both modes: nothing
// waits after the exclusive create or the checked link.
TEST_F(locks, a_lock_taken_asks_no_pause)
{
    for (int nfs : {0, 1}) {
        lock_reset();
        lock_init(nullptr, nfs, 0, report_record, report_record);
        std::string path = p("free" + std::to_string(nfs));
        pause_reset();
        pause_scale_set(0);
        EXPECT_EQ(lock_get(path.c_str(), "x", 0, 300, 0, nullptr), 1) << "nfs " << nfs;
        EXPECT_EQ(pause_asked_ms(), 0) << "nfs " << nfs;
        EXPECT_EQ(lock_release(path.c_str()), 1);
    }
    pause_reset();
}

// hold_in_child - a child process takes the lock and then dies without
// releasing it (killed) or stays alive; its pid
pid_t hold_in_child(const std::string& path, int nfs, bool die, int* ready)
{
    pid_t pid = fork();
    if (pid == 0) {
        lock_reset();
        lock_init(nullptr, nfs, 0, nullptr, nullptr);
        int r = lock_get(path.c_str(), "held", 0, 300, 0, nullptr);
        char c = r == 1 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        if (die) _exit(0);  // the lock file stays, as after a kill
        pause();
        _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    return pid;
}

// A lock whose holder was a process of this host that no longer exists is
// taken over at once, in both modes; a live holder's is not, nor is a
// young lock that names no host (its holder cannot be asked).
TEST_F(locks, lock_of_a_dead_holder_of_this_host_is_taken_over)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    for (int nfs : {0, 1}) {
        std::string dead = p("dead" + std::to_string(nfs)), live = p("live" + std::to_string(nfs));
        pid_t d = hold_in_child(dead, nfs, true, ready);
        waitpid(d, nullptr, 0);
        pid_t l = hold_in_child(live, nfs, false, ready);
        ASSERT_TRUE(file_exists(dead + "_lock"));
        EXPECT_NE(read_file(dead + "_lock").find("\nHOST="), std::string::npos);
        lock_reset();
        lock_init(nullptr, nfs, 0, report_record, report_record);
        EXPECT_EQ(lock_get(dead.c_str(), "x", 0, 300, 0, nullptr), 1) << "nfs " << nfs;
        EXPECT_EQ(lock_owner_pid(dead + "_lock"), (int)getpid());
        EXPECT_EQ(lock_get(live.c_str(), "x", 0, 300, 0, nullptr), 0) << "nfs " << nfs;
        kill(l, SIGKILL);
        waitpid(l, nullptr, 0);
        // the holder is gone now: its lock goes at the next try
        EXPECT_EQ(lock_get(live.c_str(), "x", 0, 300, 0, nullptr), 1) << "nfs " << nfs;
        // no host line: only the age frees it (the old take-over rule)
        std::string bare = p("bare" + std::to_string(nfs));
        write_file(bare + "_lock", "PID=" + std::to_string(d) + ", DATA=old\n");
        EXPECT_EQ(lock_get(bare.c_str(), "x", 0, 300, 0, nullptr), 0) << "nfs " << nfs;
        lock_end();
    }
    close(ready[0]);
    close(ready[1]);
}

// A lock file that cannot be made at all (the file system refuses it: here
// a directory name that is a file) is no lock held by another: the answer
// comes at once, with the system's reason, in both modes.
TEST_F(locks, unwritable_lock_file_is_answered_at_once)
{
    write_file(p("file"), "");
    std::string path = p("file/user");
    for (int nfs : {0, 1}) {
        lock_init(nullptr, nfs, 0, report_record, report_record);
        pause_reset();
        pause_scale_set(0);
        errno = 0;
        EXPECT_EQ(lock_get(path.c_str(), "x", 5, 300, 0, nullptr), -4) << "nfs " << nfs;
        EXPECT_EQ(errno, ENOTDIR) << "nfs " << nfs;
        EXPECT_EQ(pause_asked_ms(), 0) << "nfs " << nfs;
    }
    pause_reset();
}

TEST_F(locks, release_delay_and_expiry)
{
    lock_init(nullptr, 0, 30, report_record, report_record);
    std::string a = p("a"), b = p("b"), c = p("c"), d = p("d");
    for (auto* x : {&a, &b, &c, &d}) ASSERT_EQ(lock_get(x->c_str(), "x", 0, -1, 0, nullptr), 1);
    for (auto* x : {&a, &b, &c}) lock_release(x->c_str());
    EXPECT_EQ(lock_get(a.c_str(), "x", 0, -1, 0, nullptr), 4);
    EXPECT_TRUE(file_exists(a + "_lock"));
    for (int i = 0; i < 3; i++) lock_st.held[i].release = time(nullptr) - 1;  // their time has come
    lock_st.held[3].release = time(nullptr) + 60;  // released later
    lock_expire();
    ASSERT_EQ(lock_st.held.size(), 1u);
    EXPECT_EQ(lock_st.held[0].path, d);
    EXPECT_FALSE(file_exists(a + "_lock") || file_exists(b + "_lock") || file_exists(c + "_lock"));
    EXPECT_TRUE(file_exists(d + "_lock"));
}

TEST_F(locks, lock_end_never_hangs)
{
    std::string released = p("released"), kept = p("kept");
    for (int nfs : {0, 1}) {
        pid_t pid = fork();
        if (pid == 0) {
            lock_reset();
            lock_init(nullptr, nfs, 1, nullptr, nullptr);
            lock_get(released.c_str(), "x", 0, -1, 0, nullptr);
            lock_get(kept.c_str(), "x", 0, -1, 0, nullptr);
            lock_release(released.c_str());
            lock_end();  // `kept` was never released
            _exit(0);
        }
        EXPECT_EQ(wait_child(pid, 10), 0) << nfs;
        EXPECT_FALSE(file_exists(released + "_lock"));
        EXPECT_FALSE(file_exists(kept + "_lock"));
    }
}

namespace {

// race - each of n processes tries the lock once at the same moment; how many got it
int race(const std::string& path, int nfs, int n, int old)
{
    int go[2], res[2], hold[2];
    if (pipe(go) < 0 || pipe(res) < 0 || pipe(hold) < 0) return -1;
    std::vector<pid_t> kids;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(hold[1]);
            lock_reset();
            lock_init(nullptr, nfs, 0, nullptr, nullptr);
            char c;
            if (read(go[0], &c, 1) < 0) {}  // end of file: the start
            char r = (char)('0' + lock_get(path.c_str(), "race", 0, old, 0, nullptr) + 4);
            if (write(res[1], &r, 1) < 0) {}
            if (read(hold[0], &c, 1) < 0) {}  // hold until everybody has tried
            _exit(0);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(res[1]);
    close(hold[0]);
    close(go[1]);  // everybody starts at once
    int winners = 0;
    for (int i = 0; i < n; i++) {
        char r = 0;
        if (read(res[0], &r, 1) == 1 && r == '0' + 5) winners++;
    }
    close(hold[1]);
    close(res[0]);
    for (pid_t k : kids) wait_child(k, 10);
    return winners;
}

// count_cycles - n processes each add 1 to a counter file `rounds` times under the lock
void count_cycles(const std::string& path, int nfs, int n, int rounds)
{
    std::string counter = path + ".count";
    write_file(counter, "0");
    std::vector<pid_t> kids;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            lock_reset();
            lock_init(nullptr, nfs, 0, nullptr, nullptr);
            for (int r = 0; r < rounds; r++) {
                if (lock_get(path.c_str(), "count", 120, -1, 0, nullptr) != 1) _exit(2);
                int fd = open(counter.c_str(), O_RDWR);
                char buf[32] = "";
                if (read(fd, buf, sizeof buf - 1) < 0) _exit(3);
                std::string next = std::to_string(atoi(buf) + 1);
                if (pwrite(fd, next.data(), next.size(), 0) < 0) _exit(3);
                close(fd);
                lock_release(path.c_str());
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) EXPECT_EQ(wait_child(k, 120), 0);
    EXPECT_EQ(read_file(counter), std::to_string(n * rounds));
    EXPECT_FALSE(file_exists(path + "_lock"));
}

}  // namespace

TEST_F(locks, eight_processes_lose_no_increment_standard)
{
    count_cycles(p("counter"), 0, 8, 1000);
}

TEST_F(locks, eight_processes_lose_no_increment_nfs)
{
    count_cycles(p("counter"), 1, 8, 1000);
}

TEST_F(locks, stale_lock_goes_to_exactly_one_of_two)
{
    constexpr int rounds = 20;
    for (int i = 0; i < rounds; i++)
        for (const char* m : {"std", "nfs"}) write_file(p(std::string(m) + std::to_string(i)) + "_lock", "PID=1\n");
    sleep(2);  // every one of them is now older than a stale age of 1 second
    for (int i = 0; i < rounds; i++) {
        EXPECT_EQ(race(p("std" + std::to_string(i)), 0, 2, 1), 1) << "standard round " << i;
        EXPECT_EQ(race(p("nfs" + std::to_string(i)), 1, 2, 1), 1) << "nfs round " << i;
    }
    EXPECT_EQ(race(p("free"), 0, 8, -1), 1);  // a free lock: one of eight
    EXPECT_EQ(race(p("free_nfs"), 1, 8, -1), 1);
}

TEST_F(locks, stale_lock_goes_to_exactly_one_of_eight)
{
    // Eight processes meet one stale lock at once, round after round; the
    // winners all hold until every process has tried, so two holders at
    // the same time would both be counted.
    constexpr int rounds = 40;
    for (int i = 0; i < rounds; i++)
        for (const char* m : {"std8_", "nfs8_"}) write_file(p(std::string(m) + std::to_string(i)) + "_lock", "PID=1\n");
    sleep(2);  // every one of them is now older than a stale age of 1 second
    for (int i = 0; i < rounds; i++) {
        EXPECT_EQ(race(p("std8_" + std::to_string(i)), 0, 8, 1), 1) << "standard round " << i;
        EXPECT_EQ(race(p("nfs8_" + std::to_string(i)), 1, 8, 1), 1) << "nfs round " << i;
    }
}
