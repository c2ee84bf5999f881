// purge.cpp - the walk over all user directories and the purge of idle users
//
// The purge empties the server-held cached mail of users idle longer than
// `auto_logout_mins` and, from the manager only, removes accounts unused
// for `ukill_days`. It takes each user's lock without waiting (a busy user
// is skipped) and never writes a user record: its only changes are the
// message files, the indexes, two appended user.dat lines and removed
// directories.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/state.h"
#include "framework/lib/io.h"
#include "framework/lib/lock.h"
#include "framework/output.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "mailstore/auto_login.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/manager.h"
#include "mailstore/session_check.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {
// visible - a directory entry the walk looks at
bool visible(const std::string& n) { return !n.empty() && n[0] != '.'; }

// users_in - the user directories of one parent matching the pattern
void users_in(const std::string& parent, std::string_view pattern, bool unescape,
              const std::function<void(const std::string&, const std::string&)>& fn)
{
    std::vector<std::string> names;
    dir_wild_list(parent, pattern, names, 20000);
    for (const std::string& n : names) {
        if (!visible(n)) continue;
        std::string dir = parent + "/" + n;
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::string id = n;
        if (unescape) name_unescape(id);
        manager_state.changed = true;
        fn(dir, id);
    }
}
// pid_gone - no process of this host has the id (a kill(0) probe)
bool pid_gone(long pid) { return pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

// temp_abandoned - a temporary file "<prefix><pid><suffix>" whose writer is
// dead: it is never renamed into place, so nobody will read or finish it.
// On a shared (NFS) work area the pid may be another host's: such a file
// must also be older than a lock may be.
bool temp_abandoned(const std::string& dir, const std::string& name, std::string_view prefix,
                    std::string_view suffix)
{
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size())
        return false;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
    if (!pid_gone(std::atol(digits.c_str()))) return false;
    if (!ini_bool(INI_NFS)) return true;
    struct stat st;
    return lstat((dir + "/" + name).c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime > ini_int(INI_LOCK_OLD);
}

// temps_remove - the abandoned temporaries of one directory removed
void temps_remove(const std::string& dir, std::string_view prefix, std::string_view suffix)
{
    std::vector<std::string> names;
    dir_wild_list(dir, std::string(prefix) + "*" + std::string(suffix), names, 3000);
    for (const std::string& n : names)
        if (temp_abandoned(dir, n, prefix, suffix) && unlink((dir + "/" + n).c_str()) == 0)
            emsg_debug("Removed temporary file %s/%s of a dead process\n", dir.c_str(), n.c_str());
}

// user_temps_remove - what killed writers left in a user directory: the
// record's and every folder index's temporary files
void user_temps_remove(const std::string& dir)
{
    temps_remove(dir, "user_", ".tmp");
    std::vector<std::string> subs;
    dir_wild_list(dir, "*", subs, 3000);
    for (const std::string& s : subs) {
        if (s != "held" && s.find_first_not_of("0123456789") != std::string::npos) continue;
        temps_remove(dir + "/" + s, "index", ".tmp");
    }
}

}  // namespace

// user_dirs_walk - every user directory matching the pattern, with its name
int user_dirs_walk(std::string_view pattern,
                   const std::function<void(const std::string& dir, const std::string& id)>& fn)
{
    std::string base = work_path("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<std::string> tops;
    bool hashed = hash_method_get() == 2;
    dir_wild_list(base, hashed ? "n_*" : "u_*", tops, 3000);
    int n = 0;
    for (const std::string& t : tops) {
        if (!visible(t)) continue;
        std::string top = base + "/" + t;
        if (!hashed) {
            users_in(top, pattern, false, [&](const std::string& d, const std::string& i) { n++, fn(d, i); });
            continue;
        }
        std::vector<std::string> subs;
        dir_wild_list(top, "*", subs, 3000);
        for (const std::string& s : subs)
            if (visible(s))
                users_in(top + "/" + s, pattern, true,
                         [&](const std::string& d, const std::string& i) { n++, fn(d, i); });
    }
    return n;
}

// user_dir_identity - the identity a directory belongs to: its record's
// "identity" line, else the name it is filed under
std::string user_dir_identity(const std::string& dir, const std::string& name)
{
    file_owner f = file_open(dir + "/user.dat", "r");
    std::string line;
    while (f && read_line(f.get(), line))
        if (line.compare(0, 9, "identity ") == 0) return line.substr(9);
    return name;
}

// purge_users - do_purge for every matching user; the number purged
int purge_users(std::string_view pattern)
{
    emsg_debug("Purge users=%s...\n", std::string(pattern).c_str());
    manager_state_rec& m = manager_state;
    long removed_before = m.removed;
    int visited = 0, purged = 0;
    UserInfo keep = user_info;
    pass_files_expire(work_path(""));
    user_dirs_walk(pattern, [&](const std::string& dir, const std::string& name) {
        visited++;
        std::string id = user_dir_identity(dir, name);
        // Only the directory the identity names is purged, never another.
        if (user_dir_path(id) != dir) {
            emsg_debug("do_purge: %s skipped, filed under %s\n", id.c_str(), dir.c_str());
            return;
        }
        if (do_purge(id)) purged++;
    });
    user_info = keep;
    char buf[300];
    std::snprintf(buf, sizeof buf, lang_get("I4: Purged cached messaged for %d of %d users"), purged, visited);
    manager_notice(buf);
    if (visited) {
        m.last_purge = std::time(nullptr);
        m.changed = true;
    }
    if (m.removed > removed_before) {
        std::snprintf(buf, sizeof buf, lang_get("Removed files for %d unused accounts"),
                      (int)(m.removed - removed_before));
        manager_notice(buf);
    }
    return purged;
}

// do_purge - one user's cached mail emptied when idle; the messages removed
int do_purge(const std::string& id)
{
    bool logp = log_word("purge");
    std::string waste = ini_get(INI_WASTE_NAME);
    if (waste.empty()) waste = "Trash Can";
    long logout_mins = ini_int(INI_AUTO_LOGOUT_MINS);
    manager_state_rec& m = manager_state;
    user_info = UserInfo();
    user_info.user_id = id;
    user_lock_once();
    user_lock("do_purge");
    if (!ini_bool(INI_NO_LOCKS) && !user_lock_held()) {
        if (logp) emsg_debug("do_purge: %s user_lock failed %s", id.c_str(), std::strerror(errno));
        user_info.read_only = false;
        return 0;
    }
    user_temps_remove(user_dir_path(id));
    std::string path = user_dat_path(id);
    file_owner f;
    for (int i = 0; i < 6 && !f; i++) {
        f = file_open(path, "r");
        if (!f && errno == ENOENT) {
            if (logp) emsg_debug("do_purge: %s failed no user.dat %s", id.c_str(), path.c_str());
            user_unlock();
            return 0;
        }
        if (!f && i < 5) usleep(100000);
    }
    if (!f) {
        if (logp) emsg_debug("do_purge: %s failed cannot read user data (%s) %s", id.c_str(), path.c_str(), std::strerror(errno));
        user_unlock();
        return 0;
    }
    run_hooks.pophost_table_init(ini_bool(INI_POP_DELETE_DEFAULT));
    long long diskuse = 0;
    bool remove = false, empty = false;
    time_t now = std::time(nullptr);
    std::string line;
    while (read_line(f.get(), line)) {
        if (line.size() > 510) line.resize(510);
        size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        std::string v = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (key == "diskuse") {
            diskuse = std::atoll(v.c_str());
            user_info.diskuse = diskuse;
            m.msgs_diskuse += diskuse;
        } else if (key == "folder") {
            size_t b = v.find(' ');
            if (b != std::string::npos && v.substr(b + 1) == waste) {
                user_info.trash_num = std::atoi(v.c_str());
                user_info.trash_name = waste;
            }
            Add_folder(v);
        } else if (key == "log_time" && m.ukill_days > 0) {
            long long t = std::atoll(v.c_str());
            long days = (long)((now - t) / 86400);
            if (t && days > m.ukill_days) {
                if (logp) emsg_debug("Removing account for user %s unused for %ld days", id.c_str(), days);
                remove = true;
            }
        } else if (key == "pophost") {
            user_pophost_parse(v);
        } else if (key == "msgs") {
            m.msgs_served += std::atoll(v.c_str());
        } else if (key == "last_login") {
            long long t = std::atoll(v.c_str());
            if (t == 0) {
                if (logp) emsg_debug("do_purge: %s skipped as logged out", id.c_str());
                if (m.ukill_days <= 0) break;
                continue;
            }
            long mins = (long)((now - t) / 60);
            if (mins > logout_mins) {
                if (logp) emsg_debug("do_purge: %s", id.c_str());
                empty = true;
            } else {
                if (logp) emsg_debug("do_purge: %s skipped %ld<=%ld mins old", id.c_str(), mins, logout_mins);
                break;
            }
        }
    }
    if (std::ferror(f.get()) && logp) emsg_debug("do_purge: %s Error reading user data file %s\n", id.c_str(), path.c_str());
    f.reset();
    if (remove) {
        if (logp) emsg_debug("Emptying user directory {%s}", user_dir_path(id).c_str());
        user_unlock();
        if (dir_remove_tree(user_dir_path(id))) m.removed++;
        return 0;
    }
    int result = 0;
    if (empty) {
        result = empty_newmail(true);
        if (logp) emsg_debug("do_purge: %s empty new mail returned %d", id.c_str(), result);
        if (ini_bool(INI_EMPTY_TRASH_ON_EXIT) && user_info.trash_num >= 0) {
            int t = fld_empty_trash(true);
            if (logp) emsg_debug("do_purge: %s empty trash returned %d", id.c_str(), t);
            result += t;
        }
        if (user_info.diskuse != diskuse)
            file_append(path, "diskuse " + std::to_string(user_info.diskuse) + "\nhas_checksum 0\n", 0600, O_NOFOLLOW);
    }
    user_unlock();
    user_info.changed = 0;
    return result;
}

// auto_purge - the periodic purge after a login, elected through "manager.dat"
int auto_purge()
{
    long mins = ini_int(INI_PURGE_MINS);
    if (mins <= 0) return 0;
    if (!manager_read()) return emsg_debug("auto_purge: manager read failed"), 0;
    manager_state_rec& m = manager_state;
    long long now = std::time(nullptr), due = m.last_purge + mins * 60;
    if (now < due) return emsg_debug("auto_purge: not time %lld <= %lld", now, due), 0;
    m.last_purge = now;
    m.changed = true;
    if (!manager_write()) return emsg_debug("auto_purge: manager write failed"), 0;
    std::fflush(nullptr);
    sleep(5);
    if (!manager_read()) return emsg_debug("auto_purge: Second manager read failed"), 0;
    if (m.pid != (long)getpid())
        return emsg_debug("auto_purge: mpid!=mypid %ld,%ld", m.pid, (long)getpid()), 0;
    // The automatic purge never removes accounts. The 0 is this run's
    // only: the manager's stored value is what "manager.dat" keeps.
    long kill_days = m.ukill_days;
    m.ukill_days = 0;
    int n = purge_users("*");
    m.ukill_days = kill_days;
    emsg_debug("Purge complete updated %d user accounts", n);
    manager_write();
    return n;
}

// manager_register - the manager's handlers and the purge after a login
void manager_register()
{
    handler_register("f_manager", [](int) { return f_manager(); });
    handler_register("cmd_domanage", [](int) { return cmd_domanage(); });
    run_hooks.auto_purge = auto_purge;
    state_reset_add(manager_state_reset);
}
