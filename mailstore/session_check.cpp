// session_check.cpp - the per-user lock policy and the session check
#include "mailstore/session_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/framework.h"
#include "framework/lib/lock.h"
#include "framework/lib/pause.h"
#include "mailstore/login.h"
#include "mailstore/pop_session.h"
#include "mailstore/scrambler.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {

// Lock and check state of this request; each is decided once.
struct session_state_rec {
    bool must_lock = false;
    bool try_once = false;
    bool decided = false;
    int lock_state = 0;        // above 0 while the user lock is held
    int lock_errno = 0;        // the lock file could not be written: why
    std::string lock_path;     // the path that was locked
    std::string lock_id;       // identity the lock belongs to
    bool checked = false;      // user_check_session has run
    int check_result = 0;
    bool may_create = false;   // a login may make a new user's directory
} session_state;

// lock_log - the LOCK library's report callback into the debug log
int lock_log(const char* fmt, ...) FENDRA_PRINTF(1, 2);
int lock_log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return emsg_debug("%s", buf);
}

// lock_kind_decide - must_lock, read_only or try_once, once per request
void lock_kind_decide(std::string_view cmd)
{
    if (session_state.decided || session_state.try_once || session_state.must_lock ||
        user_info.read_only) {
        session_state.decided = true;
        return;
    }
    session_state.decided = true;
    if (user_info.changed || cmd == "login" || cmd == "loginframe" || cmd == "logout" ||
        form_find("must_lock") || form_find("login") || form_find("loginframe"))
        session_state.must_lock = true;
    else if (cmd == "purge" || form_find("read_only"))
        user_info.read_only = true;
    else
        session_state.try_once = true;
}

// lock_dirs_make - a new user's directory exists before its lock file;
// only a login may create it
void lock_dirs_make()
{
    if (!session_state.may_create || user_info.user_id.empty()) return;
    struct stat st;
    std::string dat = user_dat_path(user_info.user_id);
    if (stat(dat.c_str(), &st) != 0) dir_create_parents(dat);
}

// idle_minutes - whole minutes since the record was last written
long idle_minutes() { return (long)((std::time(nullptr) - user_info.log_time) / 60); }

// auto_logout_mins - the idle limit in minutes
long auto_logout_mins()
{
    return ini_int(INI_AUTO_LOGOUT_MINS);
}

// check_logged_out - step: a logged-out user gets the logout page
int check_logged_out()
{
    if (request_state.query_mode) {
        emsg("Not currently logged in");
        return 0;
    }
    var_set("pre_error", lang_get("Sorry you are not currently logged in, please login again"));
    logout_page();
    return 0;
}

// check_idle - step: the idle time-out; 1 when the session is still alive
int check_idle()
{
    if (request_state.query_mode || user_info.was_composing) return 1;
    long mins = idle_minutes();
    if (mins <= auto_logout_mins()) return 1;
    if (user_info.log_time) {
        emsg_debug("User login timed out %ld\n", mins);
        char buf[200];
        std::snprintf(buf, sizeof buf, lang_get("Login timed out after %d mins, please login again"),
                      (int)mins);
        var_set("pre_error", buf);
        if (!user_info.read_only) mail_hooks.empty_newmail();
    } else {
        var_set("pre_error",
                lang_get("Sorry you are not currently logged in, please login again"));
    }
    logout_page();
    return 0;
}

// check_token_failed - the error page with the login link
int check_token_failed()
{
    if (request_state.query_mode) return 0;
    user_info.pages_logged_out = true;
    f_error("%s", lang_get("Not currently logged in, please login again\n"));
    const char* again = lang_get("Click here to login again");
    if (request_state.wml_mode) {
        if (std::strlen(again) > 2)
            f_error("<a href=\"%s?cmd=flogin\">%s</a>\n", request_state.cgi_url.c_str(), again);
    } else {
        f_error("<a target=\"%s\" href=\"%s?cmd=flogin\">%s</a>\n",
                ini_get(INI_TOP).c_str(), request_state.cgi_url.c_str(), again);
    }
    return 0;
}

// check_session_form - the session-check steps after the record is read
int check_session_form()
{
    if (user_info.last_login == 0) return check_logged_out();
    if (!check_idle()) return 0;
    if (!session_token_check()) return check_token_failed();
    return 1;
}

// pop_login_entry0 - POP3 login to entry 0 with the typed password
int pop_login_entry0(const char* failure, bool empty_on_fail)
{
    auto& e = user_info.pophosts[0];
    e.pass = user_info.password;
    if (pop_open(0)) {
        user_info.changed++;
        return 1;
    }
    if (!request_state.query_mode) f_error("%s", lang_get(failure));
    if (empty_on_fail)
        e.pass = "";
    else
        e.pass.reset();
    return 0;
}

// check_login_form - the login's password check
int check_login_form()
{
    auto& e = user_info.pophosts[0];
    if (!e.pass || e.pass->empty()) {
        if (!ini_bool(INI_PERUSER_POPHOST)) e.host = user_info.login_host;
        e.user = user_strip_host(user_info.user_id);
        return pop_login_entry0("W13: POP open failed\n", false);
    }
    if (secret_equal(*e.pass, user_info.password)) return 1;
    return pop_login_entry0("POP open failed", ini_bool(INI_PERUSER_POPHOST));
}

}  // namespace

// ip_parts_match - compare two addresses over their first n parts
bool ip_parts_match(std::string_view stored, std::string_view current, int parts, int* part)
{
    int matched = 0;
    for (size_t i = 0; matched < parts && i < stored.size(); i++) {
        if (i >= current.size() || stored[i] != current[i]) {
            if (part) *part = matched;
            return false;
        }
        if (stored[i] == '.') matched++;
    }
    if (part) *part = matched;
    return true;
}

// user_lock_allow_create - the running login may make a new user directory
void user_lock_allow_create(bool on) { session_state.may_create = on; }

// user_lock_once - this request tries the lock once and never waits (the
// purge, which skips a busy user)
void user_lock_once()
{
    session_state = session_state_rec();
    session_state.decided = true;
    session_state.try_once = true;
}

// user_lock_must - this request waits for the lock (every login path)
void user_lock_must()
{
    if (session_state.decided) return;
    session_state.decided = true;
    session_state.must_lock = true;
}

// user_lock_held - this request holds the user lock
bool user_lock_held() { return session_state.lock_state > 0; }

// user_lock - take the user lock as the request's kind says
int user_lock(std::string_view cmd)
{
    if (ini_bool(INI_NO_LOCKS)) return 1;
    if (log_word("lock"))
        emsg_debug("user_lock: request lock for %s ro,nl,to,w=%d,%d,%d,%d",
                   user_info.user_id.c_str(), (int)user_info.read_only,
                   (int)session_state.must_lock, (int)session_state.try_once,
                   ini_int(INI_LOCK_WAIT));
    lock_kind_decide(cmd);
    if (user_info.read_only) {
        if (log_word("lock")) emsg_debug("user_lock: read_only not locking");
        return 1;
    }
    if (user_lock_held() && session_state.lock_id == user_info.user_id) return 1;
    lock_init(ini_get(INI_LOCK_ID).c_str(), ini_bool(INI_NFS), ini_int(INI_LOCK_FORCE_WAIT),
              lock_log, log_word("dotlock") ? lock_log : nullptr);
    lock_dirs_make();
    std::string path = user_file_path("user");
    int wait = ini_int(INI_LOCK_WAIT);
    int old = ini_int(INI_LOCK_OLD);
    int got = 1, r;
    std::string data(cmd);
    if (session_state.must_lock) {
        r = lock_get(path.c_str(), data.c_str(), wait, old, 0, &got);
    } else {
        if (log_word("lock")) emsg_debug("user_lock: Don't NEED lock but quick try");
        r = lock_get(path.c_str(), data.c_str(), 0, old, 0, &got);
        if (r <= 0) {
            user_info.read_only = true;
            if (log_word("lock")) emsg_debug("user_lock: Didn't get lock setting ro");
        }
    }
    session_state.lock_state = r > 0 ? r : 0;
    session_state.lock_errno = r == -4 ? errno : 0;
    if (r > 0) {
        session_state.lock_path = path;
        session_state.lock_id = user_info.user_id;
    }
    if (log_word("lock"))
        emsg_debug(r > 0 ? "user_lock: Got lock for %s" : "user_lock: Didnt get lock for %s",
                   user_info.user_id.c_str());
    if (r > 0 && ini_int(INI_PAUSE) > 0) {
        emsg_debug("++Pause for %d secs", ini_int(INI_PAUSE));
        lib_pause_ms(ini_int(INI_PAUSE) * 1000);
    }
    return r > 0;
}

// user_lock_refusal - what a request that needed the lock and did not get
// it tells the user: the write failure of the work area when the lock file
// could not even be made (a read-only or full file system), else that the
// user's other request holds it
std::string user_lock_refusal()
{
    if (session_state.lock_errno)
        return text_format(lang_get("The mail store cannot be written (%s), please try again later."),
                           std::strerror(session_state.lock_errno));
    return lang_get("Server busy, please try again.");
}

// user_lock_write_errno - the write error that kept the lock from being
// taken (0: none, the lock was had or is held by another request)
int user_lock_write_errno() { return session_state.lock_errno; }

// user_unlock - release the user lock when held (at once: a pause here
// would only make every request of every user slower)
void user_unlock()
{
    if (!user_lock_held()) return;
    lock_release(session_state.lock_path.c_str());
    if (log_word("lock"))
        emsg_debug("lock: freeing lock for %s", session_state.lock_id.c_str());
    lock_expire();
    lock_end();
    session_state.lock_state = 0;
}

// user_check - the gate of every command after login
int user_check()
{
    int r = user_check_session(0);
    if (!r) user_info.changed = 0;
    return r;
}

// token_shown - the token as an error text or the log may show it
static const char* token_shown() { return token_for_pages().empty() ? "" : "*****"; }

// user_check_session - the session check (0) or the login password check (1)
int user_check_session(int login_form)
{
    if (session_state.checked) return session_state.check_result;
    session_state.checked = true;
    int r = 0;
    if (!login_form && !user_token_read()) {
        if (ini_bool(INI_REQUIRE_COOKIES))
            f_error(lang_get("Error: Require_cookies true is set in ini file and browser did "
                             "not return utoken cookie.{%s}"),
                    token_shown());
        else
            f_error(lang_get("Error: User token not available.{%s}"), token_shown());
        // a query-mode caller gets the one answer line, never a page
        if (!request_state.query_mode) f_login(1);
    } else if (user_read(0, login_form)) {
        r = login_form ? check_login_form() : check_session_form();
    }
    session_state.check_result = r;
    return r;
}

// session_token_check - the token's code, the client address, valid_from_ip
int session_token_check()
{
    char stored[101];
    std::snprintf(stored, sizeof stored, "%lld", user_info.tcode);
    if (!secret_equal(stored, user_info.session_code)) {
        f_error(lang_get("Invalid token for %s\n"), user_info.user_id.c_str());
        emsg_debug("Invalid token stored,received %s != %s", "*****", "*****");
        return 0;
    }
    emsg_debug("Cached token correct\n");
    const std::string& was = user_info.remote_addr;
    const std::string& now = request_state.client_addr;
    int parts = ini_int(INI_IPCHECK), part = 0;
    if (!ini_bool(INI_NO_IPCHECK) && was.size() > 4 && now.size() > 4 &&
        !ip_parts_match(was, now, parts, &part)) {
        emsg_debug("IP check part %d failed for %s (%s)!=(%s)\n", part, user_info.user_id.c_str(),
                   was.c_str(), now.c_str());
        emsg_debug("IP check failed for %s (%s)!=(%s)\n", user_info.user_id.c_str(), was.c_str(),
                   now.c_str());
        f_error(lang_get("E45 Already connected from another machine (%s)!=(%s)\n"),
                was.c_str(), now.c_str());
        return 0;
    }
    const std::string& from = ini_get(INI_VALID_FROM_IP);
    if (!from.empty() && !wild_list_match(from, now)) {
        f_error(lang_get("Invalid from ip address %s"), now.c_str());
        return 0;
    }
    return 1;
}

// session_check_reset - forget the lock and check state (tests)
void session_check_reset() { session_state = session_state_rec(); }
