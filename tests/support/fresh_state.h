// fresh_state.h - process-wide state back to that of a new request
//
//   fresh_account_state()   settings, request facts and variables, the
//                           error text, the user record, identity and
//                           token state as a new process has them, with
//                           translation off (no language file is read)
#pragma once

void fresh_account_state();
