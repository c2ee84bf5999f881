// stubs_session.cpp - stand-ins for what the session and login code calls
// of modules still to come; each is weak, so the real one takes its place
#include "mailstore/stubs_session.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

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

STAND_IN int do_list() { return tpl_show("list"); }
STAND_IN int empty_newmail() { return 1; }
STAND_IN int fld_empty_trash() { return 1; }
STAND_IN int fld_diskuse_recalc() { return 1; }
STAND_IN int fld_index_read(int) { return 0; }
STAND_IN int fld_index_write(int) { return 0; }
STAND_IN int fld_clear_unseen() { return 0; }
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
STAND_IN std::string testweb_password(int) { return ""; }


// The lock stand-in: the standard mode's exclusive create, with the wait
// and the stale age, without the held-lock table's release delay.
namespace {
std::map<std::string, int> stand_in_locks;
}
STAND_IN int lock_init(const char*, int, int, lock_report_fn, lock_report_fn) { return 1; }
STAND_IN int lock_get(const char* path, const char* data, int wait, int old, int, int* got)
{
    if (!path) return 0;
    if (stand_in_locks.count(path)) return 3;
    std::string lock = std::string(path) + "_lock";
    for (int i = 0; i <= (wait > 0 ? wait * 10 : 0); i++) {
        struct stat st;
        if (old != -1 && stat(lock.c_str(), &st) == 0 && st.st_ctime + old < std::time(nullptr))
            unlink(lock.c_str());
        int fd = open(lock.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd >= 0) {
            std::string line = "PID=" + std::to_string(getpid()) + ", DATA=" + (data ? data : "NULL") + "\n";
            (void)!write(fd, line.data(), line.size());
            stand_in_locks[path] = fd;
            return 1;
        }
        if (errno == ENOENT) return -1;
        usleep(100000);
    }
    if (got) *got = 0;
    return 0;
}
STAND_IN int lock_release(const char* path)
{
    auto it = stand_in_locks.find(path ? path : "");
    if (it == stand_in_locks.end()) return 0;
    close(it->second);
    unlink((it->first + "_lock").c_str());
    stand_in_locks.erase(it);
    return 1;
}
STAND_IN int lock_expire() { return 0; }
STAND_IN int lock_end()
{
    while (!stand_in_locks.empty()) lock_release(stand_in_locks.begin()->first.c_str());
    return 0;
}
