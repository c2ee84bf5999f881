// fresh_state.h - process-wide state back to that of a new request
//
//   fresh_account_state()   settings, request facts and variables, the
//                           error text, the user record, identity and
//                           token state as a new process has them, with
//                           translation off (no language file is read)
#pragma once

void fresh_account_state();

// fresh_cache_state - fresh_account_state, and the POP session, the loaded
// folder index, the fetch results and the message file state as well
void fresh_cache_state();
