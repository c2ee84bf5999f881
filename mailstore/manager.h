// manager.h - the administrator's pages, the mass update and the purge
//
// The manager opens the "manager" page with the settings file's manager
// password, changes one keyword in many user records at once, deletes
// accounts and purges the cached mail of idle users; the same purge runs
// after a login at most every `purge_mins` minutes.
//   f_manager()            the "manager" command: the login and settings page
//   cmd_domanage()         "domanage"/"domanager": login, the action, the page
//   manager_pass_file(v)   the password of an "@name" setting ("" on failure)
//   manager_read/write()   the state file "manager.dat" in the work area
//   manager_delete_accounts()  removes the accounts `dwild` names
//   User_update(id, key, value, add, blank_only)  one user.dat updated
//   user_dirs_walk(pat, fn)    every matching user directory and identity
//   purge_users(pat), do_purge(id), auto_purge()   the purge
//   manager_register()     the handlers and the purge hook
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct manager_state_rec {
    long long last_login = 0, log_time = 0, last_purge = 0;
    long pid = 0;
    long users = 0;
    long long tcode = 0;
    bool uadd = false, ub_only = false, upurge = false;
    long ukill_days = 0;
    std::string uwild = "*", uset, uval;
    bool changed = false;
    // request-wide counters of one command
    long nmatches = 0, nmodified = 0, nadded = 0, removed = 0;
    long long msgs_served = 0, msgs_diskuse = 0;
};
extern manager_state_rec manager_state;
void manager_state_reset();

int f_manager();
int cmd_domanage();
std::string manager_pass_file(std::string_view value);
int manager_read();
int manager_write();
int manager_delete_accounts();
int User_update(std::string_view id, std::string_view key, std::string_view value, bool add,
                bool blank_only);
int user_dirs_walk(std::string_view pattern,
                   const std::function<void(const std::string& dir, const std::string& id)>& fn);
std::string user_dir_identity(const std::string& dir, const std::string& name);
void manager_notice(const std::string& line);
int purge_users(std::string_view pattern);
int do_purge(const std::string& id);
int auto_purge();
void manager_register();
