// hooks.cpp - the hook records of the frame and what their unfilled entries do
//
// Each unfilled entry logs the hook it stands for and does the least that
// keeps the request sound (see hooks.h); none reports success.
#include "framework/hooks.h"

#include "framework/output.h"

namespace {

// unfilled - the log line of a hook no layer filled
void unfilled(const char* name) { emsg_debug("hook %s: no layer provides it\n", name); }

const std::string no_token;

// The unfilled entries: nothing read, nothing written, nothing passed.
int no_token_get() { return unfilled("user_token_get"), 0; }
const std::string& no_user_token() { return no_token; }
void no_token_forget() { unfilled("user_token_forget"); }
int no_user_read() { return unfilled("user_read"), 0; }
int no_user_write() { return unfilled("user_write"), 0; }
void no_user_unlock() {}
bool no_user_frames() { return false; }
void no_frames_set(bool) { unfilled("user_frames_set"); }
int no_tpl_set() { return 0; }
void no_tpl_set_change(int) { unfilled("user_tpl_set_change"); }
void no_uvar_set(int, std::string_view) { unfilled("user_uvar_set"); }
void no_address_set(std::string_view) { unfilled("user_address_set"); }
void no_changed_set() { unfilled("user_changed_set"); }
void no_page_facts(user_page_facts& facts) { facts = user_page_facts{}; }
token_source no_token_source() { return TOKEN_NONE; }
void no_lock_must() { unfilled("user_lock_must"); }
bool no_read_only() { return true; }
void no_changes_drop() {}
int no_result_save(std::string_view) { return unfilled("user_result_save"), 0; }
bool no_result_read(std::string&) { return false; }
bool no_signed_in() { return false; }
std::string no_lock_refusal() { return lang_get("Server busy, please try again."); }

void no_rule_actions(const std::vector<std::string>&) { unfilled("rule_set_actions"); }
void no_rule_fields(const std::vector<std::string>&) { unfilled("rule_set_fields"); }
void no_pophost_init(bool) { unfilled("pophost_table_init"); }
void no_pgp_init(const std::string&) { unfilled("pgp_init"); }
void no_pgp_end() {}
void no_pop_close() {}
int no_auto_purge() { return unfilled("auto_purge"), 0; }

// A settings line that no layer keeps is not taken.
int no_auto_login_add(std::string_view) { return unfilled("ini_auto_login_add"), 0; }
int no_match_add(std::string_view) { return unfilled("ini_match_add"), 0; }

const frame_session_hooks session_unfilled = {
    no_token_get,    no_user_token, no_token_forget,   no_user_read, no_user_write,
    no_user_unlock,  no_user_frames, no_frames_set,    no_tpl_set,   no_tpl_set_change,
    no_uvar_set,     no_address_set, no_changed_set,   no_page_facts, no_token_source,
    no_lock_must,    no_read_only,   no_changes_drop, no_result_save, no_result_read,
    no_signed_in,    no_lock_refusal,
};
const frame_run_hooks run_unfilled = {
    no_rule_actions, no_rule_fields, no_pophost_init, no_pgp_init, no_pgp_end, no_pop_close, no_auto_purge,
};
const frame_setting_hooks setting_unfilled = {no_auto_login_add, no_match_add};

}  // namespace

frame_session_hooks session_hooks = session_unfilled;
frame_run_hooks run_hooks = run_unfilled;
frame_setting_hooks setting_hooks = setting_unfilled;

// hooks_reset - every hook back to its unfilled entry
void hooks_reset()
{
    session_hooks = session_unfilled;
    run_hooks = run_unfilled;
    setting_hooks = setting_unfilled;
}
