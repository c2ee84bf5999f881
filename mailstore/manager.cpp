// manager.cpp - the manager page and action, "manager.dat" and the mass update
//
// The manager has no user account: the settings file's `manager_password`
// (a crypt(3) hash, or a clear value that still works with a warning) lets
// a POSTed form in. Every page of the manager writes "manager.dat", whose
// time code keeps one form from being posted twice.
#include "mailstore/manager.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "framework/http_header.h"
#include "framework/lib/format.h"
#include "framework/lib/io.h"
#include "framework/lib/lock.h"
#include "framework/lib/pause.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/user_identity.h"

manager_state_rec manager_state;

// manager_state_reset - the manager state of a new process
void manager_state_reset() { manager_state = manager_state_rec(); }

namespace {
// manager_allowed - no `no_manager`, and the client inside `manager_ip`
bool manager_allowed()
{
    if (ini_bool(INI_NO_MANAGER)) return false;
    const std::string& ip = ini_get(INI_MANAGER_IP);
    return ip.empty() || wild_list_match(ip, request_state.client_addr);
}

// password_matches - the typed password against the stored one (hash or clear)
bool password_matches(const std::string& typed, const std::string& stored)
{
    if (stored.size() > 3 && stored[0] == '$') {
        struct crypt_data data;
        std::memset(&data, 0, sizeof data);
        const char* h = crypt_r(typed.c_str(), stored.c_str(), &data);
        return h && h[0] != '*' && secret_equal(h, stored);
    }
    emsg_debug("Manager password is stored in the clear: store a crypt(3) hash\n");
    return secret_equal(typed, stored);
}

// Failed manager logins are counted for all processes in "manager.fail"
// of the work area ("<count> <time of the last>"), read and written under
// its own lock: after MANAGER_FAILS_FREE of them the manager login is shut
// for everyone until MANAGER_FAIL_SHUT seconds have passed since the last,
// so guesses in parallel gain nothing over guesses in a row. The shutting
// and every refusal while shut are security events: like a hacking attempt
// they are immediate errors, always logged with the client's address
// whatever the debug setting, and said on the page.
constexpr long MANAGER_FAILS_FREE = 3;
constexpr long MANAGER_FAIL_SHUT = 300;

struct manager_fails {
    long count = 0;
    long long last = 0;
};

// fails_read - the shared count of failed logins
manager_fails fails_read()
{
    manager_fails f;
    file_owner in = file_open(work_path("manager.fail"), "r");
    std::string line;
    if (in && read_line(in.get(), line)) std::sscanf(line.c_str(), "%ld %lld", &f.count, &f.last);
    return f;
}

// fails_write - the shared count replaced whole ("" when back to none)
void fails_write(const manager_fails& f)
{
    std::string path = work_path("manager.fail");
    if (f.count == 0) {
        unlink(path.c_str());
        return;
    }
    if (file_replace(path, std::to_string(f.count) + " " + std::to_string(f.last) + "\n", replace_spec{}) !=
        REPLACE_DONE)
        emsg_debug("Cannot write %s %s\n", path.c_str(), std::strerror(errno));
}

// password_check - the typed password against the setting's; 1 it matches
int password_check()
{
    std::string stored = ini_get(INI_MANAGER_PASSWORD);
    if (stored[0] == '@') stored = manager_pass_file(stored);
    // The password comes only from a POSTed form, never from a link.
    const std::string* typed = request_state.is_post ? form_find("pass") : nullptr;
    return !stored.empty() && typed && password_matches(*typed, stored);
}

// manager_login - the password check of a manager action; 1 let in
int manager_login()
{
    if (ini_get(INI_MANAGER_PASSWORD).empty()) return f_error("%s", lang_get("No manager access allowed.\n")), 0;
    lock_init(ini_get(INI_LOCK_ID).c_str(), ini_bool(INI_NFS), 0, nullptr, nullptr);
    std::string lock = work_path("manager_fail");
    int got = 0;
    // One check at a time for the whole work area, each failure paused.
    if (lock_get(lock.c_str(), "manager", (int)ini_int(INI_LOCK_WAIT), ini_int(INI_LOCK_OLD), 0, &got) != 1)
        return f_error("%s", lang_get("Server busy, please try again.")), 0;
    manager_fails f = fails_read();
    long long now = std::time(nullptr);
    int ok = 0;
    const char* from = request_state.client_addr.c_str();
    if (f.count >= MANAGER_FAILS_FREE && now - f.last < MANAGER_FAIL_SHUT && now >= f.last) {
        emsg(lang_get("Manager login refused from %s: closed for %lld more seconds after %ld failed logins\n"),
             from, f.last + MANAGER_FAIL_SHUT - now, f.count);
    } else if (password_check()) {
        ok = 1;
        if (f.count) fails_write(manager_fails{});
    } else {
        f.count = f.count >= MANAGER_FAILS_FREE ? 1 : f.count + 1;
        f.last = now;
        fails_write(f);
        if (f.count >= MANAGER_FAILS_FREE)
            emsg(lang_get("Manager login closed for %ld seconds after %ld failed logins, the last from %s\n"),
                 MANAGER_FAIL_SHUT, f.count, from);
        lib_pause_ms(1000);  // a guesser gets one answer a second
    }
    lock_release(lock.c_str());
    if (!ok) f_error("%s", "Manager login failed.\n");
    return ok;
}

// What a mass update changes: one keyword of every record of a batch.
struct update_request {
    std::string_view key, value;
    bool add = false, blank_only = false;
};

// Users of a mass update handled at once: their locks are held together
// and their new records reach the disk in one flush. Small enough that the
// descriptors of the locks and the temporary files stay far below a
// process's usual limit.
constexpr size_t UPDATE_BATCH = 200;

int update_batch_run(const std::vector<std::string>& dirs, const update_request& rq);
}  // namespace

// manager_notice - a result line put in front of the request's notice
void manager_notice(const std::string& line)
{
    std::string now = info_msg_get();
    std::string text = line;
    if (!now.empty()) text += (request_state.wml_mode ? "<br/>" : "<br>") + now;
    if (text.size() > 511) text.resize(511);
    info_msg_set(text);
}

// manager_pass_file - the first line of "<name>.dat" in the templates directory
std::string manager_pass_file(std::string_view value)
{
    std::string name(value.substr(1));
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        emsg("Manager password file error\n");
        return "";
    }
    file_owner f = file_open(tpl_file_path(name + ".dat"), "r");
    if (!f) {
        emsg("Manager password file error\n");
        return "";
    }
    std::string line;
    if (!read_line(f.get(), line) || line.empty()) {
        emsg("Manager password file read error\n");
        return "";
    }
    if (line.size() > 98) line.resize(98);
    return line;
}

// manager_read - the state from "manager.dat"; defaults when it is missing
int manager_read()
{
    std::string path = work_path("manager.dat");
    file_owner f = file_open(path, "r");
    if (!f) {
        int e = errno;
        emsg_debug("Couldn't open %s %s\n", path.c_str(), std::strerror(e));
        return e == ENOENT;
    }
    manager_state_rec& m = manager_state;
    std::string line;
    while (read_line(f.get(), line)) {
        if (line.size() > 510) line.resize(510);
        size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;
        std::string key = line.substr(0, sp), v = line.substr(sp + 1);
        size_t cr = v.find_first_of("\r\n");
        if (cr != std::string::npos) v.resize(cr);
        long long n = std::atoll(v.c_str());
        if (key == "last_login") m.last_login = n;
        else if (key == "log_time") m.log_time = n;
        else if (key == "last_purge") m.last_purge = n;
        else if (key == "pid") m.pid = (long)n;
        else if (key == "users") m.users = (long)n;
        else if (key == "tcode") m.tcode = n;
        else if (key == "uadd") m.uadd = n != 0;
        else if (key == "ub_only") m.ub_only = n != 0;
        else if (key == "upurge") m.upurge = n != 0;
        else if (key == "ukill_days") m.ukill_days = (long)n;
        else if (key == "uwild") m.uwild = v;
        else if (key == "uset") m.uset = v;
        else if (key == "uval") m.uval = v;
    }
    return 1;
}

// manager_write - "manager.dat" rewritten when the state changed
int manager_write()
{
    manager_state_rec& m = manager_state;
    if (!m.changed) return 1;
    m.log_time = std::time(nullptr);
    m.pid = (long)getpid();
    std::string t;
    t += "last_login " + std::to_string(m.last_login) + "\n";
    t += "log_time " + std::to_string(m.log_time) + "\n";
    t += "last_purge " + std::to_string(m.last_purge) + "\n";
    t += "pid " + std::to_string(m.pid) + "\n";
    t += "users " + std::to_string(m.users) + "\n";
    t += "tcode " + std::to_string(m.tcode) + "\n";
    t += std::string("uadd ") + (m.uadd ? "1" : "0") + "\n";
    t += std::string("ub_only ") + (m.ub_only ? "1" : "0") + "\n";
    t += std::string("upurge ") + (m.upurge ? "1" : "0") + "\n";
    t += "ukill_days " + std::to_string(m.ukill_days) + "\n";
    if (!m.uwild.empty()) t += "uwild " + line_clean(m.uwild) + "\n";
    if (!m.uset.empty()) t += "uset " + line_clean(m.uset) + "\n";
    if (!m.uval.empty()) t += "uval " + line_clean(m.uval) + "\n";
    // One temporary file per process, so two elections never share one.
    replace_spec spec;
    spec.tmp = work_path("manager_" + std::to_string(getpid()) + ".new");
    std::string path = work_path("manager.dat");
    int r = file_replace(path, t, spec);
    if (r == REPLACE_NO_TEMP) {
        f_error("Cannot write manager data (%s) (%s)", spec.tmp.c_str(), std::strerror(errno));
        return 0;
    }
    if (r == REPLACE_WRITE_FAILED) return f_error("Unable to write manager data file %s\n", spec.tmp.c_str()), 0;
    if (r != REPLACE_DONE) return f_error("Unable to rename manager data file %s\n", path.c_str()), 0;
    m.changed = false;
    return 1;
}

// f_manager - the manager's login and settings page
int f_manager()
{
    if (!manager_allowed()) return 0;
    if (!manager_read()) return 0;
    manager_state_rec& m = manager_state;
    var_set("tcode", tcode_make((long)std::time(nullptr)));
    var_set("uadd", m.uadd ? "checked" : "");
    var_set("ub_only", m.ub_only ? "checked" : "");
    var_set("upurge", m.upurge ? "checked" : "");
    var_set("ukill_days", std::to_string(m.ukill_days));
    // The settings of the last action are shown only to a manager logged in.
    bool in = m.last_login && request_state.is_post && m.changed;
    var_set("uwild", in ? html_escape(m.uwild) : "");
    var_set("uset", in ? html_escape(m.uset) : "");
    var_set("uval", in ? html_escape(m.uval) : "");
    // A page view without a login changes no file.
    if (in && !manager_write()) return f_error("%s", "Manager write failed.\n"), 0;
    tpl_show("manager");
    return 0;
}

// cmd_domanage - the manager's login, the chosen action, then the page
int cmd_domanage()
{
    if (!manager_allowed()) return 0;
    const std::string& who = form_get("user");
    emsg_debug("Manager login (%s)\n", who.empty() ? "manager" : line_clean(who).c_str());
    if (!manager_login()) return 0;
    if (!manager_read()) return f_error("%s", "Manager read failed.\n"), 0;
    manager_state_rec& m = manager_state;
    std::string code = form_get("tcode");
    long n = tcode_check(code);
    if (n == 0 || n == m.tcode) return emsg("%s", lang_get("E4: tcode failure\n")), 0;
    m.tcode = n;
    m.changed = true;
    m.last_login = std::time(nullptr);
    m.uwild = line_clean(form_get("uwild"));
    if (m.uwild.empty()) m.uwild = "*";
    m.uset = line_clean(form_get("uset"));
    m.uval = line_clean(form_get("uval"));
    m.uadd = form_on("uadd");
    m.upurge = form_on("upurge");
    m.ub_only = form_on("ub_only");
    m.ukill_days = std::atol(form_get("ukill_days").c_str());
    if (m.ukill_days < 0) m.ukill_days = 0;
    std::string pattern = m.uwild;
    if (hash_method_get() == 2) name_escape_wild(pattern, NAME_ESCAPE_SIZE);
    info_msg_set("");
    std::string mcmd = form_get("mcmd");
    for (char& c : mcmd) c = (char)std::tolower((unsigned char)c);
    emsg_debug("mcmd = %s\n", line_clean(mcmd).c_str());
    if (mcmd == "delete accounts") {
        manager_delete_accounts();
    } else if (!m.uset.empty()) {
        update_request rq{m.uset, m.uval, m.uadd, m.ub_only};
        std::vector<std::string> batch;
        user_dirs_walk(pattern, [&](const std::string& dir, const std::string&) {
            emsg_debug("Update: %s/user.dat\n", dir.c_str());
            batch.push_back(dir);
            if (batch.size() < UPDATE_BATCH) return;
            m.nmatches += update_batch_run(batch, rq);
            batch.clear();
        });
        m.nmatches += update_batch_run(batch, rq);
        char buf[300];
        std::snprintf(buf, sizeof buf, lang_get("I1: %s%d lines from %d user.dat files updated successfuly"),
                      "", (int)(m.nadded + m.nmodified), (int)m.nmatches);
        manager_notice(buf);
    }
    if (m.upurge) purge_users(pattern);
    if (!m.uset.empty() && m.uwild == "*") m.users = m.nmatches;
    var_set("nmatches", std::to_string(m.nmatches));
    var_set("nusers", std::to_string(m.users));
    var_set("nmodified", std::to_string(m.nmodified));
    var_set("nadded", std::to_string(m.nadded));
    var_set("msgs_served", std::to_string(m.msgs_served));
    var_set("msgs_diskuse", std::to_string(m.msgs_diskuse));
    if (m.last_purge) {
        time_t t = (time_t)m.last_purge;
        char buf[64];
        std::strftime(buf, sizeof buf, "%a %d %b %Y %H:%M:%S", std::localtime(&t));
        var_set("last_purge", buf);
    }
    if (!manager_write()) return f_error("%s", "Manager write failed.\n"), 0;
    m.changed = true;  // the page shows the settings to the manager logged in
    int r = f_manager();
    m.changed = false;
    return r;
}

namespace {
// One user of a batch on its way through the update.
struct update_item {
    std::string dir;
    int lock = 0;    // 1 the lock is held here, 2 locks are off, 0 busy
    long modified = 0, added = 0;
    int job = -1;    // its staged replace in the batch, when the record changed
};

// lock_quick - the user's lock taken without waiting; 1 held, 2 locks are
// off, 0 busy
int lock_quick(const std::string& dir)
{
    if (ini_bool(INI_NO_LOCKS)) return 2;
    std::string path = dir + "/user";
    int got = 0;
    return lock_get(path.c_str(), "update", 0, ini_int(INI_LOCK_OLD), 0, &got) == 1 ? 1 : 0;
}

// key_matches - whether a record line holds the key as its whole first
// word: "page" is not "page_size"
bool key_matches(std::string_view line, std::string_view key)
{
    return line.size() >= key.size() && line.compare(0, key.size(), key) == 0 &&
           (line.size() == key.size() || line[key.size()] == ' ' || line[key.size()] == '\t');
}

// record_update - the new text of one user's record, read under its lock;
// 1 read (it.modified/it.added tell whether the text changed), 0 no record
// or unreadable
int record_update(update_item& it, const update_request& rq, std::string& out)
{
    std::string path = it.dir + "/user.dat";
    file_owner in;
    for (int i = 0; i < 6 && !in; i++) {
        in = file_open(path, "r");
        if (!in && errno == ENOENT) return 0;
    }
    if (!in) return f_error("Cannot ropen (%s) (%s)", path.c_str(), std::strerror(errno)), 0;
    std::string line;
    // done: a line took the value, or kept its own (blank-only); an empty
    // value drops the lines, and the key is then still owed to an add.
    bool done = false;
    long lines_in = 0, lines_out = 0;
    while (read_line(in.get(), line)) {
        lines_in++;
        if (key_matches(line, rq.key)) {
            std::string_view rest = std::string_view(line).substr(rq.key.size());
            bool has_word = rest.find_first_not_of(" \t\r") != std::string_view::npos;
            if (!rq.blank_only || !has_word) {
                it.modified++;
                if (!rq.value.empty()) {
                    out.append(rq.key).append(" ").append(rq.value).append("\n");
                    lines_out++;
                    done = true;
                }
                continue;
            }
            done = true;
        }
        out += line + "\n";
        lines_out++;
    }
    if (std::ferror(in.get())) return f_error("Unable to read user data file %s\n", path.c_str()), 0;
    if ((rq.add || rq.blank_only) && !done) {
        out.append(rq.key).append(" ").append(rq.value).append("\n");
        it.added++;
        lines_out++;
    }
    // A changed line count no longer fits the record's checksum.
    if (lines_out != lines_in) out += "has_checksum 0\n";
    return 1;
}

// stage_report - the user error of a record whose new text could not be written
void stage_report(const replace_job& job)
{
    if (job.result == REPLACE_NO_TEMP)
        f_error("User_update: Cannot wopen (%s) (%s)", job.spec.tmp.c_str(), std::strerror(job.err));
    else if (job.result == REPLACE_WRITE_FAILED)
        f_error("Unable to write user data file %s\n", job.spec.tmp.c_str());
    else if (job.result != REPLACE_DONE)
        emsg_debug("Unable to rename %s as %s %s\n", job.spec.tmp.c_str(), job.path.c_str(),
                   std::strerror(job.err));
}

// update_batch_run - the mass update of the records of some user
// directories: every lock taken without waiting (a busy user is skipped,
// its record left whole), every changed record written to a temporary file
// of its own directory, all of them flushed to disk, then each renamed over
// its record, and only then the locks given back. The number of records
// matched (read)
int update_batch_run(const std::vector<std::string>& dirs, const update_request& rq)
{
    if (rq.key.empty() || dirs.empty()) return 0;
    lock_init(ini_get(INI_LOCK_ID).c_str(), ini_bool(INI_NFS), 0, nullptr, nullptr);
    std::vector<update_item> items;
    items.reserve(dirs.size());
    for (const std::string& d : dirs) {
        update_item it;
        it.dir = d;
        it.lock = lock_quick(d);
        if (!it.lock) {
            emsg_debug("Update: %s/user.dat busy, skipped\n", d.c_str());
            continue;
        }
        items.push_back(std::move(it));
    }
    std::vector<replace_job> jobs;
    jobs.reserve(items.size());
    int matched = 0;
    for (update_item& it : items) {
        std::string out;
        if (!record_update(it, rq, out)) continue;
        matched++;
        if (!it.modified && !it.added) continue;
        replace_job& job = jobs.emplace_back();
        job.path = it.dir + "/user.dat";
        job.spec.tmp = it.dir + "/user_" + std::to_string(getpid()) + ".tmp";
        job.spec.rename_tries = 10;
        job.spec.retry_ms = 200;
        if (replace_stage(job, out) == REPLACE_DONE) it.job = (int)jobs.size() - 1;
        else stage_report(job);
    }
    replace_commit(jobs);
    for (update_item& it : items) {
        if (it.job >= 0) {
            const replace_job& job = jobs[(size_t)it.job];
            if (job.result == REPLACE_DONE) {
                manager_state.nmodified += it.modified;
                manager_state.nadded += it.added;
            } else {
                stage_report(job);
            }
        }
        if (it.lock == 1) lock_release((it.dir + "/user").c_str());
    }
    return matched;
}

// delete_one - one user directory removed, logged; 1 gone
int delete_one(const std::string& dir)
{
    emsg_debug("Deleteing user: %s\n", dir.c_str());
    return dir_remove_tree(dir);
}

// name_dir - the directory of a user name of the deletion file
std::string name_dir(const std::string& name)
{
    if (hash_method_get() == 2) {
        std::string esc = name;
        name_escape(esc, NAME_ESCAPE_SIZE);
        return work_path(user_hash_path(esc) + esc);
    }
    return work_path("u_" + name.substr(0, 2) + "/" + name);
}
}  // namespace

// User_update - the mass update of one user's record; 1 matched
int User_update(std::string_view id, std::string_view key, std::string_view value, bool add,
                bool blank_only)
{
    return update_batch_run({user_dir_path(id)}, update_request{key, value, add, blank_only});
}

// manager_delete_accounts - the accounts `dwild` names removed
int manager_delete_accounts()
{
    std::string dwild = form_get("dwild");
    if (dwild.empty() || dwild[0] == '.') return 0;
    char buf[600];
    if (dwild[0] == '@') {
        std::string name = dwild.substr(1), other = tpl_file_path(dwild.substr(1));
        file_owner f = file_open(name, "r");
        if (!f) f = file_open(other, "r");
        if (!f) {
            emsg(lang_get("E3: Couldn't open %s or %s: %s\n"), name.c_str(), other.c_str(), std::strerror(errno));
            return 0;
        }
        int lines = 0, deleted = 0;
        std::string line;
        while (read_line(f.get(), line)) {
            if (line.size() > 511) line.resize(511);
            lines++;
            std::string w = line.substr(0, line.find_first_of(" \t\r\n"));
            if (w.empty() || w[0] == '.' || w.find("..") != std::string::npos ||
                w.find_first_of("/\\") != std::string::npos)
                continue;
            deleted += delete_one(name_dir(w));
        }
        std::snprintf(buf, sizeof buf, lang_get("I2: %d of %d users from %s user directories deleted successfuly"),
                      deleted, lines, name.c_str());
        manager_notice(html_escape(buf));
        return deleted;
    }
    if (hash_method_get() == 2) name_escape_wild(dwild, NAME_ESCAPE_SIZE);
    int matched = 0, deleted = 0;
    user_dirs_walk(dwild, [&](const std::string& dir, const std::string&) {
        matched++;
        deleted += delete_one(dir);
    });
    manager_state.removed += deleted;
    std::snprintf(buf, sizeof buf, lang_get("I3: %d of %d matching user directories deleted successfuly"),
                  deleted, matched);
    manager_notice(buf);
    return deleted;
}
