// stubs_session.h - what the login road calls of modules still to come
//
// Each has a stand-in (weak, so the real one takes its place when it lands)
// in stubs_session.cpp; the stand-ins do the least that keeps a login sound.
#pragma once

#include <string>
#include <string_view>

#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"

// the disk use recount of the folder pages
int fld_diskuse_recalc();
// the purge's tree removal; 1 when the tree is gone
int dir_remove_tree(const std::string& dir);
// automatic login's pass file; the password or ""
std::string pass_file_read(std::string_view file, std::string_view user);
// the setting `valid_user` accepts the POP user
int valid_user_check(std::string_view user);
// the user's reply address
std::string user_reply_addr();


