// fresh_state.cpp - process-wide state back to that of a new request
#include "tests/support/fresh_state.h"

#include "framework/framework.h"
#include "framework/state.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/message_file.h"
#include "mailstore/msgbuf.h"
#include "mailstore/pop_session.h"
#include "mailstore/rules.h"
#include "mailstore/scrambler.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

// fresh_account_state - what the account tests start and end from
void fresh_account_state()
{
    process_state_reset();
    lang_disable();
}

// fresh_cache_state - a new request of a user whose mail is cached
void fresh_cache_state()
{
    fresh_account_state();
    sockline_reset();
    pop_session_reset();
    fld_index_reset();
    fetch_state_reset();
    message_file_reset();
    folder_cmds_reset();
    rules_reset();
    msgbuf_free();
}
