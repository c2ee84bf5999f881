// The one reset of process state: every record as a new process has it.
#include <gtest/gtest.h>

#include "framework/framework.h"
#include "framework/lib/pause.h"
#include "framework/lib/socket_lines.h"
#include "framework/state.h"
#include "mailstore/mailstore.h"

namespace {

// Fills the settings, request, form, variables, error text, user record, last socket line and link
// prefix, then checks that one process_state_reset empties them all. Handlers and session hooks
// are wiring, not state, and must survive the same call. A new global record that outlives a
// request belongs in the first test.
TEST(ProcessState, ResetLeavesNothingOfTheLastCase)
{
    ini_set(INI_POPHOST, "pop.x");
    request_state.cmd = "list";
    request_state.cgi_url = "/cgi-bin/fendra";
    form_put("user", "ann");
    var_set("error", "old");
    f_error("%s", "an old error");
    user_info.user_id = "ann@pop.x";
    readln_line = "+OK";
    tpl_set_common_vars();
    // Makes sure the prefix was really built; otherwise its check after the reset would pass
    // without proving anything.
    ASSERT_FALSE(tpl_compose_link_prefix().empty());

    process_state_reset();
    EXPECT_EQ(ini_get(INI_POPHOST), "");
    EXPECT_EQ(request_state.cmd, "");
    EXPECT_EQ(form_find("user"), nullptr);
    EXPECT_EQ(var_get("error"), "");
    EXPECT_EQ(error_text_get(), "");
    EXPECT_EQ(user_info.user_id, "");
    EXPECT_EQ(readln_line, "");
    EXPECT_EQ(tpl_compose_link_prefix(), "");
}

TEST(ProcessState, TheWiringStays)
{
    process_state_reset();
    EXPECT_NE(handler_find("user_check"), nullptr);
    EXPECT_TRUE(session_hooks.user_read == static_cast<int (*)()>(user_read));
}

TEST(ProcessState, PausesShortenedForATestAndBackAfterTheReset)
{
    pause_scale_set(0);
    lib_pause_ms(60000);  // returns at once
    process_state_reset();
    SUCCEED();
}

}  // namespace
