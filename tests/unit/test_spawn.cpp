// test_spawn.cpp - child processes: output lines, errors, environment, descriptors
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/lib/spawn.h"
#include "tests/support/report_log.h"

namespace {

// Runs real programs through the sp calls and checks their output lines, return codes, reports,
// environment and descriptors. A test keeps its handle in h, so TearDown can close a child that a
// failed ASSERT left behind; sp_close sets h to null, which keeps that from happening twice. SetUp
// sends all three report callbacks to one list, which report_seen searches, and sets term_wait_s
// to 1 so that a stubborn child delays a test only briefly.
struct spawn : ::testing::Test {
    sp* h = nullptr;
    void SetUp() override
    {
        report_lines().clear();
        sp_init(report_record, report_record, report_record);
        sp_st.term_wait_s = 1;
    }
    void TearDown() override
    {
        if (h) sp_close(&h);
    }
    // every line of the child's output, the first waited for up to t seconds
    std::vector<std::string> lines(int t = 10)
    {
        // After the first line each further one is waited for 2 seconds, so the list ends at the
        // end of output or at a longer pause. A child that paused longer would lose its later
        // lines here.
        std::vector<std::string> out;
        std::string line;
        if (sp_gets(h, line, t) > 0) out.push_back(line);
        else return out;
        while (sp_gets(h, line, 2) > 0) out.push_back(line);
        return out;
    }
};

}  // namespace

TEST_F(spawn, two_lines_then_nothing_waiting)
{
    // The program gets a backslash and an n, not a line end; no shell is involved and printf
    // itself expands them.
    h = sp_do("/usr/bin/printf one\\ntwo\\n");
    ASSERT_NE(h, nullptr);
    std::string line;
    EXPECT_EQ(sp_gets(h, line, 10), 4);
    EXPECT_EQ(line, "one\n");
    // Gives the second line time to arrive, since a wait of 0 takes only what is already there and
    // otherwise returns -2.
    usleep(100000);
    EXPECT_EQ(sp_gets(h, line, 0), 4);
    EXPECT_EQ(line, "two\n");
    EXPECT_EQ(sp_gets(h, line, 0), -2);
    EXPECT_EQ(sp_close(&h), 1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sp_close(&h), 0);
    EXPECT_TRUE(report_seen("sp_gets: Invalid sp pointer"));
}

TEST_F(spawn, missing_program_gives_the_err_line)
{
    h = sp_do("/no/such/program arg");
    // A failed exec still gives a valid handle, because the error happens in the child and comes
    // back as its first output line. Callers must look for -ERR there.
    ASSERT_NE(h, nullptr);
    auto out = lines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "-ERR Spawn error on exec /no/such/program No such file or directory\n");
    EXPECT_TRUE(report_seen("sp_do: Error on exec /no/such/program"));
    // no search of PATH: a bare name is not found either
    sp_close(&h);
    h = sp_do("printf");
    EXPECT_EQ(lines().at(0).rfind("-ERR Spawn error on exec printf ", 0), 0u);
}

TEST_F(spawn, words_split_at_every_separator)
{
    bool many = false;
    // Separators are not merged: the two blanks and the CR LF pair each leave an empty word
    // between them.
    auto w = sp_split("/bin/echo a  b\tc\r\nd", &many);
    EXPECT_EQ(w, (std::vector<std::string>{"/bin/echo", "a", "", "b", "c", "", "d"}));
    EXPECT_FALSE(many);
    std::string cmd = "/bin/echo";
    // The path and w1 to w99 make 100 words, more than are passed on, so the output stops at w93.
    for (int i = 1; i < 100; i++) cmd += " w" + std::to_string(i);
    h = sp_do(cmd.c_str());
    EXPECT_TRUE(report_seen("E40: Too many tokens in this cmd"));
    auto out = lines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(out[0].size() - 5), " w93\n");  // the path and 93 arguments
}

TEST_F(spawn, environment_is_path_and_timezone_only)
{
    setenv("TIMEZONE", "CET", 1);
    setenv("SECRET_TOKEN", "x", 1);
    h = sp_do("/usr/bin/env");
    auto out = lines();
    // Compares the whole output, so one extra variable such as SECRET_TOKEN would fail it.
    EXPECT_EQ(out, (std::vector<std::string>{std::string("PATH=") + getenv("PATH") + "\n", "TIMEZONE=CET\n"}));
    unsetenv("SECRET_TOKEN");
}

TEST_F(spawn, no_inherited_descriptor_and_stderr_on_dev_null)
{
    int raw = socket(AF_INET, SOCK_STREAM, 0);
    // A high fixed number is unlikely to be opened by the child itself. dup2 leaves close-on-exec
    // off, so the descriptor would survive exec unless it is closed on purpose.
    int s = dup2(raw, 77);  // not close-on-exec
    close(raw);
    ASSERT_EQ(s, 77);
    h = sp_do("/usr/bin/find /proc/self/fd -mindepth 1 -maxdepth 1 -lname *");
    std::string all;
    for (auto& l : lines()) all += l;
    close(s);
    sp_close(&h);
    // The line end in the search text keeps 77 from matching a longer number.
    EXPECT_EQ(all.find("/proc/self/fd/" + std::to_string(s) + "\n"), std::string::npos) << all;
    h = sp_do("/usr/bin/readlink /proc/self/fd/2");
    EXPECT_EQ(lines().at(0), "/dev/null\n");
}

TEST_F(spawn, input_reaches_the_child_and_a_filter_ends_on_close)
{
    h = sp_do("/bin/cat");
    EXPECT_EQ(sp_printf(h, "hello %s\n", "world"), 12);
    std::string line;
    EXPECT_EQ(sp_gets(h, line, 10), 12);
    EXPECT_EQ(line, "hello world\n");
    // Closing ends cat's input, so it finishes by itself and no kill is reported.
    EXPECT_EQ(sp_close(&h), 1);
    EXPECT_FALSE(report_seen("killing process"));
}

TEST_F(spawn, silent_child_times_out)
{
    h = sp_do("/bin/sleep 5");
    std::string line;
    EXPECT_EQ(sp_gets(h, line, 1), -2);
    EXPECT_EQ(sp_gets(h, line, 0), -2);
    // Saved now because sp_close sets h to null.
    pid_t pid = h->pid;
    EXPECT_EQ(sp_close(&h), 1);  // ends on SIGTERM
    EXPECT_TRUE(report_seen("killing process"));
    // Signal 0 only asks whether the process exists. A zombie would still answer, so the failure
    // shows that the child was waited for.
    EXPECT_NE(kill(pid, 0), 0);  // reaped
}

TEST_F(spawn, child_ignoring_sigterm_is_killed_and_reaped)
{
    // Passed as separate words, because sp_do would split the script at its blanks.
    h = sp_do_argv({"/bin/sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
    std::string line;
    // Reading "ready" proves the trap is in place; without this wait SIGTERM could arrive first
    // and end the shell.
    ASSERT_EQ(sp_gets(h, line, 10), 6);
    pid_t pid = h->pid;
    // The result is 0 because SIGTERM was not enough, yet the handle is gone and the child reaped
    // all the same.
    EXPECT_EQ(sp_close(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(spawn, long_and_unterminated_lines)
{
    std::string big(3000, 'x');
    h = sp_do_argv({"/usr/bin/printf", "%s\\nlast", big.c_str()});
    auto out = lines();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], big + "\n");  // whole
    EXPECT_EQ(out[1], "last");      // the child ended without a line end
}

TEST_F(spawn, bad_handles_are_refused)
{
    std::string line;
    sp fake;
    // A handle is known by its magic value, so a non-null pointer to something else is refused
    // like a null one.
    fake.magic = 1;
    EXPECT_EQ(sp_gets(&fake, line, 0), -1);
    EXPECT_EQ(sp_gets(nullptr, line, 0), -1);
    EXPECT_EQ(sp_flush(nullptr), -1);
    EXPECT_EQ(sp_printf(nullptr, "x"), -1);
    EXPECT_EQ(sp_read(nullptr, nullptr, 0), -1);
    EXPECT_STREQ(sp_errmsg(nullptr), "sp_read: Invalid sp pointer\n");
    EXPECT_TRUE(report_seen("sp_flush: Invalid sp pointer"));
    EXPECT_TRUE(report_seen("sp_printf: Invalid sp pointer"));
}

TEST_F(spawn, reports_pass_output_as_data)
{
    h = sp_do("/bin/echo 100%s%n");
    EXPECT_EQ(lines().at(0), "100%s%n\n");
    bool seen = false;
    // The 7 characters and the line end make 8. The percent signs must come through unread, not
    // serve as a format.
    for (auto& r : report_lines()) seen |= r.find("Got 8 100%s%n") != std::string::npos;
    EXPECT_TRUE(seen);
    report_lines().clear();
    sp_init(report_record, report_record, report_record);
    EXPECT_EQ(report_lines().at(0), "lib_spawn initialized Version 2.1c\n");
}
