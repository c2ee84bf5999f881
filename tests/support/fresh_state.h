// fresh_state.h - process-wide state back to that of a new process
//
//   fresh_account_state()   every record reset (process_state_reset), with
//                           translation off (no language file is read)
//   FreshState              the shared fixture: each case starts and ends
//                           from that state, so no case sees what another
//                           left; a fixture of a test file derives from it
//                           and adds its own set-up after FreshState::SetUp
#pragma once

#include <gtest/gtest.h>

void fresh_account_state();
// fresh_cache_state - fresh_account_state, and the POP session, the loaded
// folder index, the fetch results and the message file state as well, so
// a test of the mail cache needs no registration
void fresh_cache_state();

class FreshState : public ::testing::Test {
protected:
    void SetUp() override { fresh_account_state(); }
    void TearDown() override { fresh_account_state(); }
};
