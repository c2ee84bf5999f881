// valid_user.cpp - the setting `valid_user`: which POP users may log in
//
// valid_user_check(user) is 1 when the setting is unset or its pattern list
// accepts the user; an empty user and the file form ("@file", whose list
// is not read here) are refused.
#include "framework/framework.h"
#include "mailstore/mailstore.h"

// valid_user_check - the setting `valid_user` accepts the POP user
int valid_user_check(std::string_view user)
{
    const std::string& v = ini_get(INI_VALID_USER);
    if (user.empty()) return 0;
    if (v.empty()) return 1;
    if (v[0] == '@') return 0;
    return wild_list_match(v, user);
}
