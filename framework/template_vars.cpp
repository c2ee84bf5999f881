// template_vars.cpp - the template variable table and variable references
//
// The table keeps at most TPL_VARS_MAX names in the order they were first
// set, with a hash index beside it, so that var_get and the references of
// a long list page cost the same however full the table is. Values are
// private copies; var_get hands out the stored text, valid until that
// variable is set again (the table never moves its entries).
//
// Values that a request sets (its "set_" variables) are kept apart from the
// system's: they are held as sent and escaped for the page's mode whenever
// a page starts, a value the system set is never replaced by one, names of
// command links ("b_") are refused, and they may take only part of the
// table, so the system's own names always find room.
//
// tpl_subst_vars replaces "%%name%%", "%%name%%esc%%", "%%name%%left%%N%%"
// and "%%name%%left+%%N%%" and goes on after each inserted value, so a
// value holding "%%" is written as it stands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/lib/list.h"
#include "framework/output.h"
#include "framework/template_internal.h"
#include "framework/text_html.h"

namespace {

// Slots of the hash index: a power of two at least twice the names held,
// so that probes stay short.
constexpr int INDEX_SLOT_BITS = 10;
constexpr size_t INDEX_SLOTS = size_t(1) << INDEX_SLOT_BITS;
static_assert(INDEX_SLOTS >= 2 * TPL_VARS_MAX && (INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0);

struct var_entry {
    std::string name, value;
    uint64_t hash;
    bool from_request = false;  // set by a "set_" variable, not by the system
    std::string raw;            // such a value as the request sent it
};

// var_table - the names in the order of first setting, and an open
// addressing index of their positions (names are never removed singly)
struct var_table {
    std::vector<var_entry> vars;
    int slots[INDEX_SLOTS];
    int request_names = 0;  // names that a request set first
    var_table()
    {
        vars.reserve(TPL_VARS_MAX);
        clear();
    }
    void clear()
    {
        vars.clear();
        request_names = 0;
        for (int& s : slots) s = -1;
    }
};

var_table tpl_vars;
const std::string empty_text;

// name_hash - a hash of a name, taken eight bytes at a time (names are
// looked up for every reference of every row of a list page)
uint64_t name_hash(std::string_view name)
{
    uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, name.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (i < name.size()) {
        uint64_t w = 0;
        std::memcpy(&w, name.data() + i, name.size() - i);
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    return h ^ (h >> 29);
}

// var_slot - the index slot of a name: its own, or the empty one where it
// would go
size_t var_slot(std::string_view name, uint64_t hash)
{
    // The top bits of a Fibonacci multiple spread every bit of the hash.
    size_t i = (size_t)((hash * 0x9E3779B97F4A7C15ull) >> (64 - INDEX_SLOT_BITS));
    for (int at; (at = tpl_vars.slots[i]) >= 0; i = (i + 1) & (INDEX_SLOTS - 1)) {
        const var_entry& e = tpl_vars.vars[at];
        if (e.hash == hash && e.name == name) break;
    }
    return i;
}

// var_find - position of a name in the table, -1 when not set
int var_find(std::string_view name) { return tpl_vars.slots[var_slot(name, name_hash(name))]; }


// var_append - a new name into the table; false when there is no room
bool var_append(std::string_view name, std::string_view value, uint64_t hash, size_t slot)
{
    if (name.empty()) {
        emsg("Attempt to set NULL variable \n");
        return false;
    }
    if ((int)tpl_vars.vars.size() >= TPL_VARS_MAX) {
        // The value may be anything (a password field, a whole message):
        // it never goes into the page or the log.
        emsg("Too many var_sets %d %s=***** \n", TPL_VARS_MAX, std::string(name).c_str());
        return false;
    }
    tpl_vars.vars.push_back({std::string(name), std::string(value), hash, false, {}});
    tpl_vars.slots[slot] = (int)tpl_vars.vars.size() - 1;
    return true;
}

}  // namespace

// var_set - replace the value of a name, or append a new name
void var_set(std::string_view name, std::string_view value)
{
    uint64_t hash = name_hash(name);
    size_t slot = var_slot(name, hash);
    if (int at = tpl_vars.slots[slot]; at >= 0) {
        var_entry& e = tpl_vars.vars[at];
        e.value.assign(value);
        if (e.from_request) e.from_request = false, e.raw.clear();
        return;
    }
    var_append(name, value, hash, slot);
}

// var_set_request - a request's "set_" variable: escaped for the page,
// never in place of a value the system set, never a command link
void var_set_request(std::string_view name, std::string_view value)
{
    if (name.starts_with("b_")) {
        emsg_debug("Request may not set variable %s", std::string(name).c_str());
        return;
    }
    uint64_t hash = name_hash(name);
    size_t slot = var_slot(name, hash);
    if (int at = tpl_vars.slots[slot]; at >= 0) {
        var_entry& e = tpl_vars.vars[at];
        if (!e.from_request) return;
        e.raw.assign(value);
        e.value = html_escape(value);
        return;
    }
    if (tpl_vars.request_names >= TPL_REQUEST_VARS_MAX) {
        emsg("Too many var_sets %d %s=***** \n", TPL_REQUEST_VARS_MAX, std::string(name).c_str());
        return;
    }
    if (!var_append(name, html_escape(value), hash, slot)) return;
    var_entry& e = tpl_vars.vars.back();
    e.from_request = true;
    e.raw.assign(value);
    tpl_vars.request_names++;
}

// var_request_escape - the request's values escaped again for the page's
// mode (the output mode is known only after the query was read)
void var_request_escape()
{
    for (var_entry& e : tpl_vars.vars)
        if (e.from_request) e.value = html_escape(e.raw);
}

// var_system_default - a value for a name the system has not set (a
// request's value is dropped), so that no request value stands in for it
void var_system_default(std::string_view name, std::string_view value)
{
    int at = var_find(name);
    if (at < 0 || tpl_vars.vars[at].from_request) var_set(name, value);
}


// var_set - the form for callers that may have no value at all
void var_set(std::string_view name, const char* value)
{
    if (value) var_set(name, std::string_view(value));
}

// var_get_system - the value the system set, "" for none or a request's
const std::string& var_get_system(std::string_view name)
{
    int at = var_find(name);
    return at < 0 || tpl_vars.vars[at].from_request ? empty_text : tpl_vars.vars[at].value;
}

// var_get - the stored value, or "" when the name is not set
const std::string& var_get(std::string_view name)
{
    int at = var_find(name);
    return at < 0 ? empty_text : tpl_vars.vars[at].value;
}

// var_set_list - a variable holding the text items of a LIST, one a line,
// HTML-escaped
void var_set_list(std::string_view name, LIST* list)
{
    if (!list) {
        emsg("Attempt to use NULL link list \n");
        return;
    }
    if (var_find(name) < 0 && (int)tpl_vars.vars.size() >= TPL_VARS_MAX) {
        emsg("Too many var_sets %d %s\n", TPL_VARS_MAX, std::string(name).c_str());
        return;
    }
    // The items are user entries (addresses, names): escaped like every
    // other value from a user that enters a page.
    std::string text;
    list_rewind(list);
    while (const char* item = static_cast<const char*>(list_next(list))) {
        text += html_escape(item);
        text += '\n';
    }
    var_set(name, text);
}

int tpl_vars_count() { return (int)tpl_vars.vars.size(); }

void tpl_vars_reset() { tpl_vars.clear(); }

// text_splice - replace a span of a text by a value
void text_splice(std::string& text, size_t pos, size_t len, std::string_view value)
{
    if (pos > text.size()) return;
    text.replace(pos, len, value);
}

namespace {

// utf8_valid - the text is well-formed UTF-8 (so a cut may respect it)
bool utf8_valid(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0 || s.size() - i <= (size_t)more) return false;
        for (int k = 1; k <= more; k++)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// cut_point - n, moved back to a character start in UTF-8 text
size_t cut_point(std::string_view value, size_t n)
{
    if (n >= value.size() || ((unsigned char)value[n] & 0xC0) != 0x80 || !utf8_valid(value))
        return n;
    while (n > 0 && ((unsigned char)value[n] & 0xC0) == 0x80) n--;
    return n;
}

// left_text - the first n characters; with `mark`, a cut shows "..."
std::string left_text(std::string_view value, long n, bool mark)
{
    if (n < 0) n = 0;
    size_t len = (size_t)n;
    if (!mark) return std::string(value.substr(0, cut_point(value, len)));
    if (value.size() < len) return std::string(value);
    if (len <= 3) return std::string(value.substr(0, cut_point(value, len)));
    return std::string(value.substr(0, cut_point(value, len - 3))) + "...";
}

// parse_count - the N of a left form: digits up to the next "%%"; false
// when the count is too long or not closed (the scan then stops)
bool parse_count(std::string_view text, size_t from, long& n, size_t& end)
{
    size_t close = text.find("%%", from);
    if (close == std::string_view::npos || close - from > TPL_COUNT_DIGITS_MAX) return false;
    std::string digits(text.substr(from, close - from));
    n = std::strtol(digits.c_str(), nullptr, 10);
    end = close + 2;
    return true;
}

// reference_value - the replacement of the reference whose name ends at
// `after` (just past the name's closing "%%"); sets `end` past the whole
// reference; false when the scan must stop
bool reference_value(std::string_view text, std::string_view name, size_t after, std::string& out,
                     size_t& end, bool system_only)
{
    const std::string& value = system_only ? var_get_system(name) : var_get(name);
    std::string_view rest = text.substr(after);
    long n = 0;
    if (rest.starts_with("esc%%")) {
        out += url_escape(value);
        end = after + 5;
    } else if (rest.starts_with("left%%")) {
        if (!parse_count(text, after + 6, n, end)) return false;
        out += left_text(value, n, false);
    } else if (rest.starts_with("left+%%")) {
        if (!parse_count(text, after + 7, n, end)) return false;
        out += left_text(value, n, true);
    } else {
        out += value;
        end = after;
    }
    return true;
}

// subst_into - the references of a text replaced, added to `out`; with
// `system_only` a value a request set reads as empty
void subst_into(std::string_view text, std::string& out, bool system_only)
{
    size_t done = 0;  // text before this is already in out
    size_t scan = 0, open;
    while ((open = text.find("%%", scan)) != std::string_view::npos) {
        size_t name_at = open + 2;
        size_t close = text.find("%%", name_at);
        if (close == std::string_view::npos) break;
        if (close - name_at >= TPL_VAR_NAME_MAX) {
            emsg_debug("variable name too long");
            scan = name_at;
            continue;
        }
        std::string_view name = text.substr(name_at, close - name_at);
        out.append(text.substr(done, open - done));
        size_t value_at = out.size(), end = 0;
        if (!reference_value(text, name, close + 2, out, end, system_only)) {
            out.resize(value_at);
            done = open;
            break;
        }
        done = scan = end;
    }
    out.append(text.substr(done));
}

// subst_in_place - the references of a text replaced in place
std::string& subst_in_place(std::string& text, bool system_only)
{
    if (text.find("%%") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 64);
    subst_into(text, out, system_only);
    text.swap(out);
    return text;
}

}  // namespace

// tpl_subst_append - a text with its references replaced, added to `out`
void tpl_subst_append(std::string_view text, std::string& out) { subst_into(text, out, false); }

// tpl_subst_vars - replace the variable references of a text in place
std::string& tpl_subst_vars(std::string& text) { return subst_in_place(text, false); }

// tpl_subst_system_vars - the same with only the values the system set: a
// request's "set_" value reads as empty (text that reaches a program)
std::string& tpl_subst_system_vars(std::string& text) { return subst_in_place(text, true); }
