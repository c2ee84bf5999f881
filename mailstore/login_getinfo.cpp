// login_getinfo.cpp - the login itself (user_getinfo): identity and
// password from the form or a pass file, the time code against replayed
// login pages, the POP3 password check, and what a success or a failure
// leaves behind
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/framework.h"
#include "mailstore/auto_login.h"
#include "mailstore/login.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/scrambler.h"
#include "mailstore/session_check.h"
#include "framework/lib/io.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {

// w_line - an entry of the error text that only tells where a login
// failed ("W14: ...", or the bare "POP open failed")
bool w_line(std::string_view e)
{
    if (e == lang_get("POP open failed")) return true;
    size_t i = e.size() > 1 && e[0] == 'W' ? 1 : 0;
    size_t digits = i;
    while (digits < e.size() && std::isdigit((unsigned char)e[digits])) digits++;
    return i == 1 && digits > 1 && digits < e.size() && e[digits] == ':';
}

// code_stripped - a W-line without its code ("W14: Login failed" gives
// "Login failed")
std::string code_stripped(const std::string& e)
{
    size_t colon = e.find(':');
    size_t start = colon == std::string::npos ? 0 : e.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? "" : e.substr(start);
}

// login_fail_reason - what the login page tells of a failure: the errors a
// user can act on, else the retry line ("W14", else the first W-line)
// without its code
std::string login_fail_reason(const std::string& text)
{
    const std::string& br = request_state.br;
    std::string shown, first_w, retry;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(br, at);
        if (end == std::string::npos) end = text.size();
        std::string e = text.substr(at, end - at);
        at = end + br.size();
        size_t a = e.find_first_not_of("\n "), b = e.find_last_not_of("\n ");
        if (a == std::string::npos) continue;
        e = e.substr(a, b - a + 1);
        if (!w_line(e)) shown += (shown.empty() ? "" : br) + e;
        else if (retry.empty() && e.rfind("W14:", 0) == 0) retry = code_stripped(e);
        else if (first_w.empty()) first_w = code_stripped(e);
    }
    if (!shown.empty()) return shown;
    return retry.empty() ? first_w : retry;
}

// login_fail - the failure end of a login step: the login page again, the
// user name kept and the reason shown on it; the chain of W-lines, which
// tells the administrator where the login failed, goes to the log only. An
// installation's own error page (`error_do`) and query mode get the error
// text as before.
int login_fail()
{
    f_error("%s", lang_get("W20: User login error"));
    user_info.changed = 0;
    if (request_state.query_mode || form_find("error_do")) return 0;
    std::string reason = login_fail_reason(error_text_get());
    error_text_clear();
    user_info.pages_logged_out = true;
    user_token_forget();
    var_set("pre_error", reason);
    return login_page(std::atoi(form_get("tpl_set").c_str()));
}

// login_frames - frames mode of the request and the user from the buttons
void login_frames(std::string_view cmd)
{
    if (form_pressed("loginframe") || cmd == "loginframe" || form_pressed("frame")) {
        request_state.loginframe = true;
        user_info.frames = 1;
    } else if (!form_pressed("nflogin") && cmd != "nflogin") {
        request_state.loginframe = ini_bool(INI_FRAMES_DEFAULT);
        user_info.frames = ini_bool(INI_FRAMES_DEFAULT);
    }
}

// login_password - the typed (or handed over) password, cleaned
std::string login_password(int flag, const std::string& name)
{
    std::string p = flag ? pass_file_read(form_get("pass_file"), name) : form_get("pass");
    if (p.size() > PASSWORD_MAX) p.resize(PASSWORD_MAX);
    if (ini_bool(INI_LOWERCASE_PASSWORD))
        for (char& c : p) c = (char)std::tolower((unsigned char)c);
    size_t cut = p.find_first_of("\r\n");
    if (cut != std::string::npos) p.resize(cut);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    return p;
}

// testweb_password - the configured password of test account n (1 or 2)
std::string testweb_password(int n)
{
    return ini_get(n == 1 ? INI_TESTWEB_PASSWORD : INI_TESTWEB2_PASSWORD);
}

// login_who - steps 3 to 9: name, host, password and identity; 0 on failure
int login_who(int flag)
{
    std::string name, host;
    if (!user_login_name_form(name, host)) return 0;
    user_info.password = login_password(flag, name);
    if (ini_bool(INI_TESTWEB) && user_info.password.empty()) {
        if (name == "testweb") user_info.password = testweb_password(1);
        if (name == "testweb2") user_info.password = testweb_password(2);
    }
    if (!user_id_form(name, host)) return 0;
    if (!ini_bool(INI_EMPTY_PASSWORDS) && user_info.password.empty()) {
        f_error("%s", lang_get("You must enter a password"));
        return 0;
    }
    auto& e = user_info.pophosts[0];
    e.host = user_info.login_host;
    if (user_info.login_host.find("..") != std::string::npos) {
        f_error("%s", lang_get("Host cannot contain ..\n"));
        return 0;
    }
    e.user = name;
    if (!valid_user_check(e.user)) {
        f_error(lang_get("Invalid user %s\n"), e.user.c_str());
        return 0;
    }
    emsg_debug("login set host (%s) (%s)\n", user_info.login_host.c_str(),
               user_info.user_id.c_str());
    return 1;
}

// login_pop_cur - steps 12 and 13: the current pophost entry
void login_pop_cur(const std::string& name, const std::string& host)
{
    user_info.nnew_sl = 0;
    const std::string* pc = form_find("pop_cur");
    int n = pc ? std::atoi(pc->c_str()) : 0;
    if (n < 0 || n >= POPHOSTS_MAX || user_info.pophosts[n].host.value_or("").empty()) n = 0;
    user_info.pop_cur = n;
    if (n != 0) return;
    auto& e = user_info.pophosts[0];
    e.user = name;
    if (e.host.value_or("") != host) {
        emsg_debug("Changeing pophost[0] name from %s to %s", e.host.value_or("").c_str(),
                   host.c_str());
        e.host = host;
    }
}

// login_replayed - E5/E6: a cached login page sent again after the
// session ended; ends the request
int login_replayed(const char* fmt)
{
    // in the page's place for errors, not ahead of the page
    f_error(lang_get(fmt), user_info.user_id.c_str());
    user_info.changed = 0;
    logout_page();
    return -1;
}

// login_form_code - step 14: the login form's time code, which tells a
// login page sent again after the session ended (E5, E6); 0 when there is
// none to keep, -1 when the request ends. It only proves the form is fresh:
// its check digits are public, so a client can make any code, and it never
// becomes the session code.
long login_form_code(int flag)
{
    if (ini_bool(INI_NO_TCODE) || flag || request_state.query_mode) return 0;
    std::string t = form_get("tcode");
    long c = t.empty() ? 0 : tcode_check(t);
    // records written before the form code was kept held it as tcode
    long long last = user_info.form_code ? user_info.form_code : user_info.tcode;
    if (last == 0) return c;
    long idle = (long)std::time(nullptr) - user_info.log_time;
    long limit = ini_int(INI_AUTO_LOGOUT_MINS) * 60L;
    bool ended = user_info.last_login == 0 || idle / 60 > limit / 60;
    if (ended) {
        emsg_debug("logged out %lld\n", user_info.last_login);
        if (c == 0) {
            emsg_debug("tcode=0\n");
            if (query_get("page").empty())
                return login_replayed(
                    "E5: xcached login page for %s (sysadmins: please read faq 12 in faqs.htm)\n");
            emsg_debug("Set tcode\n");
            return 0;
        }
        if (c == last) return login_replayed("E6: Cached login page for %s\n");
    }
    return c;
}

// login_refused - step 17: the password check failed. The session of the
// user it names goes on: whoever typed the wrong password need not be that
// user, and ending the session (or writing the record, which keeps the
// client address) would let anybody log anybody out.
int login_refused(long long prev_form)
{
    if (request_state.query_mode) {
        gprintf("-ERR %s\n", error_text_get().c_str());
        user_info.changed = 0;
        return 0;
    }
    user_info.tcode = user_info.tcode_prev;
    user_info.form_code = prev_form;
    f_error("%s", lang_get("W14: Login failed, try again\n"));
    if (user_info.new_user) {
        std::string dir = user_dir_path(user_info.user_id);
        struct stat st;
        if (stat(fld_file_path(0, "index.dat").c_str(), &st) != 0) {
            if (!dir_remove_tree(dir)) emsg_debug("Failed to delete failed new user %s\n", dir.c_str());
        } else {
            emsg_debug("Did not delete failed new user %s as they had an inbox", dir.c_str());
        }
        user_unlock();
        user_info.changed = 0;
    } else {
        emsg_debug("Login failed for %s; its session stays as it was", user_info.user_id.c_str());
        user_info.changed = 0;
    }
    return login_fail();
}

// login_tpl_set - step 20: the template set and sort field of the form
void login_tpl_set()
{
    if (form_get("tpl_set") != "config") {
        user_info.tpl_set = std::atoi(form_get("tpl_set").c_str());
        for (int n = 1; n < TPL_SETS_MAX; n++) {
            const std::string& v = form_get("tpl_set" + std::to_string(n));
            if (v.find("ON") != std::string::npos || v.find("on") != std::string::npos)
                user_info.tpl_set = n;
        }
    }
    if (const std::string* s = form_find("sort_on")) {
        user_info.sort_on = *s;
        if (strcasecmp(user_info.sort_on.c_str(), "arrival") == 0) user_info.sort_on.clear();
    }
}

// login_succeeded - steps 18 to 20
void login_succeeded()
{
    long now = (long)std::time(nullptr);
    long since = now - user_info.log_time;
    user_info.last_login = now;
    user_info.fld = 0;
    emsg_debug("login %s time %ld\n", user_info.user_id.c_str(), now);
    session_cookies();
    user_info.body_limit = std::atoi(form_get("wbl").c_str());
    if (log_word("body_limit"))
        emsg_debug("body_limit set from login template file to %lld", user_info.body_limit);
    if (since > TRASH_IDLE_SECS && ini_bool(INI_EMPTY_TRASH_ON_EXIT)) {
        mail_hooks.fld_empty_trash();
        emsg_debug("Emptying trash as last action was %ld hours ago\n", since / 3600);
    }
    user_info.changed++;
    user_info.fetch_last = 0;
    login_tpl_set();
    user_write();
}

// login_user_vars - step 22: page sizes, user texts and the address
void login_user_vars()
{
    static const char* const sizes[] = {"page_size", "wml_page_size"};
    int* fields[] = {&user_info.page_size, &user_info.wml_page_size};
    for (int i = 0; i < 2; i++)
        if (const std::string* v = form_find(sizes[i])) {
            int n = std::atoi(v->c_str());
            if (n != *fields[i]) user_info.changed++;
            *fields[i] = n;
        }
    for (int i = 0; i < 4; i++)
        if (const std::string* v = form_find("uvar" + std::to_string(i + 1))) {
            user_info.uvar[i] = *v == "-" ? "" : *v;
            user_info.changed++;
        }
    const std::string& a = form_get("uaddress");
    if (a == "-") {
        user_info.uaddress.clear();
    } else if (!a.empty()) {
        user_info.uaddress = a;
        user_info.changed++;
    }
}

// login_new_user_page - step 22 for a new user; 1 when "newuser" was shown
int login_new_user_page()
{
    auto& e = user_info.pophosts[0];
    if (ini_bool(INI_POP_DELETE_DEFAULT)) e.del = 1;
    var_set("pop_del0", e.del ? "checked" : "");
    var_set("pop_port0", pophost_port_str(0));
    var_set("pop_reply0", html_escape(e.reply));
    var_set("dflt_reply", html_escape(mail_hooks.user_reply_addr()));
    const char* ext = request_state.wml_mode ? "wml" : "tpl";
    struct stat st;
    bool have = (request_state.loginframe &&
                 stat((tpl_dir() + "/newuserf." + ext).c_str(), &st) == 0) ||
                stat((tpl_dir() + "/newuser." + ext).c_str(), &st) == 0;
    return have ? tpl_show("newuser") : 0;
}

// cookie_value_ok - a text that can stand as a cookie value as it is
bool cookie_value_ok(std::string_view v)
{
    for (unsigned char c : v)
        if (c <= ' ' || c >= 127 || c == ';' || c == ',' || c == '"' || c == '\\') return false;
    return !v.empty();
}

// login_remember - step 22: the remembered-login cookies
void login_remember()
{
    // the box "set_cookie" is stored under "cookie" (the "set_" rule of the
    // request stores), so both spellings are found
    bool want = !form_get("cookie").empty() || !form_get("setcookie").empty();
    std::string dom = request_state.cookie_domain;
    if (want && !cookie_value_ok(user_info.user_id)) want = false;
    if (want) {
        user_info.csig = fresh_session_code();
        std::string exp = expiry_in(REMEMBER_SECS);
        cookie_text_set(1, "Set-cookie: fdrid=" + user_info.user_id + "; " + dom +
                               "expires=" + exp + "\nSet-cookie: fdrsig=" +
                               std::to_string(user_info.csig) + "; " + dom +
                               "expires=" + exp + "\n");
        user_info.changed++;
        user_write();
    } else if (user_info.csig) {
        user_info.csig = 0;
        remembered_cookies_delete();
        user_info.changed++;
        user_write();
    }
}

// login_landing - steps 21 and 22: what the browser gets after a login
int login_landing()
{
    if (request_state.query_mode) {
        gprintf("+OK %s\n", user_info.token.c_str());
        return 1;
    }
    if (mail_hooks.fld_index_read(0) && mail_hooks.fld_clear_unseen()) mail_hooks.fld_index_write(0);
    login_stats();
    login_user_vars();
    utok_cookie_prepare();
    if (user_info.new_user && login_new_user_page()) return 1;
    login_remember();
    return login_first_page();
}

}  // namespace

// user_getinfo - the login of the form (0) or of a pass file (1)
int user_getinfo(int flag)
{
    user_info.nnew_sl = 0;
    login_frames(request_state.cmd);
    user_lock_must();
    if (!login_who(flag)) return login_fail();
    const std::string name = user_info.pophosts[0].user, host = user_info.login_host;
    user_lock_allow_create(true);
    int ok = user_token_read() && user_read(1, 1);
    user_lock_allow_create(false);
    if (!ok) return login_fail();
    login_pop_cur(name, host);
    long form = login_form_code(flag);
    if (form < 0) return 0;
    long long prev_form = user_info.form_code;
    if (form > 0) user_info.form_code = form;
    // every login starts a session code of its own from the random source
    int code = fresh_session_code();
    user_info.tcode_prev = user_info.tcode;
    user_info.tcode = code;
    user_info.session_code = std::to_string(code);
    user_token_make(user_info.user_id, user_info.session_code);
    user_info.frames = request_state.loginframe;
    if (!user_check_session(1)) return login_refused(prev_form);
    login_succeeded();
    user_info.signed_in = true;
    return login_landing();
}
