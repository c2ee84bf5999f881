// stubs_session.cpp - stand-in until the session code lands
//
// Without a session code no request passes the session check. Each
// stand-in is weak, so the real one takes its place when it lands.
#include "mailstore/mailstore.h"

#define STAND_IN __attribute__((weak))

STAND_IN void user_unlock() {}
STAND_IN void pop_close() {}
STAND_IN int user_check() { return 0; }
STAND_IN void rule_set_actions(const std::vector<std::string>&) {}
STAND_IN void rule_set_fields(const std::vector<std::string>&) {}
STAND_IN int ini_auto_login_add(std::string_view) { return 0; }
STAND_IN int ini_match_add(std::string_view) { return 0; }
STAND_IN int auto_purge() { return 0; }
STAND_IN int user_lock(std::string_view) { return 1; }
STAND_IN std::string get_cookie(std::string_view) { return {}; }
STAND_IN void domain_override_set(std::string_view) {}
