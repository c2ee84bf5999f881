// test_request_end.cpp - the ends of a request: error display, `error_do`,
// `process` and the exit statuses
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dispatch.h"
#include "framework/entry.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/template.h"

namespace {
// The handlers note their names here in the order they run. They capture nothing, so this list and
// list_fails are at namespace scope and SetUp resets them.
std::vector<std::string> calls;
bool list_fails;

// SetUp puts back all the state a request leaves. Some tests call it again halfway to begin a
// second request.
struct ends : ::testing::Test {
    void SetUp() override
    {
        handlers_reset();
        handler_register("user_check", [](int) { return 1; });
        handler_register("f_login", [](int) {
            calls.push_back("f_login");
            return 1;
        });
        handler_register("cmd_list", [](int) {
            calls.push_back("cmd_list");
            if (list_fails) f_error("list failed");
            return 1;
        });
        handler_register("page_menubar", [](int) {
            calls.push_back("page_menubar");
            return 1;
        });
        calls.clear();
        list_fails = false;
        request_state_reset();
        // Query mode is the default here; tests that want an error shown or re-dispatched turn it
        // off.
        request_state.query_mode = true;
        request_vars_reset();
        error_text_clear();
        tpl_vars_reset();
    }
    void TearDown() override { handlers_reset(); }
    // finish - runs the end, with the pages it shows kept out of the test output
    int finish(dispatch_end end)
    {
        ::testing::internal::CaptureStdout();
        // The result is the exit status that the tests compare.
        int st = request_finish(end);
        // Moves what stdio still buffers into the capture before it is read.
        std::fflush(stdout);
        page = ::testing::internal::GetCapturedStdout();
        return st;
    }
    std::string page;
};
}  // namespace

TEST_F(ends, error_do_runs_its_command_once)
{
    request_state.query_mode = false;
    query_put("error_do", "list");
    // The command that handles the first error fails as well. error_do_used is what stops this
    // second error from starting the command again.
    list_fails = true;
    f_error("first");
    EXPECT_EQ(finish(END_TAIL), 0);
    // The word "list" was resolved to the handler cmd_list.
    EXPECT_EQ(calls, std::vector<std::string>{"cmd_list"});
    EXPECT_TRUE(request_state.error_do_used);
    // The second error of the run is shown, not re-dispatched.
    EXPECT_EQ(var_get("error").find("first"), std::string::npos);
    EXPECT_NE(var_get("error").find("list failed"), std::string::npos);
}

// Same request as before but in query mode: the error doesn't start the error_do command, and the
// status is still 0.
TEST_F(ends, query_mode_shows_no_error_in_the_tail)
{
    query_put("error_do", "list");
    f_error("first");
    EXPECT_EQ(finish(END_TAIL), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ends, error_end_exit_status)
{
    // With nothing else to run, the error end adds its general message and gives status 1.
    EXPECT_EQ(finish(END_ERROR), 1);
    EXPECT_NE(error_text_get().find("Error processing command"), std::string::npos);
    // With `error_do` the error end becomes an ordinary run of that command.
    SetUp();
    query_put("error_do", "list");
    EXPECT_EQ(finish(END_ERROR), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"cmd_list"});
    // The first error is used up by the run of the command, so no text remains and the status is
    // that of a success.
    EXPECT_EQ(error_text_get(), "");
}

TEST_F(ends, process_chains_once)
{
    query_put("process", "menubar");
    EXPECT_EQ(finish(END_TAIL), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"page_menubar"});
    // The chained word replaces the request's command, so later code sees "menubar" as the current
    // one.
    EXPECT_EQ(request_state.cmd, "menubar");
    // An empty `process` still chains: the empty word is the login page.
    SetUp();
    form_put("process", "");
    EXPECT_EQ(finish(END_TAIL), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"f_login"});
}

TEST_F(ends, error_do_and_process_in_one_run)
{
    request_state.query_mode = false;
    query_put("error_do", "list");
    query_put("process", "menubar");
    f_error("first");
    EXPECT_EQ(finish(END_TAIL), 0);
    // The order is part of the check: the error is dealt with first, then the chained page runs.
    EXPECT_EQ((std::vector<std::string>{"cmd_list", "page_menubar"}), calls);
}

// END_EXIT skips the tail altogether, so even a waiting process word is not run.
TEST_F(ends, exit_ends_at_once)
{
    query_put("process", "menubar");
    EXPECT_EQ(finish(END_EXIT), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ends, error_after_a_page_is_only_a_variable)
{
    request_state.query_mode = false;
    // With a page already out, a second one can't be sent. The error goes into the variable,
    // error_do is not run and nothing more is printed.
    request_state.page_shown = true;
    query_put("error_do", "list");
    f_error("late");
    EXPECT_EQ(finish(END_TAIL), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(page, "");
    EXPECT_NE(var_get("error").find("late"), std::string::npos);
}
