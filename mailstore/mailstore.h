// mailstore.h - accounts, sessions and the mail cache
//
// mailstore_register() registers this subsystem's command handlers and fills
// the frame's hooks (framework/hooks.h) with these, which the frame calls:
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
//   user_tpl_set_change(n) the user's template set becomes n
//   user_page_facts_get   what every template page shows of the user
// The user identity and paths, the scrambler and
// token, and the user record have headers of their own, included here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/hooks.h"
#include "mailstore/scrambler.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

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
void user_tpl_set_change(int set);

void user_page_facts_get(user_page_facts& facts);
// The setting `valid_user` accepts the POP user (valid_user.cpp).
int valid_user_check(std::string_view user);

// Of the session and login code, used by the user record and the token:
//   user_lock(cmd)           1 when the lock is held, locking is off or the
//                            request went read-only; 0 when it must stop
//   get_cookie(name)         the cookie's value, "" when absent
//   domain_override_set(t)   the user's mail domain override
int user_lock(std::string_view cmd);
std::string get_cookie(std::string_view name);
void domain_override_set(std::string_view text);
