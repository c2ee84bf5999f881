// list_page.cpp - the message list page and its rows
//
// list_page sets the paging variables of a folder, keeps the index in the
// user's sort order and shows the page; the list block then writes one row
// per message of the page, newest position first. A row's values come from
// the index record only (no message file is opened): every text from a
// message is decoded where it is shown as text and HTML-escaped, and every
// link carries the record's item number as a number.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/framework.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/match_list.h"
#include "mailui/header_vars.h"
#include "mailui/list_page.h"

namespace {

// list_state - what the list page decided for the block of the same page
struct list_state_rec {
    int page_size = -1;  // the request's page size, -1 when it gave none
};
list_state_rec list_state;

// request_number - a request variable read as a whole decimal number
bool request_number(std::string_view name, long& n)
{
    const std::string* v = form_find(name);
    if (!v || v->empty()) return false;
    char* end = nullptr;
    long x = std::strtol(v->c_str(), &end, 10);
    if (*end != '\0') return false;
    n = x;
    return true;
}


// list_page_size - the page size of this request (0 lists every message)
int list_page_size()
{
    return list_state.page_size >= 0 ? list_state.page_size : page_size_of_user(request_state.wml_mode);
}

// take_request_sizes - `page_size` and `wml_page_size` of the request into
// the record (not marked changed); a negative or unreadable size is refused
void take_request_sizes()
{
    long n;
    if (request_number("page_size", n) && n >= 0 && n <= FLD_CAPACITY) {
        user_info.page_size = (int)n;
        list_state.page_size = (int)n;
    }
    if (request_number("wml_page_size", n) && n >= 0 && n <= FLD_CAPACITY) {
        user_info.wml_page_size = (int)n;
        list_state.page_size = (int)n;
    }
}

// request_upto - the request's newest position of the page, kept inside
// the folder (a position past the newest starts at the newest)
long request_upto(long count, long upto)
{
    long n;
    if (!request_number("upto", n)) return upto;
    if (n >= count || n < 0) return count - 1;
    return n;
}

// pages_of - a quotient rounded up (paging counts)
long pages_of(long n, long size) { return n / size + (n % size != 0 ? 1 : 0); }

std::string token_text() { return url_escape(user_token()); }

// list_link - the link to another page of the same folder
std::string list_link(long upto)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld", upto);
    std::string link = request_state.cgi_url + "?cmd=list&amp;upto=" + buf + "&amp;utoken=" + token_text() +
                       "&amp;fld=" + std::to_string(user_info.fld);
    return link.substr(0, LIST_LINK_MAX);
}

void set_num(const char* name, long n) { var_set(name, std::to_string(n)); }

// paging_vars - pages, page_num and the links to the newer and older pages
// (always set, empty when there is no such page)
void paging_vars(long count, long upto, long size)
{
    set_num("pages", size != 0 ? pages_of(count, size) : 1);
    set_num("page_num", size != 0 ? pages_of(count - upto, size) : 1);
    bool prev = size != 0 && upto + size < count;
    bool next = size != 0 && upto - size >= 0;
    var_set("b_list_prev", prev ? list_link(upto + size) : "");
    var_set("b_list_next", next ? list_link(upto - size) : "");
}

// keep_sorted - the index in the user's sort order; written back unless the
// request is read-only
void keep_sorted()
{
    const std::string& column = user_info.sort_on;
    if (fld_index_is_sorted(fld_index, column)) return;
    fld_index_sort(fld_index, column);
    if (!user_info.read_only) fld_index_write(fld_index_folder);
}


}  // namespace

// page_size_of_user - the record's page size for HTML pages or WML decks
int page_size_of_user(bool wml)
{
    if (wml) return user_info.wml_page_size > 0 ? user_info.wml_page_size : LIST_WML_PAGE_SIZE_DEFAULT;
    return user_info.page_size > 0 ? user_info.page_size : LIST_PAGE_SIZE_DEFAULT;
}

// list_page - the list page of a folder
int list_page(int folder)
{
    if (folder != 0 && !fld_index_read(folder)) return 0;
    long count = fld_index_count();
    take_request_sizes();
    long size = list_page_size();
    long upto = request_upto(count, count - 1);
    paging_vars(count, upto, size);
    keep_sorted();
    set_num("nitems", count);
    set_num("nnew", fetch_state.nnew);
    set_num("nnew_sl", user_info.nnew_sl);
    set_num("nrej", fetch_state.nrej);
    set_num("upto", upto);
    set_num("tunread", fld_index_unread());
    // the trash's own delete is for good: its page asks first
    if (user_info.trash_num >= 0 && user_info.fld == user_info.trash_num) var_set("in_trash", "1");
    tpl_show(fld_cmd_state.stub ? "stub" : "list");
    return 1;
}

namespace {

// row_context - what every row of one block shares: the parts of its
// links, the budget test, and which costly variable groups the block text
// refers to at all (a group it never names is not worked out per row)
struct row_context {
    std::string cgi, token, fld;
    bool budget = false;
    bool dates = true, trims = true, names = true;
    explicit row_context(std::string_view text)
        : cgi(request_state.cgi_url), token(token_text()), fld(std::to_string(user_info.fld))
    {
        budget = ini_bool(INI_LIMIT_LIST) && user_info.body_limit != 0;
        dates = text.find("%%h_date") != std::string_view::npos;
        trims = text.find("%%h_subject_") != std::string_view::npos;
        names = text.find("_trim") != std::string_view::npos;
    }
    std::string link(std::string_view cmd, std::string_view first, std::string_view second) const
    {
        std::string l = cgi + "?cmd=" + std::string(cmd) + "&amp;" + std::string(first) + "&amp;" +
                        std::string(second) + "&amp;fld=" + fld;
        return l.substr(0, LIST_LINK_MAX);
    }
};

// row_links - the links and the item number of a row
void row_links(const row_context& c, long long id)
{
    std::string item = "item=" + std::to_string(id), token = "utoken=" + c.token;
    var_set("b_item", c.link("item", token, item));
    var_set("item", item.substr(5));
    var_set("b_reply", c.link("reply", item, token));
    var_set("b_forward", c.link("forward", token, item));
    var_set("b_forward_edit", c.link("forward_edit", token, item));
}

// pophost_number - the user's pophost entry a message came from, -1 if none
// (the last of several that match)
int pophost_number(const std::string& host, const std::string& user)
{
    int found = -1;
    for (int i = 0; i < POPHOSTS_MAX; i++) {
        const PophostEntry& e = user_info.pophosts[i];
        if (!e.host || e.host->empty()) break;
        if (*e.host == host && e.user == user) found = i;
    }
    return found;
}

// source_vars - the flags and where the message came from
void source_vars(const fld_record& r)
{
    const std::string& flags = r[FLD_FLAGS];
    item_flag_vars({flags, r[FLD_REMOTE], r[FLD_POPUSER]});
    int popn = pophost_number(r[FLD_POPHOST], r[FLD_POPUSER]);
    var_set("h_popn", popn < 0 ? "" : std::to_string(popn));
    bool at = r[FLD_POPUSER].find('@') != std::string::npos;
    var_set("h_pophost", at ? "" : html_escape(r[FLD_POPHOST]));
    var_set("h_isforwarded", flag_has(flags, "forwarded,") ? "1" : "0");
}

// size_vars - lines, bytes and kilobytes
void size_vars(const fld_record& r)
{
    var_set("h_lines", html_escape(r[FLD_LINES]));
    var_set("h_bytes", html_escape(r[FLD_BYTES]));
    char kb[32];
    std::snprintf(kb, sizeof kb, "%0.0f", std::atof(r[FLD_BYTES].c_str()) / 1024);
    var_set("h_kbytes", kb);
}

// date_vars - the date and its short forms
void date_vars(const row_context& c, const std::string& date)
{
    var_set("h_date", html_escape(date));
    if (!c.dates) return;
    var_set("h_date_trim", html_escape(date_trim(date)));
    var_set("h_date_day", html_escape(date_day(date)));
    var_set("h_date_time", html_escape(date_time12(date)));
    var_set("h_date_t24", html_escape(date_time24(date)));
}

// name_vars - the display names of sender and recipient
void name_vars(const row_context& c, const std::string& from, const std::string& to)
{
    if (!c.names) return;
    std::string name = addr_display_name(from);
    var_set("h_from_trim", html_escape(name));
    std::string short_name = name.substr(0, name.find('@')).substr(0, 510);
    var_set("h_from_trim2", html_escape(short_name));
    var_set("h_to_trim", html_escape(addr_display_name(to)));
}

// subject_vars - the subject and its cut forms
void subject_vars(const row_context& c, const std::string& stored)
{
    std::string subject = hdr_decode(text_is_blank(stored) ? lang_get("(no subject)") : stored);
    var_set("h_subject", html_escape(subject));
    if (!c.trims) return;
    var_set("h_subject_40", html_escape(subject_trim(subject, 40)));
    var_set("h_subject_60", html_escape(subject_trim(subject, 60)));
    var_set("h_subject_30", html_escape(subject_trim(subject, 30)));
}

// row_vars - the variables of one list row, in the order of the row table
void row_vars(const row_context& c, int pos, int row, long count)
{
    const fld_record& r = fld_index_rec(pos);
    row_links(c, fld_index_rec_id(pos));
    source_vars(r);
    std::string from = hdr_decode(r[FLD_FROM]), to = hdr_decode(r[FLD_TO]);
    var_set("h_from", html_escape(from));
    var_set("h_to", html_escape(to));
    var_set("h_pri", mime_priority_text(r[FLD_PRIORITY]));
    var_set("h_uidl", html_escape(r[FLD_ID]));
    var_set("h_status", html_escape(r[FLD_STATUS]));
    size_vars(r);
    var_set("h_cc", html_escape(r[FLD_CC]));
    date_vars(c, r[FLD_DATE]);
    name_vars(c, from, to);
    subject_vars(c, r[FLD_SUBJECT]);
    set_num("list_i", row);
    set_num("list_m", count - pos);
}

// match_vars - the `match` lines applied to one record
void match_vars(const fld_record& r)
{
    for (const match_entry& m : match_list)
        for (int f = 0; f < FLD_FIELDS; f++) {
            // An empty field is an empty text: the variable is set for
            // every row, never left with the row before's value.
            if (nocase_ncmp(m.field, fld_names[f], m.field.size()) != 0) continue;
            bool holds = r[f].find(m.text) != std::string::npos;
            var_set(m.var, holds != m.negate ? m.value : "");
        }
}

// over_budget - the page's byte budget would be spent by another row
bool over_budget(const row_context& c)
{
    if (!c.budget) return false;
    long sent = page_bytes_written();
    if (log_word("body_limit"))
        emsg_debug("+ body_limit=%lld gsent=%ld", user_info.body_limit, sent);
    return sent + 40 >= user_info.body_limit;
}

}  // namespace

// tpl_list_block - one row of the captured text per message of the page
void tpl_list_block(const std::string& text)
{
    std::string_view block = std::string_view(text).substr(0, BLOCK_TEXT_MAX);
    long count = fld_index_count();
    long size = list_page_size();
    long upto = count - 1, lower = -1;
    if (ini_bool(INI_USE_PAGE_SIZE)) {
        upto = request_upto(count, upto);
        if (size != 0) lower = upto - size;
    }
    row_context c(block);
    std::string out;
    int row = 0;
    for (long pos = upto; pos > lower && pos >= 0; pos--) {
        if (over_budget(c)) break;
        match_vars(fld_index_rec((int)pos));
        row_vars(c, (int)pos, ++row, count);
        out.clear();
        tpl_subst_append(block, out);
        out += '\n';
        gputs(out);
    }
}

// text_is_blank - none, or nothing but blanks, tabs, LF and CR
bool text_is_blank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

bool text_is_blank(const char* text) { return !text || text_is_blank(std::string_view(text)); }

void list_page_reset()
{
    list_state = list_state_rec{};
    list_hooks = list_hook_table{};
}
