// login.cpp - the login page with the remembered login, the login of the
// form (and of a pass file), the first page after it, logout, and the
// redirect page
#include "mailstore/login.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/framework.h"
#include "framework/lib/stats.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/scrambler.h"
#include "mailstore/session_check.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {

// now_secs - the current time as the record stores it
long now_secs() { return (long)std::time(nullptr); }

}  // namespace

// expiry_in - the asctime text in UTC of now plus secs, without its line end
std::string expiry_in(long secs)
{
    std::time_t t = std::time(nullptr) + secs;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    asctime_r(&tm, buf);
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

namespace {

// has_dotdot_path - a name that would climb out of its directory
bool has_dotdot_path(std::string_view s)
{
    return s.find("../") != std::string_view::npos || s.find("..\\") != std::string_view::npos;
}

// run_handler - a handler of another module by its registered name
int run_handler(const char* name, int variant)
{
    cmd_handler fn = handler_find(name);
    if (fn) return fn(variant);
    return mail_list_show();
}

// first_page_named - the page a login was asked to land on
int first_page_named(const std::string& page, bool getinfo)
{
    if (getinfo && (user_info.frames || request_state.loginframe)) {
        char buf[TEXT_MAX + 1];
        std::snprintf(buf, sizeof buf, "cmd=show&amp;page=%s&amp;utoken=%s&amp;vhost=%s",
                      url_escape(page).c_str(), url_escape(user_info.token).c_str(),
                      url_escape(request_state.vhost).c_str());
        var_set("docmd", buf);
        return tpl_show("frame");
    }
    if (page == "config") return run_handler("cmd_config", 0);
    if (page == "kconf") return run_handler("cmd_kconf", 0);
    if (page == "list") return user_info.frames ? tpl_show("frame") : mail_list_show();
    if (page == "pick") return run_handler("cmd_pick_edit", 0);
    if (page == "send") return run_handler("cmd_new", 0);
    if (!tpl_name_ok(page)) return mail_list_show();
    return tpl_show(page);
}

// first_page - the first page after a successful login
int first_page(bool getinfo)
{
    const std::string page = form_get("page");
    if (!page.empty()) {
        query_put("utoken", url_escape(token_for_pages()));
        return first_page_named(page, getinfo);
    }
    if (getinfo && form_find("saveconfig")) {
        if (request_state.loginframe) query_put("newframe", "true");
        return run_handler("cmd_saveconfig", 0);
    }
    bool frames = getinfo ? request_state.loginframe : (bool)user_info.frames;
    return frames ? tpl_show("frame") : mail_list_show();
}

}  // namespace

// login_page - the "login" template with a fresh time code
int login_page(int tpl_set)
{
    user_info.tpl_set = tpl_set;
    const std::string& user = query_get("user");
    if (!user.empty()) user_info.user_id = user.substr(0, USER_ID_MAX);
    var_set("pophost", ini_get(INI_POPHOST));
    var_set("tcode", tcode_make(fresh_session_code()));
    return tpl_show("login");
}

namespace {

// cookie_ip_ok - the remembered login comes from the network it was made on
bool cookie_ip_ok()
{
    int parts = ini_int(INI_COOKIE_IPCHECK), part = 0;
    if (parts == 0) return true;
    const std::string& was = user_info.remote_addr;
    const std::string& now = request_state.client_addr;
    if (!was.empty() && ip_parts_match(was, now, parts, &part)) return true;
    emsg_debug("IP check part %d failed for %s (%s)!=(%s)\n", part, user_info.user_id.c_str(),
               was.c_str(), now.c_str());
    return false;
}

// remembered_refused - a remembered-login cookie that failed its checks:
// the login page follows and nothing is written, since whoever sent the
// cookie need not be the user it names (a write would record this client's
// address and end that user's session)
int remembered_refused()
{
    user_info.changed = 0;
    user_info.pages_logged_out = true;
    return 0;
}

// remembered_login - the login by the fdrid and fdrsig cookies; 1 when done
int remembered_login(const std::string& id, int tpl_set)
{
    if (has_dotdot_path(id) && !ini_bool(INI_ALLOW_DOTDOT)) return 0;
    if (user_info.read_done && user_info.user_id != id) return 0;
    user_lock_must();
    user_info.user_id = id;
    if (!user_read(0, 1) || user_info.read_only) return 0;
    if (tpl_set) user_info.tpl_set = tpl_set;
    if (user_info.csig == 0) return 0;
    char sig[32];
    std::snprintf(sig, sizeof sig, "%lld", user_info.csig);
    if (!secret_equal(sig, get_cookie("fdrsig"))) {
        emsg_debug("*** Invalid cookie signature for %s cookie dissabled", id.c_str());
        return remembered_refused();
    }
    if (!cookie_ip_ok()) return remembered_refused();
    if (!pop_open(0)) {
        pop_close();
        error_text_clear();
        var_set("pre_error",
                lang_get("Cookie based login failed. Please enter username and password"));
        return 0;
    }
    return 1;
}

// remembered_done - the session of a successful remembered login
int remembered_done(int tpl_set)
{
    user_info.session_code = std::to_string(fresh_session_code());
    user_info.tcode = std::atoll(user_info.session_code.c_str());
    user_token_make(user_info.user_id, user_info.session_code);
    if (form_find("frame")) user_info.frames = 1;
    user_info.last_login = now_secs();
    emsg_debug("f_login time %lld\n", user_info.last_login);
    session_cookies();
    // the browser gets the token cookie as after the form's login
    utok_cookie_prepare();
    user_info.fetch_last = 0;
    user_info.tpl_set = tpl_set;
    user_info.changed++;
    user_write();
    login_stats();
    return first_page(false);
}

// logout_token_ok - the token belongs to the session it would end; a
// stale or forged token ends only its own browser's cookies
bool logout_token_ok()
{
    char stored[32];
    std::snprintf(stored, sizeof stored, "%lld", user_info.tcode);
    if (secret_equal(stored, user_info.session_code)) return true;
    emsg_debug("Logout with a token of another session for %s", user_info.user_id.c_str());
    user_info.changed = 0;
    return false;
}

// logout_answer - the logout page (HTML) or the redirect (WML)
int logout_answer(int flag)
{
    if (!flag) {
        logout_page();
        return 1;
    }
    std::string url = form_get("url");
    size_t cut = url.find_first_of("\r\n");
    if (cut != std::string::npos) url.resize(cut);
    if (!url_redirect_ok(url)) url = request_state.cgi_url;
    gprintf("Content-type: text/vnd.wap.wml\n");
    gprintf("Location: %s\n\n", url.c_str());
    return 1;
}

}  // namespace

// login_stats - the statistics line of a login
void login_stats()
{
    log_stats(user_info.user_id, request_state.client_addr, (long)user_info.msgs,
              (long)user_info.diskuse, "");
}

// remembered_cookies_delete - the fdrid and fdrsig cookies of this browser
// deleted (an expiry in the past)
void remembered_cookies_delete()
{
    std::string dom = request_state.cookie_domain, gone = expiry_in(-86400);
    cookie_text_set(1, "Set-cookie: fdrid=; " + dom + "expires=" + gone + "\nSet-cookie: fdrsig=; " +
                           dom + "expires=" + gone + "\n");
}

// login_first_page - the first page after the form's login
int login_first_page() { return first_page(true); }

// fresh_session_code - a session code from the random source, as "%d" holds it
int fresh_session_code()
{
    long r = random_number() % 2147483646L;
    return (int)(r < 0 ? -r : r) + 1;
}

// url_redirect_ok - a redirect leads only to http, https or a relative URL
bool url_redirect_ok(std::string_view url)
{
    // A blank is refused too: browsers drop leading blanks, so " //host"
    // would lead to another site.
    for (unsigned char c : url)
        if (c <= 32 || c == 127 || c == '\\') return false;
    size_t colon = url.find(':');
    size_t stop = url.find_first_of("/?#");
    if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
        std::string scheme(url.substr(0, colon));
        for (char& c : scheme) c = (char)std::tolower((unsigned char)c);
        return scheme == "http" || scheme == "https";
    }
    return url.substr(0, 2) != "//";
}

// get_cookie - the value of cookie NAME in the request's cookie header
std::string get_cookie(std::string_view name)
{
    std::string key = std::string(name.substr(0, COOKIE_VALUE_MAX)) + "=";
    std::string header = env_get("HTTP_COOKIE");
    if (header.empty() && name != "utok") return "";
    size_t at = std::string::npos;
    for (size_t p = header.find(key); p != std::string::npos; p = header.find(key, p + 1)) {
        size_t q = p;
        while (q > 0 && header[q - 1] == ' ') q--;
        if (q == 0 || header[q - 1] == ';') {
            at = p;
            break;
        }
    }
    if (at == std::string::npos) {
        if (header.size() > 8) emsg_debug("Can't find cookie %s in %s", key.c_str(), "*****");
        return "";
    }
    size_t start = at + key.size(), end = header.find(';', start);
    std::string value = header.substr(start, end == std::string::npos ? std::string::npos
                                                                         : end - start);
    if (value.size() > COOKIE_VALUE_MAX) {
        if (end != std::string::npos) {
            emsg_debug("Cookie %s in %s too long", key.c_str(), "*****");
            return "";
        }
        value.resize(COOKIE_VALUE_MAX);
    }
    if (log_word("cookie")) emsg_debug("get_cookie: %s = %s", key.c_str(), "*****");
    return value;
}

// f_login - the remembered login, else the login page
int f_login(int flag)
{
    int tpl_set = std::atoi(query_get("tpl_set").c_str());
    uvars_from_query();
    const std::string id = flag ? "" : get_cookie("fdrid");
    if (!id.empty() && remembered_login(id, tpl_set)) return remembered_done(tpl_set);
    return login_page(tpl_set);
}

namespace {
// url_of_session - whether the redirect was asked for by a logged-in
// user's browser (the links in mail are followed with the session cookie)
bool url_of_session()
{
    if (!user_token_read()) return false;
    bool ok = user_check() != 0;
    error_text_clear();  // a failed check is no error of this page
    return ok;
}
}  // namespace

// cmd_url - the redirect page to the request's `url`: a link of the
// user's own mail leads on at once; for anyone else (a link made to pass
// strangers through this site) the page names where it goes
int cmd_url(int)
{
    std::string url = form_get("url");
    if (!url_redirect_ok(url)) url.clear();
    gprintf("Content-type: text/html\nReferrer-Policy: no-referrer\n\n");
    std::string shown = html_escape(url);
    if (!url.empty() && url_of_session())
        gprintf("<html><head><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=%s\"></head>"
                "<body></body></html>\n",
                shown.c_str());
    else if (!url.empty())
        gprintf("<html><head><title>%s</title></head><body><p>%s <a href=\"%s\" rel=\"noreferrer\">%s</a></p>"
                "</body></html>\n",
                lang_get("Link"), lang_get("This link leads to"), shown.c_str(), shown.c_str());
    else
        gprintf("<html><head><title>%s</title></head><body><p>%s</p></body></html>\n", lang_get("Link"),
                lang_get("This link cannot be followed."));
    return 1;
}

// cmd_logout - end the user's session
int cmd_logout(int flag)
{
    user_lock_must();
    // this browser's remembered login ends whatever the token says
    remembered_cookies_delete();
    // Without a session (no token, or no account behind it) there is
    // nothing more to end: the user is signed out.
    struct stat st;
    if (!user_token_read() || stat(user_dir_path(user_info.user_id).c_str(), &st) != 0)
        return logout_answer(flag);
    if (!user_read(0, 0)) return error_text_get().empty() ? logout_answer(flag) : 0;
    if (!logout_token_ok()) return logout_answer(flag);
    emsg_debug("Logging out user {%s}\n", user_info.user_id.c_str());
    user_info.csig = 0;  // an old fdrsig cookie no longer logs in
    user_info.last_login = 0;
    user_info.nnew_sl = 0;
    user_info.fetch_last = 0;
    user_info.changed++;
    if (!user_info.read_only) {
        mail_hooks.empty_newmail();
        if (ini_bool(INI_EMPTY_TRASH_ON_EXIT)) mail_hooks.fld_empty_trash();
        if (ini_bool(INI_DISKUSE_ON_LOGOUT)) mail_hooks.fld_diskuse_recalc();
    }
    user_write();
    return logout_answer(flag);
}
