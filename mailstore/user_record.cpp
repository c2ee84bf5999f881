// user_record.cpp - the user record `user_info`, its lines and its lists
//
// user.dat holds one "key value" line per value, in the fixed order of the
// key table below, between a "has_checksum -1" line and a "checksum N" line
// that counts every line of the file. The one table drives both the reader
// (a line applies by its key, in any order) and the writer (lines come out
// in table order, each under its row's condition). No value can add a line
// or shift a field: CR, LF and (in tab-separated lines) TAB become blanks,
// and the signature and address are escaped.
// The reading and writing of the file itself are in user_read.cpp and
// user_write.cpp.
#include "mailstore/user_record.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/mailstore.h"

UserInfo user_info;

namespace {

using StrM = std::string UserInfo::*;
using IntM = int UserInfo::*;
using LongM = long long UserInfo::*;
using FlagM = bool UserInfo::*;

// Fields a rule or pophost line is split into at most.
constexpr int SPLIT_FIELDS_MAX = 85;
// Longest bare address.
constexpr size_t BARE_ADDRESS_MAX = 999;

// record_out - the file text being built, lines counted
struct record_out {
    std::string text;
    int count = 0;
    // line - a key and a value that is safe as it stands
    void line(std::string_view key, std::string_view value)
    {
        start(key);
        text.append(value);
        end();
    }
    // value_line - a key and a value of any content, cleaned on the way
    void value_line(std::string_view key, std::string_view value)
    {
        start(key);
        clean(value);
        end();
    }
    void start(std::string_view key) { text.append(key).append(1, ' '); }
    void end()
    {
        text += '\n';
        count++;
    }
    // clean - a value appended with CR, LF and TAB as blanks
    record_out& clean(std::string_view v)
    {
        size_t from = text.size();
        text.append(v);
        for (size_t i = from; i < text.size(); i++)
            if (text[i] == '\r' || text[i] == '\n' || text[i] == '\t') text[i] = ' ';
        return *this;
    }
    record_out& raw(std::string_view v)
    {
        text.append(v);
        return *this;
    }
    record_out& tab()
    {
        text += '\t';
        return *this;
    }
};

enum class when { always, set, nonzero, positive };
enum row_flag { PLAIN = 0, ESCAPED = 1, PUBLISH = 2 };

// One key of user.dat: a text or number member, or code of its own.
struct key_row {
    const char* key;
    when w = when::always;
    StrM s = nullptr;
    IntM i = nullptr;
    LongM l = nullptr;
    size_t limit = 0;      // longest text kept on reading; 0 = whole
    int flags = PLAIN;
    FlagM seen = nullptr;  // set when a line gave the value
    void (*read)(std::string_view value) = nullptr;
    void (*write)(record_out& out) = nullptr;
};

key_row text_row(const char* k, when w, StrM m, size_t limit = 0, int flags = PLAIN)
{
    key_row r{k, w};
    r.s = m;
    r.limit = limit;
    r.flags = flags;
    return r;
}

key_row int_row(const char* k, when w, IntM m, int flags = PLAIN)
{
    key_row r{k, w};
    r.i = m;
    r.flags = flags;
    return r;
}

key_row long_row(const char* k, when w, LongM m, FlagM seen = nullptr)
{
    key_row r{k, w};
    r.l = m;
    r.seen = seen;
    return r;
}

key_row own_row(const char* k, void (*rd)(std::string_view), void (*wr)(record_out&))
{
    key_row r{k};
    r.read = rd;
    r.write = wr;
    return r;
}

// text_number - the decimal number a value starts with (blanks and a '+'
// before it allowed), 0 when there is none or it does not fit
long long text_number(std::string_view v)
{
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) i++;
    if (i < v.size() && v[i] == '+') i++;
    long long n = 0;
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), n);
    return r.ec == std::errc() ? n : 0;
}

int text_int(std::string_view v)
{
    long long n = text_number(v);
    return n > INT_MAX || n < INT_MIN ? 0 : (int)n;
}

// leading_number - the number a structured value starts with
std::optional<long long> leading_number(std::string_view v)
{
    size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) i++;
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return std::nullopt;
    return text_number(v);
}

// tab_fields - a value split at tabs
std::vector<std::string_view> tab_fields(std::string_view v)
{
    std::vector<std::string_view> parts;
    split_fields(v, parts, "\t", SPLIT_FIELDS_MAX);
    return parts;
}

const std::string& prefix_of_user_vars()
{
    static const std::string dflt = "u_";
    const std::string& p = ini_get(INI_USER_PREFIX);
    return p.empty() ? dflt : p;
}

// --- rows with code of their own ---------------------------------------

void read_has_checksum(std::string_view v) { user_info.has_checksum = text_int(v); }
void write_has_checksum(record_out& o)
{
    if (!ini_bool(INI_NO_CHECKSUM)) o.line("has_checksum", "-1");
}
void read_checksum(std::string_view v) { user_info.checksum_read = text_int(v); }
void write_checksum(record_out& o)
{
    if (!ini_bool(INI_NO_CHECKSUM)) o.line("checksum", std::to_string(o.count + 1));
}

void read_from(std::string_view v)
{
    for (std::string& slot : user_info.recent)
        if (slot.empty()) {
            slot = std::string(v);
            return;
        }
}
void write_from(record_out& o)
{
    for (const std::string& a : user_info.recent)
        if (!a.empty()) o.value_line("from", a);
}

void read_folder(std::string_view v) { Add_folder(v); }
void write_folder(record_out& o)
{
    for (int n = 0; n < FOLDERS_MAX; n++) {
        if (user_info.folders[n].empty()) continue;
        o.start("folder");
        o.raw(std::to_string(n)).raw(" ").clean(user_info.folders[n]).end();
    }
}

void list_read(text_list& l, std::string_view v) { l.emplace_back(v); }
void list_write(record_out& o, const char* key, const text_list& l)
{
    for (const std::string& a : l) o.value_line(key, a);
}
void read_af(std::string_view v) { list_read(user_info.accept_from, v); }
void read_rf(std::string_view v) { list_read(user_info.reject_from, v); }
void read_ch(std::string_view v) { list_read(user_info.children, v); }
void write_af(record_out& o) { list_write(o, "af:", user_info.accept_from); }
void write_rf(record_out& o) { list_write(o, "rf:", user_info.reject_from); }
void write_ch(record_out& o)
{
    if (user_info.parent.empty()) list_write(o, "ch:", user_info.children);
}

template <int N>
void read_uvar(std::string_view v)
{
    user_info.uvar[N] = std::string(v);
}
template <int N>
void write_uvar(record_out& o)
{
    static const char* const keys[] = {"uvar1", "uvar2", "uvar3", "uvar4"};
    if (!user_info.uvar[N].empty()) o.value_line(keys[N], user_info.uvar[N]);
}

// read_dflt_reply - "$(user)" at the start stands for the login name
void read_dflt_reply(std::string_view v)
{
    std::string r(v);
    if (r.rfind("$(user)", 0) == 0) r = user_strip_host(user_info.user_id) + r.substr(7);
    user_info.dflt_reply = r.substr(0, REPLY_TEXT_MAX);
}
// write_dflt_reply - "$(pophost)" is stored as the host it stands for
void write_dflt_reply(record_out& o)
{
    std::string host = user_info.login_host;
    if (host.empty()) host = user_info.pophosts[0].host.value_or("");
    std::string r = user_info.dflt_reply;
    for (size_t p; (p = r.find("$(pophost)")) != std::string::npos;) r.replace(p, 10, host);
    o.value_line("dflt_reply", r);
}

void read_domain(std::string_view v)
{
    user_info.domain = std::string(v);
    domain_override_set(v);
}
void write_domain(record_out& o)
{
    if (!user_info.domain.empty()) o.value_line("domain", user_info.domain);
}

void read_v_asis(std::string_view v) { user_info.v_asis = ini_bool(INI_SAVE_V_ASIS) ? text_int(v) : 0; }
void write_v_asis(record_out& o) { o.line("v_asis", std::to_string(user_info.v_asis)); }

void read_csig(std::string_view v)
{
    std::string code(v);
    user_info.csig = tcode_check(code);
}
void write_csig(record_out& o)
{
    if (user_info.csig) o.line("c:", tcode_make(user_info.csig));
}

void read_tcode(std::string_view v) { user_info.tcode = user_info.tcode_prev = text_number(v); }
void write_tcode(record_out& o) { o.line("tcode", std::to_string(user_info.tcode)); }

void read_sw(std::string_view) { user_info.was_composing = true; }
void write_sw(record_out& o)
{
    if (user_info.composing) o.line("sw", "1");
}

void read_remote_addr(std::string_view v) { user_info.remote_addr = std::string(v.substr(0, REPLY_TEXT_MAX)); }
// write_remote_addr - the client of this request, or the one kept
void write_remote_addr(record_out& o)
{
    const std::string& now = request_state.client_addr;
    o.value_line("remote_addr", now.empty() ? user_info.remote_addr : now);
}

std::string pophost_port(int n)
{
    const std::string& own = user_info.pophosts[n].port;
    if (n > 0 && !own.empty()) return own;
    return ini_str(INI_PORT);
}

bool pophost_written(int n)
{
    const PophostEntry& e = user_info.pophosts[n];
    return e.host.has_value() && !e.user.empty();
}

void read_pophost(std::string_view v) { user_pophost_parse(v); }
void write_pophost(record_out& o)
{
    for (int n = 0; n < POPHOSTS_MAX; n++) {
        if (!pophost_written(n)) continue;
        const PophostEntry& e = user_info.pophosts[n];
        std::string pass = e.pass ? pass_scramble(user_info.user_id, *e.pass, PASS_SEED) : "";
        o.start("pophost");
        o.raw(std::to_string(n)).raw(" ").clean(*e.host).tab().clean(e.user).tab().raw(pass).tab();
        o.raw(std::to_string(e.del)).tab().clean(e.reply).tab().clean(pophost_port(n)).end();
    }
}

void read_pop_cur(std::string_view v)
{
    int n = text_int(v);
    user_info.pop_cur = n >= 0 && n < POPHOSTS_MAX ? n : 0;
}
void write_pop_cur(record_out& o)
{
    int n = user_info.pop_cur;
    bool ok = n >= 0 && n < POPHOSTS_MAX && pophost_written(n);
    o.line("pop_cur", std::to_string(ok ? n : 0));
}

void read_rule(std::string_view v) { user_rule_parse(v); }
// write_rule - the rules in table order, numbered again from 0
void write_rule(record_out& o)
{
    std::string none = lang_get("(No Rule)");
    int n = 0;
    for (const UserRule& r : user_info.rules) {
        if (r.field.empty() || r.field == none) continue;
        o.start("rule");
        o.raw(std::to_string(n++)).raw(" ").clean(r.field).tab().clean(r.text).tab().clean(r.action);
        o.tab().clean(r.folder).tab().clean(r.forward).tab().raw(std::to_string(r.case_flag)).tab().end();
    }
}

// user_var_name_ok - a name that reads back as the same key
bool user_var_name_ok(std::string_view name)
{
    if (name.rfind(prefix_of_user_vars(), 0) != 0) return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return (unsigned char)c <= ' '; });
}

// write_user_vars - the user variables that hold a value now
void write_user_vars(record_out& o)
{
    for (const auto& nv : user_info.user_vars) {
        const std::string& v = var_get(nv.first);
        if (!v.empty() && user_var_name_ok(nv.first)) o.value_line(nv.first, v);
    }
}

const std::vector<key_row>& key_table()
{
    using U = UserInfo;
    static const std::vector<key_row> t = {
        own_row("has_checksum", read_has_checksum, write_has_checksum),
        text_row("identity", when::set, &U::owner_id),
        own_row("from", read_from, write_from),
        own_row("folder", read_folder, write_folder),
        text_row("sig", when::always, &U::sig, SIG_MAX, ESCAPED),
        text_row("uaddress", when::set, &U::uaddress, 0, ESCAPED),
        text_row("usex", when::set, &U::usex, 0, PUBLISH),
        text_row("child_edit", when::set, &U::child_edit),
        text_row("parent", when::set, &U::parent),
        own_row("af:", read_af, write_af),
        own_row("rf:", read_rf, write_rf),
        own_row("ch:", read_ch, write_ch),
        text_row("nm_sound", when::always, &U::nm_sound, NM_SOUND_MAX, PUBLISH),
        text_row("ni", when::set, &U::ni),
        text_row("pi", when::set, &U::pi),
        own_row("uvar1", read_uvar<0>, write_uvar<0>),
        own_row("uvar2", read_uvar<1>, write_uvar<1>),
        own_row("uvar3", read_uvar<2>, write_uvar<2>),
        own_row("uvar4", read_uvar<3>, write_uvar<3>),
        long_row("gutokc", when::nonzero, &U::gutokc),
        text_row("dflt_key", when::always, &U::dflt_key, DFLT_KEY_MAX),
        own_row("dflt_reply", read_dflt_reply, write_dflt_reply),
        own_row("domain", read_domain, write_domain),
        text_row("real_name", when::always, &U::real_name, REPLY_TEXT_MAX),
        int_row("popall", when::nonzero, &U::popall),
        int_row("v_font", when::always, &U::v_font),
        int_row("v_myfrom", when::always, &U::v_myfrom),
        int_row("uage", when::always, &U::uage, PUBLISH),
        int_row("umax_attach", when::always, &U::umax_attach),
        int_row("refresh", when::always, &U::refresh),
        int_row("nnew_sl", when::nonzero, &U::nnew_sl),
        int_row("frames", when::always, &U::frames),
        int_row("autoadd", when::always, &U::autoadd),
        int_row("autoadda", when::always, &U::autoadda),
        text_row("abo", when::set, &U::abo),
        text_row("add_book", when::set, &U::add_book),
        int_row("page_size", when::positive, &U::page_size),
        int_row("wml_page_size", when::positive, &U::wml_page_size),
        int_row("v_headers", when::always, &U::v_headers),
        int_row("v_inline", when::always, &U::v_inline),
        own_row("v_asis", read_v_asis, write_v_asis),
        long_row("fetch_last", when::always, &U::fetch_last),
        int_row("rejected", when::nonzero, &U::rejected),
        long_row("last_login", when::always, &U::last_login),
        long_row("ll", when::always, &U::ll),
        own_row("c:", read_csig, write_csig),
        text_row("sort_on", when::set, &U::sort_on),
        long_row("log_time", when::always, &U::log_time),
        int_row("fld", when::always, &U::fld),
        int_row("dfld", when::nonzero, &U::dfld),
        int_row("rdst", when::always, &U::rdst),
        long_row("diskuse", when::always, &U::diskuse),
        int_row("msgs", when::always, &U::msgs),
        int_row("tpl_set", when::always, &U::tpl_set),
        long_row("disk_quota", when::always, &U::disk_quota, &U::quota_set),
        long_row("max_download_kbytes", when::always, &U::max_download_kbytes, &U::dkbytes_set),
        long_row("max_download_msgs", when::always, &U::max_download_msgs, &U::dmsgs_set),
        long_row("nextid", when::always, &U::nextid),
        int_row("copyself", when::always, &U::copyself),
        int_row("send_autocc", when::always, &U::send_autocc),
        int_row("rmove", when::always, &U::rmove),
        int_row("nosortpick", when::nonzero, &U::nosortpick),
        int_row("nosortaddr", when::nonzero, &U::nosortaddr),
        int_row("wysiwyg", when::nonzero, &U::wysiwyg),
        int_row("addsig", when::always, &U::addsig),
        own_row("tcode", read_tcode, write_tcode),
        long_row("form_code", when::nonzero, &U::form_code),
        int_row("sends", when::always, &U::sends),
        int_row("send_day", when::always, &U::send_day),
        long_row("body_limit", when::nonzero, &U::body_limit),
        own_row("sw", read_sw, write_sw),
        own_row("remote_addr", read_remote_addr, write_remote_addr),
        text_row("addr_books", when::set, &U::addr_books),
        text_row("gaddr_books", when::set, &U::gaddr_books),
        own_row("pophost", read_pophost, write_pophost),
        own_row("pop_cur", read_pop_cur, write_pop_cur),
        own_row("rule", read_rule, write_rule),
        own_row("", nullptr, write_user_vars),
        own_row("checksum", read_checksum, write_checksum),
    };
    return t;
}

// row_write - one row's line under its condition
void row_write(const key_row& r, record_out& out)
{
    if (r.write) {
        r.write(out);
    } else if (r.s) {
        const std::string& v = user_info.*r.s;
        if (r.w == when::set && v.empty()) return;
        if (r.flags & ESCAPED) out.line(r.key, user_escape(v));
        else out.value_line(r.key, v);
    } else {
        long long v = r.i ? user_info.*r.i : user_info.*r.l;
        if ((r.w == when::nonzero && v == 0) || (r.w == when::positive && v <= 0)) return;
        out.line(r.key, std::to_string(v));
    }
}

// row_read - one row's value from its line
void row_read(const key_row& r, std::string_view v)
{
    if (r.read) {
        r.read(v);
        return;
    }
    if (r.s) {
        std::string t = r.flags & ESCAPED ? user_unescape(v) : std::string(v);
        if (r.limit && t.size() > r.limit) t.resize(r.limit);
        user_info.*r.s = t;
        if (r.flags & PUBLISH) var_set(r.key, t);
        return;
    }
    if (r.i) user_info.*r.i = text_int(v);
    if (r.l) user_info.*r.l = text_number(v);
    if (r.seen) user_info.*r.seen = true;
    if (r.i && (r.flags & PUBLISH)) var_set(r.key, std::to_string(user_info.*r.i));
}

// user_var_read - a line whose key names a user variable
void user_var_read(std::string_view key, std::string_view value)
{
    if (key.empty() || key.rfind(prefix_of_user_vars(), 0) != 0) return;
    var_set(key, value);
    if (key == "u_eight_bit") user_info.eight_bit = text_int(value);
    user_var_note(key);
}

// bare_address - the address part of an address text, none without '@'
std::optional<std::string> bare_address(std::string_view t)
{
    size_t a = t.find_first_not_of(' ');
    t = a == std::string_view::npos ? std::string_view() : t.substr(a);
    if (t.find('@') == std::string_view::npos) return std::nullopt;
    std::string r;
    size_t lt = t.rfind('<'), open = t.find('('), close = t.find(')');
    if (lt != std::string_view::npos) {
        std::string_view in = t.substr(lt + 1);
        r = std::string(in.substr(0, in.find('>')));
    } else if (open != std::string_view::npos && close != std::string_view::npos) {
        r = std::string(t.substr(0, open)) + std::string(t.substr(close + 1));
        if (!r.empty() && r.back() == ' ') r.pop_back();
        if (r.empty()) r = std::string(t);
    } else {
        r = std::string(t);
    }
    return r.substr(0, BARE_ADDRESS_MAX);
}

}  // namespace

// user_line_apply - one line of user.dat or default.dat applied to the record
void user_line_apply(std::string_view key, std::string_view value)
{
    static const std::unordered_map<std::string_view, const key_row*> by_key = [] {
        std::unordered_map<std::string_view, const key_row*> m;
        for (const key_row& r : key_table())
            if (r.key[0]) m.emplace(r.key, &r);
        return m;
    }();
    auto it = by_key.find(key);
    if (it != by_key.end()) row_read(*it->second, value);
    else user_var_read(key, value);
}

// user_var_note - a user variable the writer stores with its value then
void user_var_note(std::string_view name)
{
    if (name.empty() || name.rfind(prefix_of_user_vars(), 0) != 0) return;
    for (const auto& nv : user_info.user_vars)
        if (nv.first == name) return;
    user_info.user_vars.emplace_back(std::string(name), std::string());
}

// user_record_text - the whole file text of the record, lines counted
std::string user_record_text(int* lines)
{
    record_out out;
    for (const key_row& r : key_table()) row_write(r, out);
    if (lines) *lines = out.count;
    return out.text;
}

// user_record_reset - an empty record, as at the start of a request
void user_record_reset() { user_info = UserInfo{}; }

// Add_folder - names folder N from a "N name" text
int Add_folder(std::string_view text)
{
    size_t blank = text.find(' ');
    std::optional<long long> n = leading_number(text);
    if (blank == std::string_view::npos || !n) return 0;
    if (*n < 0 || *n >= FOLDERS_MAX) {
        emsg_debug("Add_folder: Only allowed inbox,outbox,newmail\n");
        return 0;
    }
    int num = (int)*n;
    user_info.folders[num] = line_value_clean(text.substr(blank + 1));
    emsg_debug("add_folder %d %s\n", num, user_info.folders[num].c_str());
    if (user_info.folder_count <= num) user_info.folder_count = num + 1;
    return 1;
}

// user_rule_parse - rule N from a "N field TAB text TAB ..." value
int user_rule_parse(std::string_view value)
{
    size_t blank = value.find(' ');
    std::string_view rest = blank == std::string_view::npos ? "" : value.substr(blank + 1);
    std::vector<std::string_view> f = tab_fields(rest);
    long long n = leading_number(value).value_or(-1);
    if (f.size() <= 5) {
        emsg(lang_get("E18: Error in rule entry %d tokens\n"), (int)f.size());
    } else if (n < 0 || n >= RULES_MAX) {
        emsg(lang_get("E30: Error in rule entry %s\n"), std::string(rest).c_str());
    } else {
        if ((long long)user_info.rules.size() <= n) user_info.rules.resize((size_t)n + 1);
        UserRule& r = user_info.rules[n];
        r.field = f[0];
        r.text = f[1];
        r.action = f[2];
        r.folder = f[3];
        r.forward = f[4];
        r.case_flag = text_int(f[5]);
    }
    return 1;
}

// user_pophost_parse - pophost entry N from a "N host TAB user TAB ..." value
int user_pophost_parse(std::string_view value)
{
    size_t blank = value.find(' ');
    std::optional<long long> num = leading_number(value);
    if (blank == std::string_view::npos || !num || *num < 0 || *num >= POPHOSTS_MAX) return 0;
    int n = (int)*num;
    PophostEntry& e = user_info.pophosts[n];
    int del = e.del;
    e = PophostEntry{};
    e.del = del;
    std::vector<std::string_view> f = tab_fields(value.substr(blank + 1));
    e.host = std::string(f.empty() ? "" : f[0]);
    if (f.size() <= 3) {
        // the old form carries no flag: it reads as 0, whatever the default
        e.del = 0;
        emsg_debug("Change in pophost %d data tokens\n", (int)f.size());
        return 1;
    }
    e.user = f[1];
    if (!f[2].empty()) e.pass = pass_unscramble(user_info.user_id, f[2], PASS_SEED);
    e.del = text_int(f[3]);
    e.reply = f.size() > 4 ? f[4] : "";
    e.port = f.size() > 5 ? std::string(f[5]) : ini_str(INI_PORT);
    return 1;
}

// fld_find_by_name - the number of the folder of that name, -1 when none
int fld_find_by_name(std::string_view name)
{
    int count = std::min(user_info.folder_count, FOLDERS_MAX);
    for (int n = 0; n < count; n++)
        if (!user_info.folders[n].empty() && user_info.folders[n] == name) return n;
    for (int n = 0; n < count; n++)
        if (!user_info.folders[n].empty() && text_eq_nocase(user_info.folders[n], name)) return n;
    return -1;
}

// user_escape - a text made into one line: "\n" for LF, "\\" for "\"
std::string user_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// user_unescape - the text of an escaped line back
std::string user_unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) break;
        if (text[i] == 'n') out += '\n';
        else if (text[i] == '\\') out += '\\';
    }
    return out;
}

// text_crlf - a text with every line feed preceded by a carriage return
std::string text_crlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// line_value_clean - a value that can neither end its line nor split a field
std::string line_value_clean(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return out;
}

// addr_list_add_unique - an address at the front of a list, once per address
int addr_list_add_unique(text_list& list, std::string_view addr)
{
    std::optional<std::string> bare = bare_address(addr);
    if (!bare) return 0;
    for (const std::string& e : list) {
        std::optional<std::string> other = bare_address(e);
        if (other && *other == *bare) return 0;
    }
    list.insert(list.begin(), std::string(addr));
    return 1;
}

// text_list_push - a text at the front of a list
void text_list_push(text_list& list, std::string_view text) { list.insert(list.begin(), std::string(text)); }

// text_list_remove - the first entry equal to the text taken out
int text_list_remove(text_list& list, std::string_view text)
{
    auto it = std::find(list.begin(), list.end(), text);
    if (it == list.end()) return 0;
    list.erase(it);
    return 1;
}

// user_read - the record for the frame's own reads (no creation, no login)
int user_read() { return user_read(0, 0); }

// user_frames - the user's frames option
bool user_frames() { return user_info.frames != 0; }

// user_frames_set - the user's frames option for this request and after
void user_frames_set(bool on) { user_info.frames = on ? 1 : 0; }

// user_tpl_set - the user's template set number
int user_tpl_set() { return user_info.tpl_set; }

// user_uvar_set - user text n (1 to 4) of the record
void user_uvar_set(int n, std::string_view value)
{
    if (n >= 1 && n <= 4) user_info.uvar[n - 1] = std::string(value);
}

// user_address_set - the user's address text of the record
void user_address_set(std::string_view value) { user_info.uaddress = std::string(value); }

// user_changed_set - the record must be written at the end of the request
void user_changed_set() { user_info.changed++; }

// pophost_table_init - six empty pophost entries with the default delete flag
void pophost_table_init(bool delete_default)
{
    for (PophostEntry& e : user_info.pophosts) {
        e = PophostEntry{};
        e.del = delete_default ? 1 : 0;
    }
}

// user_tpl_set_change - the user's template set from now on
void user_tpl_set_change(int set) { user_info.tpl_set = set; }

// user_page_facts_get - what every template page shows of the user
void user_page_facts_get(user_page_facts& f)
{
    const UserInfo& u = user_info;
    f = user_page_facts{};
    f.known = !u.user_id.empty();
    f.logged_out = u.pages_logged_out;
    if (!f.known) return;
    f.user_dir = user_dir_path(u.user_id);
    f.user = user_from_name(u.user_id);
    f.fuser = user_strip_host(u.user_id);
    f.sort_on = u.sort_on;
    f.real_name = u.real_name;
    f.nm_sound = u.nm_sound;
    f.usex = u.usex;
    f.uaddress = u.uaddress;
    f.parent = u.parent;
    for (int i = 0; i < 4; i++) f.uvar[i] = u.uvar[i];
    for (int i = 0; i < POPHOSTS_MAX; i++) {
        f.pop_host[i] = u.pophosts[i].host.value_or("");
        f.pop_user[i] = u.pophosts[i].user;
    }
    f.pop_cur = u.pop_cur;
    f.fld = u.fld;
    f.page_size = u.page_size;
    f.wml_page_size = u.wml_page_size;
    f.uage = u.uage;
    f.rejected = u.rejected;
    f.diskuse = (long)u.diskuse;
    f.disk_quota = (long)u.disk_quota;
    f.max_download_kbytes = (long)u.max_download_kbytes;
    f.max_download_msgs = (long)u.max_download_msgs;
    f.v_myfrom = u.v_myfrom;
    f.copyself = u.copyself;
    f.addsig = u.addsig;
    f.rmove = u.rmove;
    f.send_autocc = u.send_autocc;
    f.autoadd = u.autoadd;
    f.autoadda = u.autoadda;
    f.nosortpick = u.nosortpick;
    f.nosortaddr = u.nosortaddr;
    f.popall = u.popall;
    f.wysiwyg = u.wysiwyg;
    f.remembered = u.csig != 0;
}
