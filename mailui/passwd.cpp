// passwd.cpp - the POP password change and the short texts of "res.dat"
//
// The change speaks POPPASS to the mail host of one of the user's own
// accounts, never to a host or user typed into the form alone: the form's
// host and user must match a pophost entry. The passwords travel only in
// the dialogue; the log and the page never see them.
#include "mailui/passwd.h"

#include "framework/dispatch.h"
#include "framework/framework.h"
#include "framework/http_header.h"
#include "framework/lib/format.h"
#include "framework/lib/io.h"
#include "framework/lib/net.h"
#include "framework/state.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_record.h"
#include "mailui/send_seams.h"

passwd_conf_record passwd_conf;

// passwd_conf_reset - the standard POPPASS port
void passwd_conf_reset() { passwd_conf = passwd_conf_record{}; }

namespace {

constexpr size_t NET_TEXT_MAX = 511;

// own_account - the host and user are those of one of the user's entries
bool own_account(const std::string& host, const std::string& user)
{
    for (const PophostEntry& e : user_info.pophosts)
        if (e.host && *e.host == host && e.user == user) return true;
    return false;
}

void failed(NET* n)
{
    std::string text = n ? std::string(net_error_text(n)).substr(0, NET_TEXT_MAX) : std::string();
    info_msg_set(html_escape(text_format(lang_get("Change password failed. Error %s"), text.c_str())));
}

void form_page(const std::string& host, const std::string& user)
{
    var_set("pop_name", html_escape(host));
    var_set("pop_user", html_escape(user));
}

}  // namespace

// pass_change - the POPPASS change for one of the user's own accounts
int pass_change(const std::string& host, const std::string& user, const std::string& old_pass,
                const std::string& new1, const std::string& new2)
{
    if (new1 != new2) {
        info_msg_set(lang_get("The two new password entries dont match, please re enter"));
        return 0;
    }
    if (text_has_control(host) || text_has_control(user) || text_has_control(old_pass) || text_has_control(new1) ||
        !own_account(host, user)) {
        emsg_debug("password change refused for host %s", host.c_str());
        info_msg_set(html_escape(text_format(lang_get("Change password failed. Error %s"),
                                             lang_get("not one of your accounts"))));
        return 0;
    }
    NET n;
    if (!net_init(&n, emsg_cb, emsg_debug)) {
        emsg("net_init failed\n");
        failed(&n);
        net_free(&n);
        return 0;
    }
    if (!net_set_user(&n, user.c_str(), old_pass.c_str())) {
        emsg("net_set_user failed\n");
        failed(&n);
        net_free(&n);
        return 0;
    }
    if (!net_set(&n, host.c_str(), passwd_conf.port, NET_POPPASS)) {
        emsg("net_set failed\n");
        failed(&n);
        net_free(&n);
        return 0;
    }
    int ok = net_newpass(&n, new1.c_str());
    if (!ok) failed(&n);
    net_quit(&n);
    net_free(&n);
    if (!ok) return 0;
    info_msg_set(lang_get("Password change succeeded"));
    for (PophostEntry& e : user_info.pophosts)
        if (e.host && *e.host == host && e.user == user) e.pass = new1;
    user_info.changed = 1;
    user_write();
    return 1;
}

// cmd_ch_pass - the password form for pophost entry n
int cmd_ch_pass(int n)
{
    if (!user_check()) return 0;
    if (n < 0 || n >= POPHOSTS_MAX) n = 0;
    const PophostEntry& e = user_info.pophosts[static_cast<size_t>(n)];
    form_page(e.host.value_or(""), e.user);
    return tpl_show("ch_pass");
}

// cmd_do_ch_pass - the change, then the list (or frame) or the form again
int cmd_do_ch_pass(int)
{
    if (!user_check()) return 0;
    const std::string host = form_get("pop_name"), user = form_get("pop_user");
    if (pass_change(host, user, form_get("old_pass"), form_get("new_pass1"), form_get("new_pass2"))) {
        if (!form_get("newframe").empty() && user_frames()) return tpl_show("frame");
        return do_list();
    }
    form_page(host, user);
    return tpl_show("ch_pass");
}

// res_lookup - a short text of "res.dat" in the template directory
std::string res_lookup(std::string_view key)
{
    file_owner f = file_open(tpl_file_path("res.dat"), "r");
    if (!f) return {};  // no built-in texts: the distributor supplies the file
    std::string line;
    while (read_line(f.get(), line)) {
        line.resize(std::min<size_t>(line.size(), 99));
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (std::string_view(line).substr(0, colon) != key) continue;
        std::string rest = line.substr(colon + 1);
        return rest.empty() ? "noaddress" : rest;
    }
    return {};
}

// passwd_register - the handlers and the contact text of sending
void passwd_register()
{
    handler_register("cmd_ch_pass", cmd_ch_pass);
    handler_register("cmd_do_ch_pass", cmd_do_ch_pass);
    send_seams.res_lookup = res_lookup;
    state_reset_add(passwd_conf_reset);
}
