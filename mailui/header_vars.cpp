// header_vars.cpp - the item page's header variables
//
// tpl_item_vars reads the header lines of the message in the message buffer
// once into `msg_headers`, takes the item's flags from the folder index and
// publishes everything the item, reply and forward pages show: addresses,
// subject, dates, view options, button links and the attachment list. Every
// value from the message is decoded where the page shows text and always
// HTML-escaped; links are built from the parsed item number, never from the
// request's text.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailui/header_vars.h"

MsgHeaders msg_headers;
item_vars_hook_table item_vars_hooks;

namespace {

const char* checked(bool on) { return on ? "checked" : ""; }

// header_row - a header name the walk recognises, the value it fills, and
// whether its lines may declare a boundary
struct header_row {
    std::string_view name;
    std::string MsgHeaders::*value;
    bool boundary;
};
// In the order they are tried: the first name a line begins with takes it.
const header_row header_rows[] = {
    {"subject:", &MsgHeaders::subject, false},
    {"date:", &MsgHeaders::date, false},
    {"from:", &MsgHeaders::from, false},
    {"resent-from:", &MsgHeaders::resent_from, false},
    {"sender:", &MsgHeaders::sender, false},
    {"reply-to:", &MsgHeaders::reply_to, false},
    {"to:", &MsgHeaders::to, false},
    {"bcc:", &MsgHeaders::bcc, false},
    {"cc:", &MsgHeaders::cc, false},
    {"references:", &MsgHeaders::references, false},
    {"mime-version:", &MsgHeaders::mime_version, true},
    {"x-html:", &MsgHeaders::x_html, false},
    {"x-priority:", &MsgHeaders::priority, false},
    {"priority:", &MsgHeaders::priority, false},
    {"content-type:", &MsgHeaders::content_type, true},
    {"content-transfer-encoding:", &MsgHeaders::content_transfer_encoding, true},
    {"hbflags:", &MsgHeaders::hbflags, false},
};
// Characters of a line that the name compare needs.
constexpr size_t HEADER_NAME_SPAN = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// header_row_of - the row whose name the line begins with, ignoring case
const header_row* header_row_of(std::string_view line)
{
    std::string start(line.substr(0, HEADER_NAME_SPAN));
    lower_text(start);
    for (const header_row& r : header_rows)
        if (std::string_view(start).starts_with(r.name)) return &r;
    return nullptr;
}

// header_value - the text after the name; one blank after it is skipped
std::string header_value(std::string_view line, size_t name_len)
{
    std::string_view v = line.substr(name_len);
    if (!v.empty() && is_blank(v[0])) v.remove_prefix(1);
    return std::string(v.substr(0, MSG_HEADER_MAX));
}

// charset_of - the charset parameter of a content type, as the page's
// Content-type line takes it; false when the type names none
bool charset_of(const std::string& type, std::string& charset)
{
    size_t at = type.find("; charset");
    if (at == std::string::npos) return false;
    size_t i = at + 9;
    while (i < type.size() && (type[i] == '=' || type[i] == ' ' || type[i] == '"')) i++;
    charset = type.substr(i, MSG_CHARSET_MAX);
    // A parameter that follows ("utf-8; format=flowed") is no part of it.
    if (!charset.empty() && charset[0] != '"')
        charset.resize(std::min(charset.size(), charset.find_first_of(" \";", 1)));
    else
        charset.clear();
    return true;
}

// text_var - a header text, decoded when the page shows it as text, escaped
void text_var(const char* name, std::string_view value, bool decode = true)
{
    var_set(name, html_escape(decode ? hdr_decode(value) : std::string(value)));
}

// subject_reply - the subject with "Re: " in front unless it has one
std::string subject_reply(const std::string& subject)
{
    if (subject.empty() || nocase_ncmp(subject, "re:", 3) == 0) return subject;
    return ("Re: " + subject).substr(0, ITEM_LINK_MAX);
}

// address_vars - the sender and recipient variables
void address_vars()
{
    const MsgHeaders& h = msg_headers;
    text_var("h_from", h.from);
    text_var("h_resent_from", h.resent_from);
    var_set("h_from_trim", html_escape(addr_display_name(hdr_decode(h.from))));
    text_var("h_sender", h.sender);
    text_var("h_xfrom", h.from);
    std::string bare;
    if (item_vars_hooks.addr_extract && item_vars_hooks.addr_extract(h.from, bare))
        var_set("a_from", html_escape(bare));
    text_var("h_to", h.to);
    text_var("h_cc", h.cc);
    if (item_vars_hooks.addr_list_plain)
        var_set("a_cc", html_escape(item_vars_hooks.addr_list_plain(h.cc)));
    text_var("h_bcc", h.bcc);
    text_var("h_reply", h.reply_to);
    if (item_vars_hooks.addr_extract && item_vars_hooks.addr_extract(h.reply_to, bare))
        var_set("a_reply", html_escape(bare));
    text_var("h_references", h.references, false);
}

// item_link - one button link of the item page
void item_link(const char* name, const char* cmd, const std::string& item)
{
    std::string link = request_state.cgi_url + "?cmd=" + cmd + "&amp;item=" + item + "&amp;utoken=" +
                       url_escape(user_token()) + "&amp;fld=" + std::to_string(user_info.fld);
    var_set(name, link.substr(0, ITEM_LINK_MAX));
}

// link_vars - the reply, forward and reject buttons; the child buttons only
// for a message a child account sent on
void link_vars(long item_number)
{
    std::string item = std::to_string(item_number);
    item_link("b_reply", "reply", item);
    item_link("b_replyall", "replyall", item);
    item_link("b_forward", "forward", item);
    item_link("b_forward_edit", "forward_edit", item);
    item_link("b_reject", "reject", item);
    const std::string& hb = msg_headers.hbflags;
    if (!hb.empty() && std::strtol(hb.c_str(), nullptr, 10) % 2 != 0) {
        item_link("b_child_accept", "child_accept", item);
        item_link("b_child_reject", "child_reject", item);
    }
}

// item_attachment_vars - the attachment links and names of the message
void item_attachment_vars()
{
    if (!item_vars_hooks.part_list) {
        emsg_debug("item hook missing: no part list, the attachments are not listed");
        return;
    }
    std::string names;
    var_set("attachments", item_vars_hooks.part_list(names));
    var_set("attachment_names", html_escape(names));
}

}  // namespace

// msg_headers_read - the header lines of a message into msg_headers
int msg_headers_read(const header_line_fn& next_line)
{
    msg_headers = MsgHeaders{};
    std::string line;
    std::string* last = nullptr;  // the value a folded line continues
    while (next_line(line) && !line.empty()) {
        if (is_blank(line[0])) {
            if (!last) continue;  // the fold of a header nobody reads
            if (last->size() < MSG_HEADER_MAX) last->append(line.substr(0, MSG_HEADER_MAX - last->size()));
            mime_boundary_add(line);
            continue;
        }
        const header_row* r = header_row_of(line);
        if (!r) {
            last = nullptr;
            mime_boundary_add(line);
            continue;
        }
        last = &(msg_headers.*(r->value));
        *last = header_value(line, r->name.size());
        if (r->boundary) mime_boundary_add(line);
    }
    MsgHeaders& h = msg_headers;
    lower_text(h.content_transfer_encoding);
    h.content_type_copy = h.content_type;
    if (charset_of(h.content_type, h.charset)) var_set("charset", html_escape(h.charset));
    return 1;
}

// item_flag_vars - the flag variables an index record gives a page
void item_flag_vars(const item_flag_fields& f)
{
    auto has = [&](std::string_view word) { return f.flags.find(word) != std::string_view::npos ? "1" : "0"; };
    var_set("h_isread", has("read,"));
    var_set("h_isunseen", has("unseen,"));
    var_set("h_isremote", f.remote == "1" ? "1" : "0");
    var_set("h_popuser", html_escape(f.popuser));
    var_set("h_isreplied", has("replied,"));
    var_set("h_isattached", has("file,"));
}

// item_header_vars - the variables of the item page's table, in its order
void item_header_vars(long item_number)
{
    const MsgHeaders& h = msg_headers;
    var_set("v_font", checked(user_info.v_font));
    var_set("v_headers", checked(user_info.v_headers));
    var_set("v_inline", checked(user_info.v_inline));
    var_set("v_asis", checked(user_info.v_asis));
    var_set("h_pri", mime_priority_text(h.priority));
    address_vars();
    text_var("h_subject_raw", h.subject);
    text_var("h_subject", subject_reply(h.subject));
    var_set("h_date", html_escape(h.date));
    var_set("h_date_time", html_escape(date_time12(h.date)));
    var_set("h_date_t24", html_escape(date_time24(h.date)));
    var_set("h_date_day", html_escape(date_day(h.date)));
    var_set("h_content-type", html_escape(h.content_type));
    link_vars(item_number);
}

// tpl_item_vars - the item page's variables from the loaded message
int tpl_item_vars()
{
    const std::string& item = form_get("item");
    long item_number = std::strtol(item.c_str(), nullptr, 10);
    if (const std::string* f = form_find("fld")) {
        char* end = nullptr;
        long n = std::strtol(f->c_str(), &end, 10);
        if (!f->empty() && *end == '\0' && fld_folder_ok((int)n)) user_info.fld = (int)n;
    }
    var_set("item", html_escape(item));
    int pos = fld_index_find_id(item_number), count = fld_index_count();
    var_set("item_id", std::to_string(pos < 0 ? count + 1 : count - pos));
    var_set("nitems", std::to_string(count));
    if (pos >= 0) {
        const fld_record& r = fld_index_rec(pos);
        item_flag_vars({r[FLD_FLAGS], r[FLD_REMOTE], r[FLD_POPUSER]});
    }
    msg_headers_read(msgbuf_getline);
    item_header_vars(item_number);
    http_header();
    if (!user_info.v_inline || request_state.wml_mode) item_attachment_vars();
    return 1;
}

void header_vars_reset()
{
    mime_boundary_clear();
    msg_headers = MsgHeaders{};
    item_vars_hooks = item_vars_hook_table{};
}
