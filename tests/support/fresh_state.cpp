// fresh_state.cpp - process-wide state back to that of a new request
#include "tests/support/fresh_state.h"

#include "framework/framework.h"
#include "framework/state.h"
#include "mailstore/mailstore.h"
#include "mailstore/scrambler.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

// fresh_account_state - what the account tests start and end from
void fresh_account_state()
{
    process_state_reset();
    lang_disable();
}
