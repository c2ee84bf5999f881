// item_page.cpp - the message page and the compose, reply and forward pages
//
// Each handler loads the message into the message buffer, marks it in the
// folder index, has the header step publish its variables and shows a
// template page whose body directives call the body display. Request
// values that select a message (`item`, `fld`, `part`) must be plain
// numbers in range; anything else is refused before a file is opened.
#include "mailui/item_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/framework.h"
#include "framework/mail_addr.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailstore/pop_session.h"
#include "mailstore/rules.h"
#include "mailui/body_display.h"
#include "mailui/header_vars.h"
#include "mailui/message_parts.h"
#include "mailui/send.h"

item_page_hook_table item_page_hooks;

// Highest part number a link may name.
constexpr long PART_NUMBER_MAX = 1000000;
// Longest reply-all address text, and longest address list result.
constexpr size_t REPLYALL_TEXT_MAX = 1022;
constexpr size_t ADDR_LIST_MAX = 511;
// Longest reply address kept from the request.
constexpr size_t REPLY_FIELD_MAX = 1999;

void item_page_reset() { item_page_hooks = item_page_hook_table{}; }

namespace {

// decimal - a request value that is a plain decimal number in 0..max
bool decimal(const std::string& text, long long max, long long& value)
{
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::atoll(text.c_str());
    return value <= max;
}

// unfilled - says once that a supplier of the compose pages is missing
void unfilled(const char* name) { emsg_debug("item pages: %s is not available in this build\n", name); }

}  // namespace

// item_request_folder - a request's `fld` as the current folder; false when
// it names none the user has
bool item_request_folder()
{
    const std::string* f = form_find("fld");
    if (!f) return true;
    long long n = 0;
    if (!decimal(*f, 199, n) || !fld_folder_ok((int)n)) {
        f_error("Invalid folder number\n");
        return false;
    }
    if (user_info.fld != (int)n) user_changed_set();
    user_info.fld = (int)n;
    return true;
}

namespace {

// request_item - the request's `item`, refused when it is no number
bool request_item()
{
    if (item_request_number() >= 0) return true;
    f_error("Invalid message number\n");
    return false;
}

// load_item - the request's message into the message buffer
bool load_item()
{
    if (!item_request_folder() || !request_item()) return false;
    return get_item(std::to_string(user_info.fld), std::to_string(item_request_number())) != 0;
}

// neighbours - `ni` and `pi` from the entries around an index position
void neighbours(int pos)
{
    user_info.ni = pos > 0 ? std::to_string(fld_index_rec_id(pos - 1)) : "";
    user_info.pi = pos + 1 < fld_index_count() ? std::to_string(fld_index_rec_id(pos + 1)) : "";
}

// fetch_rbody - a body still on the server is fetched before showing;
// false when the user's rules, which meet the body now, moved or deleted
// the message out of this folder
bool fetch_rbody(int pos, const char* error)
{
    if (pos < 0 || !fld_body_to_fetch(pos)) return true;
    const int folder = user_info.fld;
    long long id = fld_index_rec_id(pos);
    if (!pop_read_rbody(pos)) {
        f_error("%s", lang_get(error));
        return true;
    }
    if (fld_index_folder != folder && !fld_index_read(folder)) return false;
    int now = fld_index_find_id(id);
    if (now < 0 || fld_index_rec(now)[FLD_FLAGS] == "deleted,") return false;
    fld_index_write(folder);
    return true;
}

// rules_filed_page - the message a rule filed away as its body arrived:
// the folder list, saying what the rules did (the folders are linked
// there), instead of an error about a file that moved
int rules_filed_page()
{
    std::string done = rule_log_text();
    while (!done.empty() && (done.back() == '\n' || done.back() == '\r')) done.pop_back();
    info_msg_set(html_escape(lang_get("Your rules filed this message as it arrived: ") + done));
    user_info.fld = FLD_INBOX;
    cmd_handler list = handler_find("cmd_list");
    return list ? list(0) : 0;
}

// raw_answer - the stored message as plain text
void raw_answer()
{
    request_state.header_written = true;
    gputs("Content-type: text/plain\nX-Content-Type-Options: nosniff\nCache-Control: no-store\n\n");
    msgbuf_rewind();
    std::string line;
    while (msgbuf_getline(line)) {
        gputs(line);
        gputs("\n");
    }
}

// page_or - the page the request names, else the default
std::string page_or(const char* page)
{
    const std::string* p = form_find("page");
    return p && !p->empty() ? *p : page;
}

// compose_common - the token, the user record and the address variables
bool compose_common()
{
    user_token_get();
    if (!user_read()) return false;
    if (item_page_hooks.address_vars)
        item_page_hooks.address_vars();
    else
        unfilled("address_vars");
    return true;
}

// copy_folder_options - `rfldlist`, the folders a sent copy may go to
void copy_folder_options()
{
    if (item_page_hooks.folder_options)
        item_page_hooks.folder_options("rfldlist", user_info.rdst);
    else
        unfilled("folder_options");
}

// spell_files_remove - the spell check's files of a finished compose
void spell_files_remove()
{
    std::remove(user_file_path("spell.dat").c_str());
    std::remove(user_file_path("spell.msg").c_str());
}

// text_var - a decoded, escaped value
void text_var(const char* name, std::string_view value) { var_set(name, html_escape(hdr_decode(value))); }

}  // namespace

// item_request_number - the request's `item` as a number
long long item_request_number()
{
    long long n = -1;
    return decimal(form_get("item"), 0x7fffffffffffLL, n) ? n : -1;
}

// mail_page_setup - the folder the links of a page showing mail name (the
// frame gives every page of a session its security header lines)
void mail_page_setup() { var_set("fld", std::to_string(user_info.fld)); }

// f_item - the message page, one part, or the raw message
int f_item(int)
{
    long long part = 0;
    if (!form_get("part").empty() && !decimal(form_get("part"), PART_NUMBER_MAX, part)) {
        f_error("Invalid part number\n");
        return 0;
    }
    if (form_find("v_exec")) reading_state.v_exec = form_on("v_exec");
    if (!item_request_folder()) return 0;
    user_token_get();
    emsg_debug("f_item part = %d %d", (int)part, 0);
    if (part > 0) {
        if (load_item()) show_part((int)part);
        return 1;
    }
    if (!request_item() || !fld_index_read(user_info.fld)) return 0;
    int pos = fld_index_find_id(item_request_number());
    if (!fetch_rbody(pos, "pop read of remote msg failed\n")) return rules_filed_page();
    if (!load_item()) return 0;
    if (reading_state.raw) {
        raw_answer();
        return 1;
    }
    if (pos >= 0) neighbours(pos);
    item_add_flag(user_info.fld, std::to_string(item_request_number()), "read,");
    mail_page_setup();
    tpl_item_vars();
    return tpl_show(page_or("item"));
}

// cmd_setview - the view options from the form's checkboxes
int cmd_setview(int)
{
    if (!user_check()) return 0;
    user_changed_set();
    user_info.v_font = form_on("v_font");
    user_info.v_inline = form_on("v_inline");
    user_info.v_asis = form_on("v_asis");
    user_info.v_headers = form_on("v_headers");
    reading_state.v_exec = form_on("v_exec");
    // this very page shows the message in the new view
    text_view.font = user_info.v_font != 0;
    text_view.asis = user_info.v_asis != 0;
    user_write();
    return f_item(0);
}

int cmd_r_keyread(int)
{
    reading_state.key_save = false;
    return f_item(0);
}

int cmd_r_keysave(int)
{
    reading_state.key_save = true;
    return f_item(0);
}

int cmd_raw(int)
{
    reading_state.raw = true;
    return f_item(0);
}

// item_show_next - what follows a move or delete from the message page
int item_show_next(int n)
{
    if (const std::string* page = form_find("page")) {
        if (*page == "list") {
            cmd_handler list = handler_find("cmd_list");
            return list ? list(0) : 0;
        }
        return tpl_show(*page);
    }
    int pos = n - 1;
    if (pos < 0 || pos >= fld_index_count()) {
        cmd_handler list = handler_find("cmd_list");
        return list ? list(0) : 0;
    }
    if (!fetch_rbody(pos, "pop_read_rbody failed\n")) return rules_filed_page();
    std::string id = std::to_string(fld_index_rec_id(pos));
    form_put("item", id);
    query_put("item", id);
    if (!get_item(std::to_string(user_info.fld), id)) return 0;
    item_add_flag(user_info.fld, id, "read,");
    pos = fld_index_find_id(fld_index_rec_id(pos));
    if (pos >= 0) neighbours(pos);
    mail_page_setup();
    tpl_item_vars();
    return tpl_show("item");
}

// cmd_new - the compose page
int cmd_new(int)
{
    if (!compose_common()) return 0;
    copy_folder_options();
    if (item_page_hooks.pgpto) item_page_hooks.pgpto("");
    const std::string& to = form_get("to");
    if (!to.empty()) {
        text_var("h_from", to);
        if (auto bare = addr_extract(to.substr(0, TEXT_MAX))) var_set("a_from", html_escape(*bare));
    }
    user_info.composing = true;
    user_changed_set();
    user_write();
    mail_page_setup();
    int shown = tpl_show(page_or("send"));
    spell_files_remove();
    return shown;
}

// reply_common - the answered message loaded, flagged and its variables set
bool reply_common(const char* flag)
{
    if (!compose_common() || !load_item()) return false;
    item_add_flag(user_info.fld, std::to_string(item_request_number()), flag);
    mail_page_setup();
    tpl_item_vars();
    return true;
}

int cmd_reply(int)
{
    if (!reply_common("replied,")) return 0;
    var_set("h_cc", "");
    return cmd_new(0);
}

// cmd_replyall - the reply to the sender and every other recipient
int cmd_replyall(int)
{
    if (!reply_common("replied,")) return 0;
    if (!fld_index_read(user_info.fld)) return 0;
    int pos = fld_index_find_id(item_request_number());
    if (pos >= 0) {
        const fld_record& r = fld_index_rec(pos);
        std::string all = r[FLD_FROM];
        if (!r[FLD_TO].empty()) all += ", " + r[FLD_TO];
        if (!r[FLD_CC].empty()) all += ", " + r[FLD_CC];
        all.resize(std::min(all.size(), REPLYALL_TEXT_MAX));
        text_var("h_from", all);
        text_var("h_reply", all);
        std::string others = html_escape(addr_list_others(all));
        var_set("a_from", others);
        var_set("a_reply", others);
    }
    var_set("h_cc", "");
    return cmd_new(0);
}

// cmd_forward_edit - the forward page with the message to edit
int cmd_forward_edit(int)
{
    if (!compose_common() || !load_item()) return 0;
    item_add_flag(user_info.fld, std::to_string(item_request_number()), "forwarded,");
    user_info.v_inline = 0;
    mail_page_setup();
    tpl_item_vars();
    if (item_page_hooks.pgpto) item_page_hooks.pgpto("");
    copy_folder_options();
    var_set("h_from", "");
    var_set("fwdedit", "checked");
    var_set("fwdedit_headers", "checked");
    var_set("fwdedit_attachments", "checked");
    reading_state.forward_edit = true;
    return tpl_show(page_or("fwdedit"));
}

namespace {

// attach_again - the files attached before are not kept: the compose page
// says which ones must be attached again
void attach_again(const compose_saved& saved, bool after_spell)
{
    std::string names;
    for (const std::string& a : saved.attach)
        if (!a.empty()) names += (names.empty() ? "" : ", ") + a;
    if (names.empty()) return;
    const char* why = after_spell ? "You must re-enter attachment fields after doing spell check"
                                  : "The message was not sent: attach these files again";
    f_error("%s (%s)\n", lang_get(why), names.c_str());
}

}  // namespace

// compose_again - the compose page with what was typed on it (after the
// spell check, or after a send that failed)
int compose_again(const compose_saved& saved, bool after_spell)
{
    if (item_page_hooks.address_vars) item_page_hooks.address_vars();
    copy_folder_options();
    text_var("h_subject", saved.subject);
    text_var("h_from", saved.to);
    var_set("a_from", html_escape(addr_list_plain(saved.to)));
    var_set("h_cc", html_escape(saved.cc));
    var_set("h_bcc", html_escape(saved.bcc));
    var_set("prev_attach", html_escape(saved.attach[0]));
    for (int i = 2; i <= 4; ++i) var_set("prev_attach" + std::to_string(i), html_escape(saved.attach[i - 1]));
    var_set("reply", html_escape(saved.reply));
    if (item_page_hooks.pgpto) item_page_hooks.pgpto(saved.pgpto);
    attach_again(saved, after_spell);
    var_set("spell_back", "1");  // the compose page shows the text below
    msgbuf_free();
    reading_state.spell_body = saved.text;
    msgbuf_add(saved.text + "\r\n");
    reading_state.spell_text = true;
    mail_page_setup();
    return tpl_show(form_get("fwdedit").empty() ? "send" : "fwdedit");
}

// cmd_spell_done - back from the spell check to the compose page
int cmd_spell_done(int)
{
    compose_saved saved;
    if (!item_page_hooks.spell_load) {
        unfilled("spell_load");
        return 0;
    }
    if (!item_page_hooks.spell_load(saved)) return 0;
    int shown = compose_again(saved, true);
    spell_files_remove();
    return shown;
}

// cmd_show - the page the request names (remembered for after a login)
int cmd_show(int)
{
    reading_state.show_page = form_get("page");
    return reading_state.show_page.empty() ? 0 : tpl_show(reading_state.show_page);
}

// item_add_flag - a flag word at the end of an entry's flags
int item_add_flag(int folder, std::string_view item, std::string_view word)
{
    long long id = 0;
    if (!decimal(std::string(item), 0x7fffffffffffLL, id) || !fld_index_read(folder)) return 0;
    int pos = fld_index_find_id(id);
    if (pos < 0) return 0;
    std::string& flags = fld_index_rec(pos)[FLD_FLAGS];
    if (flag_has(flags, word)) return 1;
    if (flags.size() + word.size() > FLAGS_MAX) return 0;
    flags += word;
    return fld_index_write(folder);
}

// item_stub_repair - a stub shown as a message gets its "rbody," back
bool item_stub_repair()
{
    if (!fld_index_read(user_info.fld)) return false;
    int pos = fld_index_find_id(item_request_number());
    if (pos < 0) return false;
    std::string& flags = fld_index_rec(pos)[FLD_FLAGS];
    flag_add(flags, "rbody,");
    flag_remove(flags, "read,");
    return fld_index_write(user_info.fld) != 0;
}

namespace {

// addr_list - the bare addresses of a list, the user's own left out when
// `self` is given (letter case ignored)
std::string addr_list(std::string_view list, const std::optional<std::string>* self)
{
    std::string out, token;
    size_t cursor = 0;
    while (addr_tok(list, ", <>", cursor, token)) {
        auto bare = addr_extract(token);
        if (!bare) continue;
        if (self && *self && nocase_cmp(**self, *bare) == 0) continue;
        std::string add = out.empty() ? *bare : "," + *bare;
        if (out.size() + add.size() > ADDR_LIST_MAX) break;
        out += add;
    }
    return out;
}

}  // namespace

// addr_list_others - the addresses of a reply to all, without the user's
std::string addr_list_others(std::string_view list)
{
    std::optional<std::string> self = addr_extract(user_reply_addr());
    return addr_list(list, &self);
}

// addr_list_plain - the bare addresses of a list
std::string addr_list_plain(std::string_view list)
{
    if (list.find('@') == std::string_view::npos) return std::string(list);
    return addr_list(list, nullptr);
}

namespace {

// reply_addr_of - the reply address, the request's `reply` unless stored_only
std::string reply_addr_of(bool stored_only)
{
    auto fixed = [] {
        std::string local = user_from_name(user_info.user_id);
        user_info.dflt_reply =
            local.find('@') == std::string::npos ? local + "@" + mail_domain() : user_strip_host(user_info.user_id);
        return user_info.dflt_reply;
    };
    if (ini_bool(INI_REPLYTO_FIXED)) return fixed();
    std::string copy = form_get("reply").substr(0, REPLY_FIELD_MAX);
    auto cut_second_at = [](std::string& t, size_t from) {
        size_t at = t.find('@', from);
        if (at != std::string::npos) {
            size_t second = t.find('@', at + 1);
            if (second != std::string::npos) t.resize(second);
        }
    };
    if (!copy.empty() && !stored_only) {
        size_t q1 = copy.find('"'), q2 = q1 == std::string::npos ? q1 : copy.find('"', q1 + 1);
        cut_second_at(copy, q2 == std::string::npos ? 0 : q2);
        return copy;
    }
    std::string reply = user_info.dflt_reply.empty() ? fixed() : user_info.dflt_reply;
    cut_second_at(reply, 0);
    return reply;
}

}  // namespace

// user_reply_addr - the user's reply address, the request's `reply` first
std::string user_reply_addr() { return reply_addr_of(false); }

// user_stored_reply_addr - the user's own reply address, whatever the request
// says: what a child's record names its parent by
std::string user_stored_reply_addr() { return reply_addr_of(true); }

// temp_attach_name - the attachment file of this request, made once
const std::string& temp_attach_name()
{
    std::string& name = reading_state.temp_attach;
    if (!name.empty()) return name;
    std::string base = ini_get(INI_TEMP_AREA);
    if (!base.empty()) {
        base += "/teXXXXXX";
        path_slashes(base);
    } else {
        base = work_path("teXXXXXX");
    }
    std::string path = base + ".tmp";
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        emsg_debug("temp_attach_name: cannot create %s: %s", path.c_str(), std::strerror(errno));
        return name;
    }
    fchmod(fd, 0600);
    close(fd);
    name = path.substr(0, 510);
    return name;
}

int login_user_ok(std::string_view) { return 1; }

// reload_message - the message again for a second body in one page
bool reload_message()
{
    if (reading_state.spell_text) {
        msgbuf_free();
        msgbuf_add(reading_state.spell_body + "\r\n");
        return true;
    }
    if (!get_item(std::to_string(user_info.fld), std::to_string(item_request_number()))) return false;
    std::string line;
    while (msgbuf_getline(line) && !line.empty()) {
    }
    return true;
}

// loaded_message_source - the message buffer as the body display reads it
body_source loaded_message_source()
{
    return body_source{[](std::string& line) { return msgbuf_getline(line); }, msgbuf_text(),
                       [] { msgbuf_skip_base64(); }, [] { return msgbuf_tell(); },
                       [](size_t pos) { msgbuf_seek(pos); }, msgbuf_file_stat()};
}

// loaded_message_text - the whole text of the loaded message
std::string_view loaded_message_text() { return msgbuf_text(); }
