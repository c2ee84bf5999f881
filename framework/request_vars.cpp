// request_vars.cpp - the query and form stores and their lookups
//
// query_parse cuts the query text at '&' into name=value pieces; form_parse
// reads a url-encoded POST body the same way from the input stream (or
// hands a multipart body to form_multipart.cpp). Values are kept whole; the
// stores hold at most REQUEST_VARS_MAX entries each.
#include "framework/request_vars.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/lib/list.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_body.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"

namespace {

using store = std::vector<std::pair<std::string, std::string>>;
struct vars_record {
    store query_vars, form_vars;
};
vars_record vars;
const std::string empty_text;

// find_in - the first value of a name in a store
const std::string* find_in(const store& s, std::string_view name)
{
    for (const auto& [n, v] : s)
        if (n == name) return &v;
    return nullptr;
}

// put_in - replaces the first value of a name, else appends; false when full
bool put_in(store& s, std::string_view name, std::string_view value)
{
    for (auto& [n, v] : s)
        if (n == name) {
            v = value;
            return true;
        }
    if ((int)s.size() >= REQUEST_VARS_MAX) return false;
    s.emplace_back(name, value);
    return true;
}

// append_entry - a parsed entry into a store, with the "set_" rule (the
// value is moved in, never copied)
bool append_entry(store& s, std::string_view name, std::string&& value)
{
    if ((int)s.size() >= REQUEST_VARS_MAX) return false;
    if (name.starts_with("set_")) {
        name.remove_prefix(4);
        var_set_request(name, value);
    }
    s.emplace_back(std::string(name), std::move(value));
    return true;
}

// numbered - "<name><n>"
std::string numbered(std::string_view name, int n) { return std::string(name) + std::to_string(n); }

// shown_value - a value as a debug line may show it
std::string_view shown_value(std::string_view name, std::string_view value)
{
    return request_var_secret(name) ? std::string_view("*****") : value;
}

// docmd_set - the query without its "newframe=" and the character after it,
// escaped for the page it goes into
void docmd_set(const std::string& q)
{
    size_t at = q.find("newframe=");
    if (at == std::string::npos) return;
    std::string rest = at + 10 < q.size() ? q.substr(at + 10) : std::string();
    var_set("docmd", html_escape(q.substr(0, at) + rest));
}

// query_piece - one '&' piece of the query into the store
void query_piece(std::string piece)
{
    if (piece.starts_with("amp;")) piece.erase(0, 4);
    for (char& c : piece)
        if (c == '+') c = ' ';
    url_decode(piece);
    size_t eq = piece.find('=');
    std::string name = piece.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
    if (size_t q = name.find('?'); q != std::string::npos) name.erase(0, q + 1);
    append_entry(vars.query_vars, name, std::move(value));
}

// hex_value - a character taken as a hexadecimal digit, as browsers' "%xx"
int hex_value(unsigned char c) { return c <= '@' ? c - '0' : (c & ~0x20) - 55; }

// urlencoded_parser - the '&' pieces of a url-encoded body decoded as they
// stream in: '+' is a blank, "%xx" a byte (any two characters after the
// '%' count as digits; a '%' without two more in its piece stays), the
// name ends at the first '=' of the decoded piece, and of the value every
// CR is dropped except one right after a dropped CR. Nothing of a piece is
// held twice; a name or value over FORM_VALUE_MAX bytes refuses the body.
struct urlencoded_parser {
    std::string name, value;
    bool in_value = false, dropped = false;
    int pending = 0;   // '%' and digits seen of an escape not yet complete
    char digit = 0;
    bool refused = false;
    long body_left = 0;  // bytes of the body after the piece being fed

    void decoded(char c)
    {
        if (!in_value) {
            if (c == '=') {
                in_value = true;
                return;
            }
            span(std::string_view(&c, 1));
            return;
        }
        if (c == '\r' && !dropped) {
            dropped = true;
            return;
        }
        span(std::string_view(&c, 1));
    }
    // span - decoded bytes with no '=' or CR among them (refused before a
    // byte past the limit is held)
    void span(std::string_view t)
    {
        std::string& to = in_value ? value : name;
        if (to.size() + t.size() > FORM_VALUE_MAX) return refuse();
        form_value_room(to, t.size(), body_left);
        to += t;
        dropped = false;
    }
    // feed - a piece of the body up to and with the '&' that ends the
    // entry (amp set); the bytes taken
    size_t feed(std::string_view c, bool& amp)
    {
        size_t i = 0;
        while (i < c.size() && !refused) {
            if (pending == 0) {
                size_t j = i;
                while (j < c.size() && !special((unsigned char)c[j])) j++;
                if (j > i) {
                    span(c.substr(i, j - i));
                    i = j;
                    continue;
                }
            }
            char ch = c[i++];
            if (ch == '&') {
                amp = true;
                break;
            }
            raw(ch);
        }
        return i;
    }
    static bool special(unsigned char c) { return c == '%' || c == '+' || c == '&' || c == '=' || c == '\r'; }
    void raw(char c)
    {
        if (c == '+') c = ' ';
        if (pending == 0) {
            if (c == '%')
                pending = 1;
            else
                decoded(c);
        } else if (pending == 1) {
            digit = c;
            pending = 2;
        } else {
            pending = 0;
            decoded((char)(hex_value((unsigned char)digit) * 16 + hex_value((unsigned char)c)));
        }
    }
    void refuse()
    {
        if (refused) return;
        refused = true;
        std::string shown = (in_value ? name : name.substr(0, 40)).substr(0, 80);
        f_error(lang_get("Form value %s too large: more than %ld kbytes"), shown.c_str(),
                (long)(FORM_VALUE_MAX / 1024));
    }
    // piece_end - an incomplete escape kept as written; the entry stored
    void piece_end()
    {
        if (pending >= 1) decoded('%');
        if (pending == 2) decoded(digit);
        pending = 0;
        if (refused) return;
        if (log_word("form")) {
            std::string shown = name + (in_value ? "=" : "");
            shown += shown_value(name, value);
            emsg_debug("Form {%s}", shown.c_str());
        }
        append_entry(vars.form_vars, name, std::move(value));
        name.clear();
        value = std::string();
        in_value = dropped = false;
    }
};

// form_parse_urlencoded - name=value pairs separated by '&'; false when
// a value was refused
bool form_parse_urlencoded(body_reader& body)
{
    urlencoded_parser p;
    while (!body.ended()) {
        if ((int)vars.form_vars.size() >= REQUEST_VARS_MAX) {
            emsg_debug("Too many entries in form ignoring rest");
            return true;
        }
        std::string_view chunk;
        bool amp = false;
        while (!amp && body.piece(chunk)) {
            p.body_left = body.left();
            body.unread(chunk.size() - p.feed(chunk, amp));
            if (p.refused) return false;
        }
        p.piece_end();
    }
    return true;
}

}  // namespace

// url_decode - "%xx" escapes into bytes, in place
void url_decode(std::string& t)
{
    size_t out = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '%' && i + 2 < t.size()) {
            int hi = hex_value((unsigned char)t[i + 1]), lo = hex_value((unsigned char)t[i + 2]);
            t[out++] = (char)(hi * 16 + lo);
            i += 2;
        } else {
            t[out++] = t[i];
        }
    }
    t.resize(out);
}

// query_parse - the query store from QUERY_STRING or the "-query" text
int query_parse()
{
    std::string q = env_get("QUERY_STRING");
    if (q.empty()) q = request_state.query_text;
    if (q.empty()) return 1;
    if (q.size() > QUERY_MAX) return 0;
    docmd_set(q);
    size_t pos = 0;
    while (pos <= q.size() && (int)vars.query_vars.size() < REQUEST_VARS_MAX) {
        size_t amp = q.find('&', pos);
        if (amp == std::string::npos) amp = q.size();
        query_piece(q.substr(pos, amp - pos));
        pos = amp + 1;
    }
    return 1;
}

// form_parse - the form store from the POST body
int form_parse()
{
    long count = std::atol(env_get("CONTENT_LENGTH").c_str());
    std::string type = env_get("CONTENT_TYPE").substr(0, UPLOAD_TEXT_MAX);
    if (log_word("form")) emsg_debug("Form content (%s)\n", type.c_str());
    if (count > REQUEST_BODY_MAX) {
        // Refused before a byte of it is read or stored.
        f_error(lang_get("Request too large: %ld kbytes, at most %ld kbytes are accepted"), count / 1024,
                REQUEST_BODY_MAX / 1024);
        return 0;
    }
    body_reader body(request_state.input ? request_state.input : stdin, count);
    if (type.find("multipart/form-data") != std::string::npos) return form_parse_multipart(body, type);
    return form_parse_urlencoded(body);
}

// form_store - a multipart field into the form store
bool form_store(std::string_view name, std::string&& value)
{
    return append_entry(vars.form_vars, name, std::move(value));
}

// env_get - an environment variable, or ""
std::string env_get(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// query_get - the first query value of a name, or ""
const std::string& query_get(std::string_view name)
{
    const std::string* v = find_in(vars.query_vars, name);
    return v ? *v : empty_text;
}

// query_find - the first query value of a name, or nullptr
const std::string* query_find(std::string_view name) { return find_in(vars.query_vars, name); }

// query_put - replaces or appends a query value
void query_put(std::string_view name, std::string_view value) { put_in(vars.query_vars, name, value); }

// query_log - every query entry with a name and a value, as debug lines
void query_log()
{
    int pos = 0;
    for (const auto& [n, v] : vars.query_vars) {
        if (!n.empty() && !v.empty())
            emsg_debug("query_log: %d %s =  %s", pos, n.c_str(), std::string(shown_value(n, v)).c_str());
        pos++;
    }
}

// form_get - the form value of a name, else the query value, else ""
const std::string& form_get(std::string_view name)
{
    const std::string* v = form_find(name);
    return v ? *v : empty_text;
}

// form_find - the form value of a name, else the query value, else nullptr
const std::string* form_find(std::string_view name)
{
    const std::string* v = find_in(vars.form_vars, name);
    return v ? v : find_in(vars.query_vars, name);
}

// form_put - replaces or appends a form value
void form_put(std::string_view name, std::string_view value)
{
    if (!put_in(vars.form_vars, name, value)) emsg_debug("Too many entries in form_put ignoring rest");
}

// form_get_n - form_get of "<name><n>"
const std::string& form_get_n(std::string_view name, int n) { return form_get(numbered(name, n)); }

// form_get_n_only - "<name><n>" from the form store alone
const std::string& form_get_n_only(std::string_view name, int n)
{
    const std::string* v = form_find_only(numbered(name, n));
    return v ? *v : empty_text;
}

// form_find_only - a value of the form store alone
const std::string* form_find_only(std::string_view name) { return find_in(vars.form_vars, name); }

// form_find_n - form_find of "<name><n>"
const std::string* form_find_n(std::string_view name, int n) { return form_find(numbered(name, n)); }

// form_on - a check box is on ("on" or "ON" anywhere in the value)
bool form_on(std::string_view name)
{
    const std::string& v = form_get(name);
    return v.find("on") != std::string::npos || v.find("ON") != std::string::npos;
}

// form_on_n - "<name><n>" is on ("on" in lower case anywhere)
bool form_on_n(std::string_view name, int n) { return form_get_n(name, n).find("on") != std::string::npos; }

// form_pressed - a submit button NAME or image button NAME.x was sent
bool form_pressed(std::string_view name)
{
    if (!form_get(name).empty()) {
        emsg_debug("p=%s", std::string(name).c_str());
        return true;
    }
    std::string x = std::string(name) + ".x";
    if (!form_get(x).empty()) {
        emsg_debug("p=%s", x.c_str());
        return true;
    }
    return false;
}

// form_find_prefix - the first form name that begins with the prefix
const std::string* form_find_prefix(std::string_view prefix)
{
    for (const auto& [n, v] : vars.form_vars)
        if (n.starts_with(prefix)) return &n;
    return nullptr;
}

// form_count - the number of form entries
int form_count() { return (int)vars.form_vars.size(); }

// form_get_at - the entry at a position
const std::string* form_get_at(int pos, std::string& name, std::string& value)
{
    if (pos < 0 || pos >= form_count()) return nullptr;
    name = vars.form_vars[(size_t)pos].first;
    value = vars.form_vars[(size_t)pos].second;
    return &name;
}

// form_get_lines - the value's non-empty lines, the last one first
int form_get_lines(std::string_view name, std::forward_list<std::string>& head)
{
    const std::string* v = form_find(name);
    if (!v) return 0;
    size_t pos = 0;
    while (pos < v->size()) {
        size_t end = v->find_first_of("\r\n", pos);
        if (end == std::string::npos) end = v->size();
        if (end > pos) head.push_front(v->substr(pos, end - pos));
        pos = end + 1;
    }
    return 1;
}

// form_get_list - the lines of the last form value (else the query value)
void form_get_list(std::string_view name, LIST* list)
{
    const std::string* v = find_in(vars.query_vars, name);
    for (const auto& [n, value] : vars.form_vars)
        if (n == name) v = &value;
    list_free(list);
    if (!v) return;
    size_t pos = 0;
    while (pos < v->size()) {
        size_t end = v->find_first_of("\r\n", pos);
        if (end == std::string::npos) end = v->size();
        if (end > pos) list_add(list, strndup(v->data() + pos, end - pos));
        pos = end + 1;
    }
}

// uvars_from - entries named with `user_prefix` become template variables
// (escaped, as every request value that enters a page)
static int uvars_from(const store& s)
{
    const std::string& prefix = ini_get(INI_USER_PREFIX);
    int n = 0;
    for (const auto& [name, v] : s)
        if (name.starts_with(prefix)) {
            var_set(name, html_escape(v));
            n++;
        }
    return n;
}

// uvars_from_form / uvars_from_query - user variables of one store
int uvars_from_form() { return uvars_from(vars.form_vars); }
int uvars_from_query() { return uvars_from(vars.query_vars); }

// uvars_clear - empties the user variables named in `clear_uvars`
int uvars_clear()
{
    const std::string* list = form_find("clear_uvars");
    if (!list) return 0;
    const std::string& prefix = ini_get(INI_USER_PREFIX);
    int n = 0;
    size_t pos = 0;
    while (pos < list->size()) {
        size_t end = list->find_first_of(", ", pos);
        if (end == std::string::npos) end = list->size();
        std::string name = list->substr(pos, end - pos);
        if (!name.empty() && name.starts_with(prefix)) {
            var_set(name, "");
            n++;
        }
        pos = end + 1;
    }
    return n;
}

// mime_param_value - a MIME parameter value at the start of a text
std::string mime_param_value(std::string_view text)
{
    std::string_view v;
    if (!text.empty() && text[0] == '"') {
        size_t close = text.find('"', 1);
        v = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else {
        v = text.substr(0, text.find_first_of(" ;,"));
    }
    v = v.substr(0, v.find('\n'));
    return std::string(v.substr(0, UPLOAD_TEXT_MAX));
}

// request_var_secret - passwords, tokens and signatures stay out of the log
bool request_var_secret(std::string_view name)
{
    std::string l(name);
    for (char& c : l) c = (char)std::tolower((unsigned char)c);
    for (const char* w : {"pass", "tok", "pwd", "secret", "sig", "tcode"})
        if (l.find(w) != std::string::npos) return true;
    return false;
}

// request_vars_reset - both stores and the upload slots emptied
void request_vars_reset()
{
    vars = vars_record{};
    uploads_reset();
}
