// config_page.cpp - the user's settings page and its save
//
// The save takes only what the form carries (an absent field leaves its
// setting, an absent check box is off), caps the download limits by the
// settings when those are above 0, and keeps a child account's lists and
// parent out of reach. The remembered login is a random signature in the
// record and two cookies; a save without it tells the browser to drop them.
#include "mailui/config_page.h"

#include <sys/random.h>

#include <cstdlib>
#include <ctime>
#include <forward_list>

#include "framework/dispatch.h"
#include "framework/framework.h"
#include "framework/http_header.h"
#include "framework/lib/format.h"
#include "framework/request.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/header_vars.h"
#include "mailui/list_page.h"

namespace {

constexpr const char* EXPIRED = "Thu, 01 Jan 1970 00:00:00 GMT";

long long number(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

void set_text(const char* field, std::string& target, size_t max)
{
    if (const std::string* v = form_find(field)) target = v->substr(0, max);
}

// lines_of - the field's non-empty lines
bool lines_of(const char* field, text_list& target)
{
    const std::string* v = form_find(field);
    if (!v) return false;
    target.clear();
    size_t p = 0;
    while (p <= v->size()) {
        size_t e = v->find_first_of("\r\n", p);
        if (e == std::string::npos) e = v->size();
        if (e > p) target.push_back(v->substr(p, e - p));
        p = e + 1;
    }
    return true;
}

// host_allowed - a pop_name0 the login would take, by the login's rules
// (its letter case too) and the mail hosts the settings allow
bool host_allowed(std::string& host)
{
    if (ini_bool(INI_LOWERCASE_POPHOST)) lower_text(host);
    if (host.size() > USER_ID_MAX || text_has_control(host) || host.find_first_of(" /\\") != std::string::npos ||
        host.find("..") != std::string::npos)
        return false;
    const std::string& valid = ini_get(INI_VALID_POP);
    if (!valid.empty() && wild_list_match(valid, host) != 1) return false;
    if (ini_bool(INI_FORCE_PRIMARY)) return host == ini_get(INI_POPHOST) || host == ini_get(INI_ORIGINAL_POPHOST);
    return true;
}

// limit - a posted download limit, capped by its setting when that is above 0
void limit(const char* field, int setting, const char* msg, long long& target)
{
    const std::string* v = form_find(field);
    if (!v) return;
    long long n = number(*v);
    if (n <= 0) return;
    long long cap = ini_int(setting);
    if (cap > 0 && n > cap) {
        f_error(lang_get(msg), static_cast<int>(cap));
        n = cap;
    }
    target = n;
}

void pophost0()
{
    std::string host = form_get("pop_name0");
    if (host.empty()) return;
    if (!host_allowed(host)) {
        f_error(lang_get("Mail server %s is not allowed"), host.c_str());
        return;
    }
    PophostEntry& e = user_info.pophosts[0];
    e.host = host;
    set_text("pop_user0", e.user, USER_ID_MAX);
    set_text("pop_reply0", e.reply, 511);
    if (const std::string* port = form_find("pop_port0")) {
        long long p = number(*port);
        if (port->empty())
            e.port.clear();
        else if (p >= 1 && p <= 65535 && port->find_first_not_of("0123456789") == std::string::npos)
            e.port = std::to_string(p);
        else
            f_error(lang_get("Invalid port %s"), port->c_str());
    }
    const std::string& pass = form_get_n("pop_pass", 0);
    if (!pass.empty() && pass.find("***") == std::string::npos) e.pass = pass;
    e.del = form_get("pop_del0") == "on";
}

// percent - the identity as a cookie value
std::string percent(std::string_view s) { return percent_keep(s, "@.-_"); }

// remembered_login - the signature and the two cookies
void remembered_login()
{
    // "set_cookie" arrives as "cookie" (the set_ rule of request names)
    if (!form_find("cookie") && !form_find("setcookie")) return;
    const std::string& dom = request_state.cookie_domain;
    if (form_on("cookie") || form_on("setcookie")) {
        unsigned int r = 0;
        while (r == 0)
            if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) r = 0;
        user_info.csig = static_cast<long long>(r & 0x7fffffff) | 1;
        std::time_t t = std::time(nullptr) + 365L * 24 * 3600;
        std::tm g{};
        gmtime_r(&t, &g);
        char when[64];
        std::strftime(when, sizeof when, "%a, %d %b %Y %H:%M:%S GMT", &g);
        cookie_text_set(1, "Set-cookie: fdrid=" + percent(user_info.user_id) + "; " + dom + "expires=" + when +
                               "\nSet-cookie: fdrsig=" + std::to_string(user_info.csig) + "; " + dom +
                               "expires=" + when + "\n");
    } else {
        user_info.csig = 0;
        cookie_text_set(1, std::string("Set-cookie: fdrid=; ") + dom + "expires=" + EXPIRED +
                               "\nSet-cookie: fdrsig=; " + dom + "expires=" + EXPIRED + "\n");
    }
}

// template_set - the posted set, only one the settings name
void template_set()
{
    int set = -1;
    if (const std::string* v = form_find("tpl_set")) set = static_cast<int>(number(*v));
    for (int n = 1; n < TPL_SETS_MAX; n++)
        if (form_get_n("tpl_set", n) == "checked") set = n;
    if (set == 0 || (set > 0 && set < TPL_SETS_MAX && !tpl_set_path(set).empty())) user_info.tpl_set = set;
}

}  // namespace

// cmd_config - the settings page
int cmd_config(int)
{
    if (!user_check()) return 0;
    if (const std::string* f = form_find("fld")) user_info.fld = static_cast<int>(number(*f));
    int set = user_info.tpl_set;
    if (set > 0 && set < TPL_SETS_MAX && !tpl_set_path(set).empty())
        var_set("tpl_set" + std::to_string(set), "checked");
    for (int n = 0; n < POPHOSTS_MAX; n++) {
        const PophostEntry& e = user_info.pophosts[static_cast<size_t>(n)];
        std::string k = std::to_string(n);
        if (e.host && !e.host->empty()) {
            var_set("pop_name" + k, html_escape(*e.host));
            var_set("pop_user" + k, html_escape(e.user));
            if (!e.reply.empty()) var_set("pop_reply" + k, html_escape(e.reply));
            var_set("pop_port" + k, pophost_port_str(n));
            var_set("pop_del" + k, e.del ? "checked" : "");
        } else {
            var_set("pop_del" + k, ini_bool(INI_POP_DELETE_DEFAULT) ? "checked" : "");
        }
    }
    var_set("dflt_reply", html_escape(mail_hooks.user_reply_addr()));
    var_set("refresh", std::to_string(user_info.refresh));
    var_set("tpl_set", std::to_string(user_info.tpl_set));
    var_set("max_download_kbytes", std::to_string(user_info.max_download_kbytes));
    var_set("max_download_msgs", std::to_string(user_info.max_download_msgs));
    var_set("sig", html_escape(user_info.sig));
    var_set_lines("accept_from", user_info.accept_from);
    var_set_lines("reject_from", user_info.reject_from);
    var_set_lines("children", user_info.children);
    // what the page's own fields show besides the table above
    // The page shows the sizes the lists use (a record without sizes uses
    // the defaults), so a form that asks for at least 1 can be sent as it
    // stands; the page variables are the record's, so the record holds them
    // for this page (unmarked: storing them would change nothing).
    user_info.page_size = page_size_of_user(false);
    user_info.wml_page_size = page_size_of_user(true);
    var_set("real_name", html_escape(user_info.real_name));
    var_set("nosortaddr", user_info.nosortaddr ? "checked" : "");
    var_set("nosortpick", user_info.nosortpick ? "checked" : "");
    var_set("set_cookie", user_info.csig ? "checked" : "");
    sort_selected_var();
    const std::string& page = form_get("page");
    return tpl_show(page.empty() ? "config" : page);
}

// cmd_saveconfig - the posted settings into the record
int cmd_saveconfig(int)
{
    if (!user_check()) {
        http_header();
        return 0;
    }
    if (const std::string* f = form_find("fld")) user_info.fld = static_cast<int>(number(*f));
    template_set();
    user_info.nosortpick = form_on("nosortpick");
    user_info.nosortaddr = form_on("nosortaddr");
    // `wysiwyg` is on no page of this system: a save leaves it as it is
    user_info.popall = form_on("popall");
    pophost0();
    if (user_info.parent.empty()) {
        lines_of("accept_from", user_info.accept_from);
        lines_of("reject_from", user_info.reject_from);
    }
    if (!ini_bool(INI_NOEDIT_REPLY_TO)) set_text("dflt_reply", user_info.dflt_reply, 511);
    if (!ini_bool(INI_NOEDIT_REAL_NAME)) set_text("real_name", user_info.real_name, 511);
    if (const std::string* s = form_find("sort_on")) {
        std::string low = *s;
        lower_text(low);
        user_info.sort_on = low == "arrival" ? "" : *s;
    }
    set_text("nm_sound", user_info.nm_sound, 255);
    set_text("sig", user_info.sig, 3999);
    set_text("usex", user_info.usex, std::string::npos);
    set_text("uaddress", user_info.uaddress, std::string::npos);
    if (const std::string* r = form_find("refresh")) {
        int n = static_cast<int>(number(*r));
        if (n > 0 && n < request_state.fetch_min) n = request_state.fetch_min;
        user_info.refresh = n;
    }
    if (const std::string* a = form_find("uage")) user_info.uage = static_cast<int>(number(*a));
    limit("max_download_kbytes", INI_DEFAULT_MAX_DKBYTES, "Download size limited to %d by ini setting",
          user_info.max_download_kbytes);
    limit("max_download_msgs", INI_DEFAULT_MAX_DMSGS, "Messages to download limited to %d by ini setting",
          user_info.max_download_msgs);
    remembered_login();
    if (const std::string* p = form_find("page_size")) user_info.page_size = static_cast<int>(number(*p));
    if (const std::string* p = form_find("wml_page_size")) user_info.wml_page_size = static_cast<int>(number(*p));
    user_info.changed = 1;
    user_write();
    if (user_info.changed)
        emsg("%s", lang_get("Failed to save new settings"));
    else
        var_set("msg", lang_get("Settings saved"));
    if (!form_get("newframe").empty() && user_frames()) {
        http_header();
        return tpl_show("frame");
    }
    const std::string& page = form_get("page");
    int r = page.empty() ? do_list() : tpl_show(page);
    http_header();
    return r;
}

// config_register - the settings handlers
void config_register()
{
    handler_register("cmd_config", cmd_config);
    handler_register("cmd_saveconfig", cmd_saveconfig);
}
