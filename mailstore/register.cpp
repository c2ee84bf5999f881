// register.cpp - this subsystem's command handlers and the frame's hooks it fills
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/http_header.h"
#include "framework/state.h"
#include "mailstore/auto_login.h"
#include "mailstore/dele_journal.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/login.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/manager.h"
#include "mailstore/message_file.h"
#include "mailstore/folder_index.h"
#include "mailstore/match_list.h"
#include "mailstore/message_file.h"
#include "mailstore/msgbuf.h"
#include "mailstore/pop_session.h"
#include "mailstore/rule_names.h"
#include "mailstore/rules.h"
#include "mailstore/result_page.h"
#include "mailstore/session_check.h"

namespace {
// session_hooks_fill - the session and the user record, as the frame reaches them
void session_hooks_fill()
{
    frame_session_hooks& h = session_hooks;
    h.user_token_get = user_token_get;
    h.user_token = user_token;
    h.user_token_forget = user_token_forget;
    h.user_read = user_read;
    h.user_write = user_write;
    h.user_unlock = user_unlock;
    h.user_frames = user_frames;
    h.user_frames_set = user_frames_set;
    h.user_tpl_set = user_tpl_set;
    h.user_tpl_set_change = user_tpl_set_change;
    h.user_uvar_set = user_uvar_set;
    h.user_address_set = user_address_set;
    h.user_changed_set = user_changed_set;
    h.user_page_facts_get = user_page_facts_get;
    h.user_token_source = [] { return user_info.token_from; };
    h.user_lock_must = user_lock_must;
    h.user_read_only = [] { return user_info.read_only; };
    h.user_changes_drop = [] { user_info.changed = 0; };
    h.user_result_save = result_page_save;
    h.user_result_read = result_page_read;
    h.user_signed_in = [] { return user_info.signed_in; };
    h.user_lock_refusal = user_lock_refusal;
    run_hooks.pophost_table_init = pophost_table_init;
    run_hooks.pop_close = pop_close;
    run_hooks.rule_set_actions = rule_set_actions;
    run_hooks.rule_set_fields = rule_set_fields;
    setting_hooks.ini_match_add = ini_match_add;
    state_reset_add(match_list_reset);
    setting_hooks.ini_auto_login_add = ini_auto_login_add;
    state_reset_add(auto_login_reset);
}
// mailstore_state_reset - this layer's records as a new process has them
void mailstore_state_reset()
{
    pop_session_reset();
    session_check_reset();
    user_record_reset();
    user_identity_reset();
    scrambler_reset();
    fld_index_reset();
    fetch_state_reset();
    message_file_reset();
    folder_cmds_reset();
    rules_reset();
    dele_journal_reset();
    msgbuf_free();
}
}  // namespace

// mailstore_register - handlers by the names the chains use, and the hooks
void mailstore_register()
{
    session_hooks_fill();
    state_reset_add(mailstore_state_reset);
    // The chains reach the session check by name, as every other handler.
    handler_register("user_check", [](int) { return user_check(); });
    handler_register("f_login", f_login);
    handler_register("user_getinfo", user_getinfo);
    handler_register("cmd_logout", cmd_logout);
    handler_register("cmd_url", cmd_url);
    handler_register("send_auto_login", send_auto_login);
    mail_fetch_register();
    folder_cmds_register();
    rules_register();
    manager_register();
    // The self-test page connects to the servers a session would use.
    diag_hook_servers([] { return pophost_name(0); }, [] { return pophost_port(0); }, smtp_host, smtp_port);
}
