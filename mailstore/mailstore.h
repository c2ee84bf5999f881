// mailstore.h - accounts, sessions and the mail cache
//
// What the request frame calls of this subsystem:
//   mailstore_register()  registers this subsystem's command handlers
//   user_write()          writes user.dat back when changed and locked
//   user_unlock()         releases the user lock
//   pop_close()           QUIT on an open POP3 connection
//   user_check()          the session check of the request (1 passed)
//   user_token_get()      reads the login token of the request
//   user_token()          the token text for pages ("" when none)
//   user_token_forget()   `require_cookies`: pages carry no token
//   user_read()           reads the user record (1 read)
//   user_frames()         the user's frames option; user_frames_set()
//   user_tpl_set()        the user's template set number
//   user_uvar_set(n, v)   user variable 1 to 4 of the record
//   user_address_set(v)   the user's address in the record
//   user_changed_set()    marks the record changed
//   pophost_table_init(d) empties the six pophost entries, delete flag d
//   rule_set_actions/fields  the rule names, once per run
//   ini_auto_login_add(t) an `auto_login` settings line
//   ini_match_add(t)      a `match` settings line
//   auto_purge()          the purge of idle users after a login
#pragma once

#include <string>
#include <string_view>
#include <vector>

void mailstore_register();
int user_write();
void user_unlock();
void pop_close();

int user_check();
int user_token_get();
const std::string& user_token();
void user_token_forget();
int user_read();
bool user_frames();
void user_frames_set(bool on);
int user_tpl_set();
void user_uvar_set(int n, std::string_view value);
void user_address_set(std::string_view value);
void user_changed_set();
void pophost_table_init(bool delete_default);
void rule_set_actions(const std::vector<std::string>& names);
void rule_set_fields(const std::vector<std::string>& names);
int ini_auto_login_add(std::string_view text);
int ini_match_add(std::string_view text);
int auto_purge();
