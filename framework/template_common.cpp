// template_common.cpp - the variables every template page may use
//
// tpl_set_common_vars runs before every page: it resets the directive
// state and sets some eighty variables from the user record, the request,
// the settings and the hooks of the mail pages. Everything that comes from
// a request, the environment or a user's own entries is HTML-escaped here;
// links are built with "&amp;" separators and URL-escaped parts.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>

#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template_internal.h"
#include "framework/text_html.h"
#include "framework/hooks.h"

namespace {

constexpr const char* PRODUCT_NAME = "Pelmora";
constexpr const char* PRODUCT_VERSION = "2.8a";
constexpr const char* PRODUCT_URL = "https://pelmora.example/";
// A pophost label is cut to `poplist_width` only when it is 1 to this.
constexpr int POPLIST_WIDTH_MAX = 511;
// The reply address as pages show it.
constexpr size_t REPLY_ADDR_MAX = 511;

std::string compose_prefix;

const char* checked(bool on) { return on ? "checked" : ""; }

// set_if - a row set only when its option is on (empty otherwise, so that
// no request value can stand in for it)
void set_if(const char* name, bool on, const char* value) { var_set(name, on ? value : ""); }

// Variables a page may find unset: the command links that only some pages
// build and the rows that are set only in some states. Each gets an empty
// system value when nothing set it, so a request's "set_" value never
// stands in for one (a link from outside, an attribute, a state).
constexpr const char* MAYBE_UNSET[] = {
    "b_list_prev", "b_list_next", "b_item",   "b_next", "b_prev",   "bn",     "bp",
    "b_reply",     "b_forward",   "b_delete", "docmd",  "user_dir", "netauth", "vhost_port",
    "rejected",    "info_msg",    "utoken",   "logged_out",
};

void set_num(const char* name, long n) { var_set(name, std::to_string(n)); }

struct option_row {
    const char* name;
    bool on;
};

// set_checked - rows that are "checked" or empty
void set_checked(std::initializer_list<option_row> rows)
{
    for (const option_row& r : rows) var_set(r.name, checked(r.on));
}

// set_sort_vars - sort_on, sort_field and sort_direction
void set_sort_vars(const user_page_facts& u)
{
    std::string on = u.sort_on.empty() ? "arrival" : u.sort_on;
    bool ascending = u.sort_on.empty() || on.starts_with("-");
    std::string field = on.starts_with("-") ? on.substr(1) : on;
    var_set("sort_on", html_escape(on));
    var_set("sort_field", html_escape(lang_get(field.c_str())));
    var_set("sort_direction", lang_get(ascending ? "ascending" : "descending"));
}

// set_host_vars - vhost, server, vhost_port and http
void set_host_vars()
{
    var_set("vhost", html_escape(request_state.vhost));
    std::string server = html_escape(request_state.server_name_raw);
    if (request_state.server_port == 80) {
        var_set("server", server);
    } else {
        std::string port = ":" + std::to_string(request_state.server_port);
        var_set("server", server + port);
        var_set("vhost_port", port);
    }
    var_set("http", env_get("HTTPS") == "on" ? "https://" : "http://");
}

// set_token_vars - utoken and logged_out
void set_token_vars(const user_page_facts& u)
{
    if (u.logged_out) {
        var_set("utoken", "");
        var_set("logged_out", "true");
    } else if (!ini_bool(INI_REQUIRE_COOKIES)) {
        var_set("utoken", url_escape(session_hooks.user_token()));
    }
}

// set_option_vars - the "checked" rows of the sending options
void set_option_vars(const user_page_facts& u)
{
    set_checked({{"copyself", u.copyself}, {"addsig", u.addsig}, {"rmove", u.rmove},
                 {"send_autocc", u.send_autocc}, {"autoadd", u.autoadd}, {"autoadda", u.autoadda}});
    if (var_get("fwdedit_attachments").empty()) {
        const std::string& v = form_get("fwdedit_attachments");
        var_set("fwdedit_attachments", checked(v == "on" || v == "ON"));
    }
    set_if("isframes", tpl_frames_mode(), "true");
}

// poplist_label - an entry's label: the user, or user@host
std::string poplist_label(const user_page_facts& u, int i, int width)
{
    std::string label = html_escape(u.pop_user[i]);
    if (u.pop_user[i].find('@') == std::string::npos) label += "@" + html_escape(u.pop_host[i]);
    if (width >= 1 && width <= POPLIST_WIDTH_MAX && label.size() > (size_t)width) label.resize(width);
    return label;
}

// poplist_text - the option list of the user's mail hosts (the closing tag
// of its last entry is the template's); never cut, so no tag is left open
std::string poplist_text(const user_page_facts& u)
{
    int width = ini_int(INI_POPLIST_WIDTH);
    std::string list;
    if (!u.pop_host[0].empty()) {
        std::string label = poplist_label(u, 0, width);
        list = ini_get(INI_SEPARATOR).empty() ? "<option value=\"0\"> " + label : label;
    }
    for (int i = 1; i < POPHOSTS_MAX; i++) {
        if (u.pop_host[i].empty()) continue;
        list += "</option>\n<option value=\"" + std::to_string(i) + "\" " +
                (u.pop_cur == i ? "selected" : "") + ">" + poplist_label(u, i, width);
    }
    return list;
}

// set_message_links - b_next/bn and b_prev/bp of the message page
void set_message_links(const std::string& token)
{
    struct link {
        tpl_value id;
        const char *href, *bare;
    };
    for (const link& l : {link{tpl_value::next_id, "b_next", "bn"}, link{tpl_value::prev_id, "b_prev", "bp"}}) {
        std::string id = tpl_value_of(l.id);
        if (id.empty()) continue;
        std::string safe = html_escape(id);
        var_set(l.href, request_state.cgi_url + "?cmd=item&amp;utoken=" + token + "&amp;item=" +
                            url_escape(id));
        var_set(l.bare, safe);
    }
}

// set_product_vars - copyright, copyright2 and product
void set_product_vars()
{
    std::string product = std::string(PRODUCT_NAME) + " " + PRODUCT_VERSION;
    std::string target;
    if (!request_state.wml_mode && !ini_get(INI_TOP).empty())
        target = " target=\"" + html_escape(ini_get(INI_TOP)) + "\"";
    var_set("copyright", "<small><a href=\"" + std::string(PRODUCT_URL) + "\"" + target + ">" + product +
                             "</a> &#169; the " + PRODUCT_NAME + " developers</small>");
    var_set("copyright2", product + " (c) the " + PRODUCT_NAME + " developers");
    var_set("product", product);
}

void publish(tpl_publish kind)
{
    if (tpl_publish_fn fn = tpl_hooks.publish[(int)kind]) fn();
}

// set_request_copies - docmd, attachment_names and fwdedit from the request
void set_if_empty_from_request(const char* name)
{
    if (!var_get(name).empty()) return;
    if (const std::string* v = form_find(name)) var_set(name, html_escape(*v));
}

// set_user_vars - the rows taken from the user record
void set_user_vars(const user_page_facts& u)
{
    if (u.known) var_set("user_dir", html_escape(u.user_dir));
    if (const std::string* docmd = form_find("docmd"))
        if (error_text_get().empty()) var_set("docmd", html_escape(*docmd));
    set_sort_vars(u);
    var_set("real_name", html_escape(u.real_name));
    var_set("v_myfrom", checked(u.v_myfrom));
    var_set("frames", checked(tpl_frames_mode()));
    var_set("nm_sound", html_escape(u.nm_sound));
    var_set("user_agent", html_escape(request_state.user_agent));
    var_set("usex", html_escape(u.usex));
    var_set("uaddress", html_escape(u.uaddress));
    var_set("parent", html_escape(u.parent));
    if (ini_is_set(INI_NETAUTH)) var_set("netauth", ini_get(INI_NETAUTH));
    var_set("remote_addr", html_escape(request_state.client_addr));
    for (int i = 0; i < 4; i++) var_set("uvar" + std::to_string(i + 1), html_escape(u.uvar[i]));
}

// set_session_vars - links, token, options and the pophost entry 0
void set_session_vars(const user_page_facts& u)
{
    set_host_vars();
    var_set("b_action", request_state.cgi_url);
    var_set("hbimg", ini_get(INI_HBIMG));
    var_set("action", request_state.cgi_url);
    set_token_vars(u);
    set_option_vars(u);
    var_set("pop_name0", html_escape(u.pop_host[0]));
    var_set("pop_user0", html_escape(u.pop_user[0]));
    publish(tpl_publish::rule_log);
    set_num("fld", u.fld);
    if (u.rejected != 0) set_num("rejected", u.rejected);
    std::time_t now = std::time(nullptr);
    set_num("time", (long)now);
    set_num("t", (long)(now % 99));
    if (!info_msg_get().empty()) var_set("info_msg", info_msg_get());
    var_set("folder", html_escape(tpl_value_of(tpl_value::folder_name)));
}

// set_limit_vars - page sizes, disk use and download limits
void set_limit_vars(const user_page_facts& u)
{
    set_num("page_size", u.page_size);
    set_num("wml_page_size", u.wml_page_size);
    set_num("disk_use_kbytes", u.diskuse / 1024);
    set_num("pid", (long)getpid());
    set_num("disk_quota_kbytes", u.disk_quota);
    set_num("max_download_kbytes", u.max_download_kbytes);
    set_num("max_download_msgs", u.max_download_msgs);
    var_set("user", html_escape(u.user));
    var_set("fuser", html_escape(u.fuser));
}

// set_list_vars - message links, flags, settings, pophosts, compose links
void set_list_vars(const user_page_facts& u)
{
    std::string token = url_escape(session_hooks.user_token());
    set_message_links(token);
    for (option_row r : {option_row{"nosortpick", u.nosortpick}, {"nosortaddr", u.nosortaddr},
                         {"popall", u.popall}, {"wysiwyg", u.wysiwyg}})
        set_if(r.name, r.on, "checked");
    set_if("cookie_set", u.remembered, "checked");
    set_if("cookie_selected", u.remembered, "selected");
    for (int i = 0; i < 7; i++) var_set("var" + std::to_string(i + 1), ini_get(INI_VAR1 + i));
    var_set("poplist", poplist_text(u));
    set_num("pop_cur", u.pop_cur);
    var_set("b_list", request_state.cgi_url + "?cmd=list&amp;utoken=" + token);
    var_set("b_send", request_state.cgi_url + "?cmd=send&amp;utoken=" + token);
    compose_prefix = request_state.cgi_url + "?cmd=send&amp;utoken=" + token + "&amp;to=";
    set_num("uage", u.uage);
}

// set_closing_vars - reply address, product texts, folder lists, top
void set_closing_vars()
{
    std::string reply = tpl_value_of(tpl_value::reply_addr);
    if (reply.size() > REPLY_ADDR_MAX) reply.resize(REPLY_ADDR_MAX);
    var_set("from", html_escape(reply));
    if (var_get("reply").empty()) var_set("reply", html_escape(reply));
    set_product_vars();
    publish(tpl_publish::folder_lists);
    var_set("top", ini_get(INI_TOP));
    set_if_empty_from_request("attachment_names");
    set_if_empty_from_request("fwdedit");
}

}  // namespace

// tpl_set_common_vars - the variables of every page, in their fixed order
void tpl_set_common_vars()
{
    tpl_directive_reset();
    var_request_escape();
    user_page_facts u;
    session_hooks.user_page_facts_get(u);
    set_user_vars(u);
    set_session_vars(u);
    set_limit_vars(u);
    set_list_vars(u);
    set_closing_vars();
    for (const char* name : MAYBE_UNSET) var_system_default(name);
}

// sort_selected_var - marks the user's sort order in a select list
void sort_selected_var()
{
    user_page_facts u;
    session_hooks.user_page_facts_get(u);
    if (!u.sort_on.empty()) var_set(u.sort_on + "selected", "selected");
}

const std::string& tpl_compose_link_prefix() { return compose_prefix; }

// tpl_common_reset - no compose link prefix from an earlier page
void tpl_common_reset() { compose_prefix.clear(); }
