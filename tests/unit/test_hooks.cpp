// The hook records: what an unfilled entry does, and what registration fills.
#include <gtest/gtest.h>

#include "framework/framework.h"
#include "framework/hooks.h"
#include "framework/lib/socket_lines.h"
#include "framework/lib/stats.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailui/mailui.h"

namespace {

// Checks the hook records in two states: emptied, where a call must still work and give a harmless
// default, and filled by the layers' register functions. The records are shared by the whole test
// process, so SetUp resets the four groups and TearDown registers the three layers again;
// otherwise later tests would run with empty hooks.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_reset();
        mail_hooks_reset();
        sockline_hooks_reset();
        stats_hooks_reset();
    }
    void TearDown() override
    {
        framework_register();
        mailstore_register();
        mailui_register();
    }
};

TEST_F(Hooks, UnfilledSessionEntriesNeverPass)
{
    EXPECT_EQ(session_hooks.user_token_get(), 0);
    EXPECT_EQ(session_hooks.user_token(), "");
    EXPECT_EQ(session_hooks.user_read(), 0);
    EXPECT_EQ(session_hooks.user_write(), 0);
    EXPECT_FALSE(session_hooks.user_frames());
    EXPECT_EQ(session_hooks.user_tpl_set(), 0);
    user_page_facts f;
    // The facts are filled in beforehand so that an unfilled entry has to clear them; one that
    // merely left them alone would report a known user.
    f.known = true;
    f.user = "x";
    session_hooks.user_page_facts_get(f);
    EXPECT_FALSE(f.known);
    EXPECT_EQ(f.user, "");
    EXPECT_EQ(run_hooks.auto_purge(), 0);
    EXPECT_EQ(setting_hooks.ini_auto_login_add("a b c"), 0);
    EXPECT_EQ(setting_hooks.ini_match_add("a b"), 0);
}

TEST_F(Hooks, UnfilledMailEntriesNeverPass)
{
    EXPECT_EQ(mail_hooks.empty_newmail(), 0);
    EXPECT_EQ(mail_hooks.fld_empty_trash(), 0);
    EXPECT_EQ(mail_hooks.fld_diskuse_recalc(), 0);
    EXPECT_EQ(mail_hooks.fld_index_read(0), 0);
    EXPECT_EQ(mail_hooks.fld_index_write(0), 0);
    EXPECT_EQ(mail_hooks.fld_clear_unseen(), 0);
}

TEST_F(Hooks, UnfilledLibraryHooksKeepDefaults)
{
    EXPECT_EQ(sockline_hooks.read_timeout(), 0);
    EXPECT_FALSE(sockline_hooks.trace_sent());
    // With no translator in place the text passes through unchanged.
    EXPECT_STREQ(sockline_hooks.translate("E26"), "E26");
    EXPECT_EQ(stats_hooks.dir(), "");
}

TEST_F(Hooks, RegistrationFillsWhatEachLayerOwns)
{
    framework_register();
    mailstore_register();
    // The entries are compared with the functions themselves, not called. The cast names the exact
    // signature, which also picks one function should the name be overloaded.
    EXPECT_TRUE(session_hooks.user_read == static_cast<int (*)()>(user_read));
    EXPECT_TRUE(session_hooks.user_write == static_cast<int (*)()>(user_write));
    EXPECT_TRUE(session_hooks.user_token_get == static_cast<int (*)()>(user_token_get));
    EXPECT_TRUE(run_hooks.pop_close == static_cast<void (*)()>(pop_close));
    // Set after registration, so the hook must read the setting when it is called and not keep an
    // earlier value.
    ini_set(INI_POP_TIMEOUT, "7");
    EXPECT_EQ(sockline_hooks.read_timeout(), 7);
    // TearDown restores hooks but not settings, so the timeout is undone here.
    ini_reset();
}

}  // namespace
