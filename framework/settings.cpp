// settings.cpp - the settings file: finding it, reading it, the values
//
// `ini_read` looks for "<base>.ini" beside the program (or the "-ini" path),
// then in the working directory, then in /etc; when none opens it shows E21
// and E23 and returns 0. A file is read line by line: keywords are lower
// case, "vhost NAME" ... "vend" sections apply only to that virtual host,
// unknown keywords give E24 and are skipped, and the list keywords (`work`,
// `tpl_set`, `match`, `auto_login`, `vhost_match`, `body_add`) build their
// lists instead of setting a value. Values are read back by position with
// `ini_get` (text, "" when unset) and `ini_bool`.
//
// The setup wizard's customise flow writes two more forms, read here as it
// means them: "set NAME TEXT" gives the template variable NAME the text (the
// page background, logo and scrolling-messages applet), and a `set` or
// `body_add` line that ends in " /" goes on on the next line, whose leading
// blanks are dropped (the wizard wraps long values so). Other keywords keep
// a value that ends in " /" as it stands.
#include "framework/settings.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "framework/http_header.h"
#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/panic.h"
#include "framework/request.h"
#include "framework/strutil.h"
#include "framework/template.h"
#include "framework/hooks.h"

namespace {
std::optional<std::string> values[INI_TABLE_SIZE];
std::optional<std::string> tpl_sets[TPL_SETS_MAX];
std::vector<work_range> ranges;
std::string path_used;
std::string pophost_copy, original_pophost_copy;
// Unset `hbimg` shows the cgi URL as it is when read, so a later `cgi_path`
// shows in the page images too.
bool hbimg_is_cgi_url;
const std::string empty_text;

using file_ptr = std::unique_ptr<FILE, int (*)(FILE*)>;

bool is_word_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// next_token - strtok-like: skips leading delimiters, takes up to the next
// one and consumes that single delimiter
std::string next_token(std::string_view& rest, std::string_view delims)
{
    size_t a = 0;
    while (a < rest.size() && delims.find(rest[a]) != std::string_view::npos) a++;
    size_t b = a;
    while (b < rest.size() && delims.find(rest[b]) == std::string_view::npos) b++;
    std::string word(rest.substr(a, b - a));
    rest.remove_prefix(b < rest.size() ? b + 1 : b);
    return word;
}

// settings_open - opens a candidate; a directory in its place counts as absent
file_ptr settings_open(const std::string& path)
{
    file_ptr f(std::fopen(path.c_str(), "r"), &std::fclose);
    struct stat st;
    if (f && (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode))) f.reset();
    return f;
}

// settings_find - the three-place search; null after E21 and E23
file_ptr settings_find(const std::string& settings_path)
{
    std::string path = settings_path.substr(0, INI_VALUE_MAX);
    size_t sep = path_separator_pos(path);
    std::string dir = sep == std::string::npos ? "." : path.substr(0, sep);
    std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
    file = file.substr(0, file.find('.'));
    if (request_state.base_name == "tesk" && !file.empty()) request_state.base_name = file;
    const std::string& base = request_state.base_name;

    std::string first = (dir + "/" + base + ".ini").substr(0, INI_VALUE_MAX);
    std::string second = base + ".ini";
    std::string third = "/etc/" + base + ".ini";
    path_used = first;
    emsg_debug("Looking in (%s) for ini file\n", first.c_str());
    if (file_ptr f = settings_open(first)) return f;
    path_used = second;
    emsg_debug("Looking in (%s) for ini file\n", second.c_str());
    if (file_ptr f = settings_open(second)) return f;
    path_used = third;
    emsg_debug("Last resort, looking in (%s) for ini file\n", third.c_str());
    if (file_ptr f = settings_open(third)) return f;

    http_header();
    const char* br = request_state.br.c_str();
    emsg(lang_get("E21: Unable to find ini file in {%s} %s\n"), second.c_str(), br);
    emsg(lang_get("E23: Also looked in {%s} %s and {%s} %s\n"), first.c_str(), br, third.c_str(), br);
    return file_ptr(nullptr, &std::fclose);
}

// take_vhost_match - the named environment variable chooses the virtual host
void take_vhost_match(std::string_view value, std::string& vhost)
{
    std::string name = next_token(value, " \t");
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    if (!v || !*v) return;
    std::string host(std::string_view(v).substr(0, VHOST_MAX));
    lower_text(host);
    if (!vhost_acceptable(host)) {
        emsg_debug("vhost_match value refused\n");
        return;
    }
    vhost = host;
    request_state.vhost = host;
}

// take_work - "work FROM-TO DIR" or "work FROM TO DIR" adds a user range
void take_work(std::string_view value)
{
    work_range r;
    r.from = next_token(value, " -\t");
    r.to = next_token(value, " \t");
    r.dir = next_token(value, " \n\t");
    if (!r.from.empty() && !r.to.empty() && !r.dir.empty()) ranges.push_back(std::move(r));
}

// take_tpl_set - "tpl_set N PATH" for sets 1 to 29; the path is kept as written
void take_tpl_set(std::string_view value)
{
    std::string_view rest = value;
    std::string number = next_token(rest, " \t");
    int n = std::atoi(number.c_str());
    if (n < 1 || n >= TPL_SETS_MAX) return;
    tpl_sets[n] = std::string(rest);
}

// take_body_add - further lines of one reading are joined with CR LF
void take_body_add(std::string_view value, bool& seen)
{
    std::string text = trim_text(value);
    if (!seen) {
        values[INI_BODY_ADD] = text;
        seen = true;
        return;
    }
    try {
        values[INI_BODY_ADD] = *values[INI_BODY_ADD] + "\r\n" + text;
    } catch (const std::bad_alloc&) {
        emsg(lang_get("E25: No memory for body_add line %s\n"), text.c_str());
    }
}

// blanks_trimmed - a text without the white space at either end
std::string_view blanks_trimmed(std::string_view t)
{
    size_t a = 0, b = t.size();
    while (a < b && std::isspace((unsigned char)t[a])) a++;
    while (b > a && std::isspace((unsigned char)t[b - 1])) b--;
    return t.substr(a, b - a);
}

// take_set_var - "set NAME TEXT": a template variable every page may use
void take_set_var(std::string_view value)
{
    value = blanks_trimmed(value);
    if (value.empty()) return;
    size_t b = value.find_first_of(" \t");
    std::string_view name = value.substr(0, b);
    // The applet text is longer than other values: it is kept whole.
    var_set(name, b == std::string_view::npos ? std::string_view() : blanks_trimmed(value.substr(b + 1)));
}

struct reading {
    std::string vhost;
    bool applying = true;
    bool body_add_seen = false;
    int line_no = 0;
};

// take_value - what a known keyword does with its value text
void take_value(reading& rd, int pos, std::string_view value)
{
    switch (pos) {
    case INI_VHOST_MATCH: take_vhost_match(value, rd.vhost); break;
    case INI_AUTO_LOGIN: setting_hooks.ini_auto_login_add(value); break;
    case INI_MATCH: setting_hooks.ini_match_add(value); break;
    case INI_WORK: take_work(value); break;
    case INI_TPL_SET: take_tpl_set(value); break;
    case INI_BODY_ADD: take_body_add(value, rd.body_add_seen); break;
    default:
        values[pos] = trim_text(value);
        if (pos == INI_HBIMG) hbimg_is_cgi_url = false;
    }
}

// line_keyword - the first word of a line, lower-cased; `end` is where the
// word ends
std::string line_keyword(std::string_view line, size_t& end)
{
    size_t a = 0;
    while (a < line.size() && is_word_end(line[a])) a++;
    end = a;
    while (end < line.size() && !is_word_end(line[end])) end++;
    std::string key(line.substr(a, end - a));
    return lower_text(key);
}

// wrapped_keyword - the keywords whose lines the wizard wraps
bool wrapped_keyword(std::string_view line)
{
    size_t end;
    std::string key = line_keyword(line, end);
    return key == "set" || key == "body_add";
}

// join_continued - a wrapped line with its continuation lines; an empty or
// comment line ends it and is held in `next` for parsing (true then)
bool join_continued(FILE* f, reading& rd, std::string& line, std::string& next)
{
    if (!line_continues(line) || !wrapped_keyword(line)) return false;
    while (line_continues(line)) {
        line.resize(line.size() - 2);
        if (!read_line(f, next)) return false;
        size_t a = next.find_first_not_of(" \t");
        if (a == std::string::npos || next[a] == '#') return true;
        rd.line_no++;
        line.append(next, a, std::string::npos);
    }
    return false;
}

// parse_line - one line of the file
void parse_line(reading& rd, std::string_view line)
{
    size_t b;
    std::string key = line_keyword(line, b);
    if (key.empty() || key[0] == '#') return;
    std::string_view after = b < line.size() ? line.substr(b + 1) : std::string_view();
    if (key == "vend") {
        rd.applying = true;
        return;
    }
    if (key == "vhost") {
        std::string_view rest = after;
        rd.applying = !rd.vhost.empty() && next_token(rest, " \t\r\n") == rd.vhost;
        return;
    }
    if (!rd.applying) return;
    if (key == "set") {
        if (b < line.size()) take_set_var(after);
        return;
    }
    int pos = ini_key_index(key);
    if (pos < 0) {
        emsg(lang_get("E24: Unknown ini file setting line %d {%s} \n"), rd.line_no, key.c_str());
        return;
    }
    if (b >= line.size()) return;  // keyword alone: no value, the setting stays
    take_value(rd, pos, after);
}

// settings_finish - defaults and the values derived after each reading
void settings_finish()
{
    for (int i = 0; i < ini_specs_count; i++)
        if (ini_specs[i].stored && !values[ini_specs[i].pos]) values[ini_specs[i].pos] = ini_specs[i].text;
    if (!values[INI_HBIMG]) {
        values[INI_HBIMG] = "";
        hbimg_is_cgi_url = true;
    }
    if (nocase_cmp(ini_get(INI_REPLY_PREFIX), "false") == 0) values[INI_REPLY_PREFIX] = "";
    pophost_copy = ini_get(INI_POPHOST);
    original_pophost_copy = ini_get(INI_ORIGINAL_POPHOST);
    if (!pophost_copy.empty() && pophost_copy == original_pophost_copy) original_pophost_copy.clear();
    if (ini_bool(INI_REQUIRE_COOKIES)) session_hooks.user_token_forget();
}
}  // namespace

// ini_read - finds the settings file and reads it for the virtual host
int ini_read(const std::string& path, const std::string& vhost)
{
    file_ptr f = settings_find(path);
    if (!f) return 0;
    values[INI_BODY_ADD].reset();
    reading rd;
    rd.vhost = vhost;
    std::string line, next;
    bool held = false;  // `next` holds a line read ahead and not yet parsed
    while (held || read_line(f.get(), line)) {
        if (held) line.swap(next), held = false;
        rd.line_no++;
        held = join_continued(f.get(), rd, line, next);
        parse_line(rd, line);
    }
    f.reset();
    settings_finish();
    return 1;
}

// ini_get - the value at a position, "" when unset
const std::string& ini_get(int pos)
{
    if (pos < 0 || pos >= INI_TABLE_SIZE) fendra_panic("settings position %d out of range", pos);
    if (pos == INI_HBIMG && hbimg_is_cgi_url) return request_state.cgi_url;
    if (!values[pos]) return empty_text;
    return *values[pos];
}

// ini_is_set - tells an empty value from an unset one
bool ini_is_set(int pos) { return pos >= 0 && pos < INI_TABLE_SIZE && values[pos].has_value(); }

// ini_bool - "true" in any letter case, or exactly "1"; unset, the default
int ini_bool(int pos)
{
    const ini_spec* e = ini_spec_of(pos);
    std::string_view v = e && !ini_is_set(pos) ? std::string_view(e->text) : std::string_view(ini_get(pos));
    return v == "1" || nocase_cmp(v, "true") == 0;
}

// ini_default_int - the default of a numeric setting, 0 without one
long ini_default_int(int pos)
{
    const ini_spec* e = ini_spec_of(pos);
    return e ? std::atol(e->text) : 0;
}

// ini_int - a numeric setting: its leading number, else its default
int ini_int(int pos)
{
    const std::string& v = ini_get(pos);
    const ini_spec* e = ini_spec_of(pos);
    if (!e || e->kind != INI_KIND_INT) return std::atoi(v.c_str());
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || errno == ERANGE || n < e->min || n > e->max) return (int)ini_default_int(pos);
    return (int)n;
}

// ini_str - a text setting, or its default when it is empty
const std::string& ini_str(int pos)
{
    const std::string& v = ini_get(pos);
    if (!v.empty()) return v;
    const ini_spec* e = ini_spec_of(pos);
    if (!e) return v;
    // The defaults are few and constant: each is made into a string once.
    static std::array<std::string, INI_TABLE_SIZE> texts;
    if (texts[pos].empty()) texts[pos] = e->text;
    return texts[pos];
}

// ini_set - stores a value, as a settings line would
void ini_set(int pos, std::string_view text)
{
    if (pos < 0 || pos >= INI_TABLE_SIZE) fendra_panic("settings position %d out of range", pos);
    values[pos] = std::string(text);
    if (pos == INI_HBIMG) hbimg_is_cgi_url = false;
}

// ini_unset - forgets a value (tests, and the reading of `body_add`)
void ini_unset(int pos)
{
    if (pos < 0 || pos >= INI_TABLE_SIZE) return;
    values[pos].reset();
    if (pos == INI_HBIMG) hbimg_is_cgi_url = false;
}

// ini_key_index - position of a lower-case keyword, -1 when unknown
int ini_key_index(std::string_view keyword)
{
    if (keyword.empty()) return -1;
    for (int i = 0; i < INI_TABLE_SIZE; i++)
        if (keyword == ini_keys[i]) return i;
    return -1;
}

// log_word - the setting `log` names that detail (a substring test)
bool log_word(std::string_view word) { return ini_get(INI_LOG).find(word) != std::string::npos; }

// trim_text - without surrounding white space, at most 511 characters
std::string trim_text(std::string_view t) { return std::string(blanks_trimmed(t).substr(0, INI_VALUE_MAX)); }

// tpl_set_path - the path a `tpl_set` line gave a set, "" when none
const std::string& tpl_set_path(int set)
{
    if (set < 1 || set >= TPL_SETS_MAX || !tpl_sets[set]) return empty_text;
    return *tpl_sets[set];
}

// tpl_dir - the template directory of the user's template set
std::string tpl_dir()
{
    int set = session_hooks.user_tpl_set();
    if (set < 1 || set >= TPL_SETS_MAX || !tpl_sets[set] || tpl_sets[set]->empty())
        return ini_get(INI_TEMPLATES);
    std::string& p = *tpl_sets[set];
    if (p.starts_with("$templates")) p = (ini_get(INI_TEMPLATES) + p.substr(10)).substr(0, INI_VALUE_MAX);
    return p;
}

const std::vector<work_range>& work_ranges() { return ranges; }
const std::string& ini_path_used() { return path_used; }
const std::string& ini_pophost_copy() { return pophost_copy; }
const std::string& ini_original_pophost_copy() { return original_pophost_copy; }

// work_path - a file in the shared work area
std::string work_path(std::string_view name)
{
    std::string base = ini_get(INI_WORKAREA);
    if (base.empty()) base = ini_get(INI_TEMPLATES);
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += "/";
    base += name;
    return path_slashes(base);
}

// path_separator_pos - a '/' or '\' right after ".cgi" is part of the name
size_t path_separator_pos(std::string_view path)
{
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] != '/' && path[i] != '\\') continue;
        if (i < 4 || path.substr(i - 4, 4) != ".cgi") return i;
    }
    return std::string_view::npos;
}

// vhost_acceptable - only host-name characters may become a cookie domain
bool vhost_acceptable(std::string_view name)
{
    if (name.empty() || name.size() > VHOST_MAX) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '.' && c != ':' && c != '-') return false;
    return true;
}

// ini_reset - back to the state before the first reading
void ini_reset()
{
    for (auto& v : values) v.reset();
    for (auto& t : tpl_sets) t.reset();
    ranges.clear();
    path_used.clear();
    pophost_copy.clear();
    original_pophost_copy.clear();
    hbimg_is_cgi_url = false;
}
