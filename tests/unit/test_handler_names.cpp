// The handler registry against the dispatch tables, with every layer
// registered as in the program: each registered name is in a table and each
// table name is registered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/dispatch.h"
#include "framework/panic.h"
#include "framework/request.h"
#include "framework/settings.h"

namespace {

// Compares the registry's names with those of the dispatch tables in both directions, so a name
// missing on either side fails with that name printed. The Panic tests then drive the fatal exits:
// two through gtest's death tests, which run the statement in a child process, and one through a
// fork whose standard output is a pipe, so that the page text can be checked as well as the exit
// status.
bool has(const std::vector<std::string>& v, std::string_view n) { return std::find(v.begin(), v.end(), n) != v.end(); }

TEST(HandlerNames, EveryRegisteredNameIsInTheTables)
{
    std::vector<std::string> known = dispatch_handler_names();
    for (const std::string& n : handlers_registered()) EXPECT_TRUE(has(known, n)) << n;
}

TEST(HandlerNames, EveryTableNameIsRegistered)
{
    std::vector<std::string> registered = handlers_registered();
    // A table name may also be one that handler_builtin accepts without any registration; the
    // opposite direction has no such exception.
    for (const std::string& n : dispatch_handler_names())
        EXPECT_TRUE(has(registered, n) || handler_builtin(n)) << n << " is not registered";
}

TEST(Panic, AHandlerUnderANameNoTableHolds)
{
    request_state.log_path = "/dev/null";
    EXPECT_EXIT(handler_register("no_such_handler", [](int) { return 1; }),
                ::testing::ExitedWithCode(PANIC_EXIT_STATUS), "PANIC: handler no_such_handler is in no dispatch table");
}

TEST(Panic, ASettingsPositionOutOfRange)
{
    request_state.log_path = "/dev/null";
    // Reading is tried at the table size itself, which is already too high, and writing below
    // zero.
    EXPECT_EXIT(ini_get(INI_TABLE_SIZE), ::testing::ExitedWithCode(PANIC_EXIT_STATUS), "PANIC: settings position");
    EXPECT_EXIT(ini_set(-1, "x"), ::testing::ExitedWithCode(PANIC_EXIT_STATUS), "PANIC: settings position");
}

TEST(Panic, APlainPageThatShowsNothingOfTheStateAndAFailingExit)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(p[1], STDOUT_FILENO);
        dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        request_state.log_path = "/dev/null";
        request_state.header_written = false;
        fendra_panic("index %d of the secret table", 7);
    }
    ::close(p[1]);
    std::string page;
    char buf[4096];
    // The loop ends only when the last write end is closed: the parent's was closed above, the
    // child's go with its exit. Reading before waitpid also keeps a long page from filling the
    // pipe and blocking the child.
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) page.append(buf, (size_t)n);
    ::close(p[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), PANIC_EXIT_STATUS);
    EXPECT_EQ(page.rfind("Content-type: text/html\n\n", 0), 0u) << page;
    EXPECT_NE(page.find("<h1>Error</h1>"), std::string::npos);
    EXPECT_EQ(page.find("secret"), std::string::npos);
}

}  // namespace
