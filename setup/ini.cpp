// ini.cpp - the settings-list library
//
// See ini.h. The pair list holds private copies (malloc'd, freed by
// list_free). Lookups walk the list two items at a time, so a value that
// equals some name is never taken for a name.
#include "setup/ini.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "framework/bounded_text.h"
#include "setup/wfile.h"

namespace {

// Longest report format and finished report text.
constexpr size_t INI_FORMAT_MAX = 511;
constexpr size_t INI_REPORT_MAX = 1023;
// What stands in a report for a secret value.
constexpr const char* MASK = "xxxxx";

// check - a usable context: null gives false, an uninitialised one ends the run
bool check(const ini_context* c)
{
    if (!c) return false;
    if (c->magic != INI_MAGIC) {
        perror("Error Using ini before Init\n");
        exit(1);
    }
    return true;
}

// report - "INI: " and the formatted text to one callback
int report(list_report_fn cb, const char* fmt, va_list ap)
{
    if (!cb) return 1;
    std::string format = std::string("INI: ") + std::string(fmt).substr(0, INI_FORMAT_MAX);
    char text[INI_REPORT_MAX + 1];
    vsnprintf(text, sizeof text, format.c_str(), ap);
    cb("%s", text);
    return 1;
}

// entry - the defaults row of a name, or null
const ini_default_entry* entry(const ini_context* c, const char* name)
{
    if (!c->defaults) return nullptr;
    for (const ini_default_entry* e = c->defaults; e->name; e++)
        if (strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// row_name - the name of a row of the defaults table, or null
const char* row_name(const ini_context* c, int row)
{
    if (!c->defaults || row < 0) return nullptr;
    for (int i = 0; i <= row; i++)
        if (!c->defaults[i].name) return nullptr;
    return c->defaults[row].name;
}

// find - the name node of the first pair of a name at or after a node
list_node* find(list_node* from, const char* name)
{
    for (list_node* n = from; n && n->next; n = n->next->next)
        if (strcmp(static_cast<const char*>(n->item), name) == 0) return n;
    return nullptr;
}

// unlink_node - take one node out of the pair list, freeing its text
void unlink_node(ini_context* c, list_node* n)
{
    c->pairs.cursor = n;
    free(list_remove_current(&c->pairs));
}

// shown - a value as the trace may show it
const char* shown(ini_context* c, const char* name, const char* value)
{
    return ini_is_secret(c, name) ? MASK : value;
}

// chomp - a line without its trailing CR and LF characters
void chomp(std::string& line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// skip_blanks - a line without its leading blanks and tabs
void skip_blanks(std::string& line)
{
    size_t i = line.find_first_not_of(" \t");
    line.erase(0, i == std::string::npos ? line.size() : i);
}

// continued - whether a line ends in " /", which is then removed
bool continued(std::string& line)
{
    if (!line_continues(line)) return false;
    line.resize(line.size() - 2);
    return true;
}

// store_line - split a logical line at its first blank or tab and add it
int store_line(ini_context* c, const std::string& line)
{
    size_t sep = line.find_first_of(" \t");
    if (sep == std::string::npos) return 0;
    std::string name = line.substr(0, sep), value = line.substr(sep + 1);
    if (!ini_add(c, name.c_str(), value.c_str()))
        ini_error(c, "Error in adding ini setting in ini_load {%s=%s}", name.c_str(),
                  shown(c, name.c_str(), value.c_str()));
    return 1;
}

// flat - a value fit for one line: CR, LF and NUL become blanks
std::string flat(const char* value)
{
    std::string v = value;
    for (char& ch : v)
        if (ch == '\r' || ch == '\n') ch = ' ';
    return v;
}

}  // namespace

// ini_init - a fresh context with its report callbacks
int ini_init(ini_context* c, list_report_fn error_cb, list_report_fn debug_cb)
{
    if (!c) return 0;
    *c = ini_context{};
    c->magic = INI_MAGIC;
    c->error_cb = error_cb;
    c->debug_cb = debug_cb;
    list_init(&c->pairs, error_cb);
    return 1;
}

// ini_attach_tables - attach the defaults and replace tables, store the defaults
int ini_attach_tables(ini_context* c, const ini_default_entry* defaults,
                      ini_replace_table replace)
{
    if (!check(c)) return 0;
    c->defaults = defaults;
    c->replace = replace;
    return ini_apply_defaults(c);
}

// ini_apply_defaults - every row's default value, in table order
int ini_apply_defaults(ini_context* c)
{
    if (!check(c)) return 0;
    int ok = 1;
    if (!c->defaults) return ok;
    for (const ini_default_entry* e = c->defaults; e->name; e++)
        if (!ini_add(c, e->name, e->value)) {
            ini_error(c, "Setting up ini Defaults failed {%s=%s}", e->name,
                      shown(c, e->name, e->value ? e->value : ""));
            ok = 0;
        }
    return ok;
}

// ini_free - every pair freed; the context can be filled again
int ini_free(ini_context* c)
{
    if (!check(c)) return 0;
    list_free(&c->pairs);
    c->cursor = c->walk = c->walked = nullptr;
    return 1;
}

// ini_load - add the pairs of a file of name and value lines
int ini_load(ini_context* c, const char* file)
{
    return ini_load_file(c, file, false);
}

namespace {

// first_word - the first word of a line, past leading blanks and tabs
std::string first_word(const std::string& line)
{
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = line.find_first_of(" \t\r\n", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// product_skip - lines of a CGI settings file that hold no pair for the
// wizard: comment words and host sections (from "vhost" to "vend")
bool product_skip(const std::string& raw, bool& in_vhost)
{
    std::string word = first_word(raw);
    if (in_vhost) {
        if (strcasecmp(word.c_str(), "vend") == 0) in_vhost = false;
        return true;
    }
    if (strcasecmp(word.c_str(), "vhost") == 0) {
        in_vhost = true;
        return true;
    }
    return !word.empty() && word[0] == '#';
}

}  // namespace

// ini_load_stream - the pairs of an open file; product marks the CGI's own
// settings file, whose comment words and host sections are passed over
int ini_load_stream(ini_context* c, FILE* f, bool product)
{
    if (!check(c) || !f) return 0;
    int stored = 0;
    std::string raw, logical;
    bool pending = false;  // logical holds a line waiting for its continuation
    bool in_vhost = false;
    while (wfile_read_line(f, raw)) {
        if (raw[0] == '#' || raw.size() <= 2 || (product && product_skip(raw, in_vhost))) {
            if (pending) stored += store_line(c, logical);
            pending = false;
            continue;
        }
        chomp(raw);
        if (pending || raw[0] == ' ' || raw[0] == '\t') skip_blanks(raw);
        if (pending) logical += raw;
        else logical = raw;
        pending = continued(logical);
        if (!pending) stored += store_line(c, logical);
    }
    if (pending) stored += store_line(c, logical);
    return 1 + stored;
}

// ini_load_product - the pairs of an installed CGI's settings file
int ini_load_product(ini_context* c, const char* file)
{
    return ini_load_file(c, file, true);
}

// ini_load_file - open a file by name and load it
int ini_load_file(ini_context* c, const char* file, bool product)
{
    if (!check(c) || !file) return 0;
    ini_debug(c, "Opening {%s}", file);
    FILE* f = fopen(file, "rbe");
    if (!f) {
        ini_error(c, "file {%s} could not be opened for ini settings", file);
        return 0;
    }
    int r = ini_load_stream(c, f, product);
    fclose(f);
    return r;
}

// ini_text - the file that ini_write writes; secrets are left out
std::string ini_text(ini_context* c, const char* writer, int* pairs)
{
    std::string text = std::string("# file written by ") + (writer ? writer : "") + "\n";
    text += std::string("# library: ") + INI_LIBRARY + "\n\n";
    text += "# Lines starting with # are comments\n\n";
    int n = 0;
    for (list_node* p = c->pairs.first; p && p->next; p = p->next->next) {
        const char* name = static_cast<const char*>(p->item);
        if (ini_is_secret(c, name)) continue;
        std::string line = flat(name) + " " + flat(static_cast<const char*>(p->next->item));
        // a name that begins as a comment is read from an indented line
        if (line[0] == '#') line.insert(0, " ");
        // a line that ends as a continued one is continued onto an empty
        // line, which ends it: the reader takes " /" off once
        if (line_continues(line)) line += " /\n";
        text += line + "\n";
        n++;
    }
    if (pairs) *pairs = n;
    return text;
}

// ini_write - the pairs saved as a file (mode 0600), replaced by rename
int ini_write(ini_context* c, const char* file, const char* writer)
{
    if (!check(c) || !file) return 0;
    int n = 0;
    std::string text = ini_text(c, writer, &n);
    if (!wfile_replace(file, text, 0600)) {
        ini_error(c, "file {%s} could not be opened for ini settings", file);
        return 0;
    }
    return 1 + n;
}

// ini_add - store a value under a name as the defaults table says
int ini_add(ini_context* c, const char* name, const char* value)
{
    if (!check(c) || !name) return 0;
    if (!value || !*value) {
        ini_debug(c, "Blank INI Setting for {%s} not added", name);
        return 1;
    }
    // a name is one word of a line: without one (a line read with a NUL
    // where its name begins, or a line end in it) the pair could not be
    // written back
    if (!*name || std::strpbrk(name, " \t\r\n")) {
        ini_debug(c, "INI Setting without a one-word name not added");
        return 1;
    }
    const ini_default_entry* e = entry(c, name);
    bool multi = e && e->multi;
    list_node* at = multi ? nullptr : find(c->pairs.first, name);
    char* v = strdup(value);
    if (!v) {
        ini_error(c, "Memory Allocation Error -- for name in ini_add {%s}", name);
        return 0;
    }
    if (at) {
        free(at->next->item);
        at->next->item = v;
    } else {
        char* n = strdup(name);
        if (!n) {
            free(v);
            ini_error(c, "Memory Allocation Error -- for name in ini_add {%s}", name);
            return 0;
        }
        if (!list_add(&c->pairs, n)) {
            free(n);
            free(v);
            ini_error(c, "'name' failed to be added to ini settings {%s}", name);
            return 0;
        }
        if (!list_add(&c->pairs, v)) {
            unlink_node(c, c->pairs.last);
            free(v);
            if (ini_is_secret(c, name))
                ini_error(c, "'%s' value failed to be added to ini settings {xxxxxx}", name);
            else
                ini_error(c, "'%s' value failed to be added to ini settings {%s}", name, value);
            return 0;
        }
    }
    ini_debug(c, "ini settings changed {%s=%s}", name, shown(c, name, value));
    return 1;
}

// ini_remove - the first pair of a name
int ini_remove(ini_context* c, const char* name)
{
    if (!check(c) || !name) return 0;
    list_node* at = find(c->pairs.first, name);
    if (!at) return 0;
    ini_debug(c, "ini setting removed {%s=%s}", name,
              shown(c, name, static_cast<const char*>(at->next->item)));
    if (c->cursor == at || c->cursor == at->next) c->cursor = at->next->next;
    if (c->walk == at || c->walk == at->next) c->walk = at->next->next;
    c->walked = nullptr;
    unlink_node(c, at->next);
    unlink_node(c, at);
    return 1;
}

// ini_remove_all - every pair of a name; the number removed
int ini_remove_all(ini_context* c, const char* name)
{
    int n = 0;
    while (ini_remove(c, name)) n++;
    return n;
}

// ini_value - the first value of a name, following the replace table
const char* ini_value(ini_context* c, const char* name, bool follow)
{
    if (!check(c) || !name) return nullptr;
    // The tables hold no cycle; the bound only guards against a faulty one.
    for (int hops = 0; name && hops < 64; hops++) {
        if (list_node* at = find(c->pairs.first, name)) {
            c->cursor = at->next->next;
            return static_cast<const char*>(at->next->item);
        }
        if (!follow) return nullptr;
        const char* other = ini_replace_name(c, name);
        if (other) ini_debug(c, "replace located {%s}={%s}", name, other);
        name = other;
    }
    return nullptr;
}

// ini_value_next - the next value of the same name after the last lookup
const char* ini_value_next(ini_context* c, const char* name)
{
    if (!check(c) || !name) return nullptr;
    list_node* at = find(c->cursor, name);
    if (!at) {
        c->cursor = nullptr;
        return nullptr;
    }
    c->cursor = at->next->next;
    return static_cast<const char*>(at->next->item);
}

// ini_values - a new list holding a copy of every value of a name
LIST* ini_values(ini_context* c, const char* name)
{
    if (!check(c)) return nullptr;
    LIST* l = static_cast<LIST*>(malloc(sizeof(LIST)));
    if (!l) return nullptr;
    list_init(l, c->error_cb);
    // The values found belong to the name they were found under, which may
    // be a replacement; the walk goes on under the name that was asked for.
    for (const char* v = ini_value(c, name, true); v; v = ini_value_next(c, name))
        if (char* copy = strdup(v)) list_add(l, copy);
    return l;
}

// ini_value_idx - ini_value for a row of the defaults table
const char* ini_value_idx(ini_context* c, int row)
{
    if (!check(c)) return nullptr;
    const char* name = row_name(c, row);
    return name ? ini_value(c, name, true) : nullptr;
}

// ini_value_next_idx - ini_value_next for a row of the defaults table
const char* ini_value_next_idx(ini_context* c, int row)
{
    if (!check(c)) return nullptr;
    const char* name = row_name(c, row);
    return name ? ini_value_next(c, name) : nullptr;
}

// ini_values_idx - ini_values for a row of the defaults table
LIST* ini_values_idx(ini_context* c, int row)
{
    if (!check(c)) return nullptr;
    const char* name = row_name(c, row);
    if (name) return ini_values(c, name);
    LIST* l = static_cast<LIST*>(malloc(sizeof(LIST)));
    if (l) list_init(l, c->error_cb);
    return l;
}

// ini_value_str - ini_value giving "" for none
const char* ini_value_str(ini_context* c, const char* name, bool follow)
{
    const char* v = ini_value(c, name, follow);
    return v ? v : "";
}

// ini_value_next_str - ini_value_next giving "" for none
const char* ini_value_next_str(ini_context* c, const char* name)
{
    const char* v = ini_value_next(c, name);
    return v ? v : "";
}

// ini_value_idx_str - ini_value_idx giving "" for none
const char* ini_value_idx_str(ini_context* c, int row)
{
    const char* v = ini_value_idx(c, row);
    return v ? v : "";
}

// ini_value_next_idx_str - ini_value_next_idx giving "" for none
const char* ini_value_next_idx_str(ini_context* c, int row)
{
    const char* v = ini_value_next_idx(c, row);
    return v ? v : "";
}

namespace {

// yes_text - 1 for a value beginning with "yes" or "on", else -1
int yes_text(const char* v)
{
    return v && (strncasecmp(v, "yes", 3) == 0 || strncasecmp(v, "on", 2) == 0) ? 1 : -1;
}

}  // namespace

// ini_yes - whether a name's value says yes
int ini_yes(ini_context* c, const char* name)
{
    return yes_text(ini_value(c, name, true));
}

// ini_yes_idx - whether a row's value says yes
int ini_yes_idx(ini_context* c, int row)
{
    return yes_text(ini_value_idx(c, row));
}

// ini_count - the number of items (twice the number of pairs)
int ini_count(ini_context* c)
{
    if (!check(c)) return 0;
    return list_count(&c->pairs);
}

// ini_rewind - start a walk over names and values
int ini_rewind(ini_context* c)
{
    if (!check(c)) return 0;
    c->walk = c->pairs.first;
    c->walked = nullptr;
    return 1;
}

// ini_next - the next name or value of the walk, null at the end
const char* ini_next(ini_context* c)
{
    if (!check(c) || !c->walk) return nullptr;
    c->walked = c->walk;
    c->walk = c->walk->next;
    return static_cast<const char*>(c->walked->item);
}

// ini_replace_current - a new text for the item ini_next returned last
char* ini_replace_current(ini_context* c, const char* value)
{
    if (!check(c) || !c->walked || !value) return nullptr;
    char* copy = strdup(value);
    if (!copy) return nullptr;
    char* old = static_cast<char*>(c->walked->item);
    c->walked->item = copy;
    return old;
}

// ini_replace_name - the name the replace table reads instead, or null
const char* ini_replace_name(ini_context* c, const char* name)
{
    if (!check(c) || !name || !c->replace) return nullptr;
    for (ini_replace_table r = c->replace; r[0] && r[1]; r += 2)
        if (strcmp(r[0], name) == 0) return r[1];
    return nullptr;
}

// ini_is_secret - a name marked secret, or one named like a password
bool ini_is_secret(ini_context* c, const char* name)
{
    if (!c || !name) return false;
    const ini_default_entry* e = c->magic == INI_MAGIC ? entry(c, name) : nullptr;
    if (e && e->secret) return true;
    return strcasestr(name, "password") || strcasestr(name, "passwd");
}

// ini_error - an "INI: " report to the error callback
int ini_error(ini_context* c, const char* fmt, ...)
{
    if (!check(c)) return 0;
    va_list ap;
    va_start(ap, fmt);
    report(c->error_cb, fmt, ap);
    va_end(ap);
    return 1;
}

// ini_debug - an "INI: " trace line to the debug callback
int ini_debug(ini_context* c, const char* fmt, ...)
{
    if (!check(c)) return 0;
    va_list ap;
    va_start(ap, fmt);
    report(c->debug_cb, fmt, ap);
    va_end(ap);
    return 1;
}
