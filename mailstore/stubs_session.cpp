// stubs_session.cpp - stand-in until the session code lands
//
// Without a session code no request passes the session check, no user
// record is read and nothing is written: commands that need a login answer
// as for a visitor who is not logged in.
#include "mailstore/mailstore.h"

namespace {
const std::string no_token;
bool frames;
int tpl_set_number;
}

void user_unlock() {}
void pop_close() {}
int user_check() { return 0; }
int user_token_get() { return 0; }
const std::string& user_token() { return no_token; }
void user_token_forget() {}
int user_read() { return 0; }
bool user_frames() { return frames; }
void user_frames_set(bool on) { frames = on; }
int user_tpl_set() { return tpl_set_number; }
void user_tpl_set_change(int set) { tpl_set_number = set; }
void user_uvar_set(int, std::string_view) {}
void user_address_set(std::string_view) {}
void user_changed_set() {}
void pophost_table_init(bool) {}
void rule_set_actions(const std::vector<std::string>&) {}
void rule_set_fields(const std::vector<std::string>&) {}
int ini_auto_login_add(std::string_view) { return 0; }
int ini_match_add(std::string_view) { return 0; }
int auto_purge() { return 0; }
