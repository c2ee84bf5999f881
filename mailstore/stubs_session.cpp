// stubs_session.cpp - stand-ins for what the session and login code calls
// of modules still to come; each is weak, so the real one takes its place
#include "mailstore/stubs_session.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/framework.h"
#include "mailstore/mailstore.h"

#define STAND_IN __attribute__((weak))

STAND_IN void rule_set_actions(const std::vector<std::string>&) {}
STAND_IN void rule_set_fields(const std::vector<std::string>&) {}
STAND_IN int ini_auto_login_add(std::string_view) { return 0; }
STAND_IN int ini_match_add(std::string_view) { return 0; }
STAND_IN int auto_purge() { return 0; }

namespace {
int unlink_one(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}
}

STAND_IN int fld_diskuse_recalc() { return 1; }
STAND_IN int dir_remove_tree(const std::string& dir)
{
    return nftw(dir.c_str(), unlink_one, 16, FTW_DEPTH | FTW_PHYS) == 0;
}
STAND_IN std::string pass_file_read(std::string_view, std::string_view) { return ""; }
STAND_IN int valid_user_check(std::string_view user)
{
    const std::string& v = ini_get(INI_VALID_USER);
    if (user.empty()) return 0;
    if (v.empty()) return 1;
    if (v[0] == '@') return 0;
    return wild_list_match(v, user);
}
STAND_IN std::string user_reply_addr() { return user_info.dflt_reply; }


