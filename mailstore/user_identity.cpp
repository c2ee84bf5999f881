// user_identity.cpp - the user identity, user directories and the path family
//
// The identity is formed once per request (login form, remembered login or
// token). Its directory is "<base>/<relative part>": hash method 1 gives
// "u_<first hash_num chars>/<cleaned id>", method 2 "n_<s>/<t>/<escaped id>".
// The escaping's code table is a stored format: existing directories on disk
// depend on every character of it.
#include "mailstore/user_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_record.h"

namespace {

// Code characters of the escaping, for the printable characters from blank
// (32) to DEL (127); letters and digits are never escaped and hold '\0'.
constexpr char escape_codes[] =
    "456789ABCDEFGHIJ"  // blank ! " # $ % & ' ( ) * + , - . /
    "\0\0\0\0\0\0\0\0\0\0" "0KLMNOP"  // 0-9, : ; < = > ? @
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0" "QRST_U"  // A-Z [ \ ] ^ _ `
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0" "VWXYZ";  // a-z { | } ~ DEL
static_assert(sizeof(escape_codes) == 96 + 1);

// Longest login name once suffix and prefix are added.
constexpr size_t NAME_SUFFIXED_MAX = 511;
constexpr size_t NAME_PREFIXED_MAX = 509;
// Longest escaped name a method-2 directory keeps, and how much the sums see.
constexpr size_t HASH_NAME_MAX = 502;
constexpr size_t HASH_SUM_MAX = 503;
// Method 1 keeps at most this many characters minus hash_num of the name.
constexpr size_t CLEAN_NAME_ROOM = 508;

int hash_num_cached = -1;
int hash_method_cached = 0;
// The directory each identity was given in this process (method 1 looks
// into the directory's record to learn whose it is).
std::map<std::string, std::string, std::less<>> owned_dirs;

bool is_alnum(unsigned char c) { return c < 128 && std::isalnum(c); }

std::string lower(std::string_view t)
{
    std::string s(t);
    return lower_text(s);
}

std::string slashes(std::string s) { return path_slashes(s); }

bool ends_in_slash(std::string_view s)
{
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

int hash_num()
{
    if (hash_num_cached < 0) {
        int n = ini_int(INI_HASH_NUM);
        hash_num_cached = n > 0 ? n : 2;
    }
    return hash_num_cached;
}

// name_escape_into - the escaping of name_escape; `cut` tells whether the
// room ended before the text did.
std::string name_escape_into(std::string_view in, size_t n, bool wild, bool* cut)
{
    std::string out;
    size_t room = n > 0 ? n - 1 : 0, used = 0, i = 0;
    for (; i < in.size() && used < room; i++) {
        unsigned char c = (unsigned char)in[i];
        used++;
        if (c < 32 || c >= 128) continue;
        if (is_alnum(c) || (wild && c == '*')) {
            out += (char)c;
            continue;
        }
        out += '_';
        if (used >= room) {
            i++;
            if (cut) *cut = true;
            return out;
        }
        out += escape_codes[c - 32];
        used++;
    }
    if (cut) *cut = i < in.size();
    return out;
}

// old_host_map - the directory name of a user whose mail host was renamed
std::string old_host_map(std::string_view id)
{
    std::string copy(id.substr(0, USER_ID_MAX));
    const std::string& now = ini_pophost_copy();
    const std::string& old = ini_original_pophost_copy();
    if (now.empty() || old.empty() || now == old) return copy;
    size_t at = copy.rfind('@');
    if (at == std::string::npos || at + 1 >= copy.size()) return copy;
    if (nocase_cmp(std::string_view(copy).substr(at + 1), now) != 0) return copy;
    return copy.substr(0, at) + "@" + old;
}

struct dir_parts {
    std::string base;  // "" = the work area
    std::string rel;
    bool cut = false;  // the name was shortened to fit
};

// relative_part - the hashed relative directory of an identity
void relative_part(std::string_view id, dir_parts& p)
{
    std::string copy = old_host_map(id);
    if (hash_method_get() == 2) {
        std::string esc = name_escape_into(copy, NAME_ESCAPE_SIZE, false, &p.cut);
        if (esc.size() > HASH_NAME_MAX) p.cut = true;
        p.rel = user_hash_path(esc);
        return;
    }
    path_name_clean(copy);
    size_t h = (size_t)hash_num();
    size_t room = CLEAN_NAME_ROOM > h ? CLEAN_NAME_ROOM - h : 0;
    if (copy.size() > room) {
        copy.resize(room);
        p.cut = true;
    }
    p.rel = "u_" + copy.substr(0, h) + "/" + copy;
}

dir_parts user_dir_parts(std::string_view id)
{
    dir_parts p;
    relative_part(id, p);
    for (const work_range& r : work_ranges()) {
        if (r.from.compare(id) <= 0 && r.to.compare(id) > 0) {
            p.base = r.dir;
            break;
        }
    }
    return p;
}

// stays_inside - the relative part never climbs above its base
bool stays_inside(std::string_view rel)
{
    int depth = 0;
    size_t i = 0;
    while (i <= rel.size()) {
        size_t j = rel.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = rel.size();
        std::string_view part = rel.substr(i, j - i);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            depth++;
        }
        i = j + 1;
    }
    return depth > 0;
}

bool has_dotdot_path(std::string_view s)
{
    return s.find("../") != std::string_view::npos || s.find("..\\") != std::string_view::npos;
}

// form_host - step 6: the mail host the form asks for
int form_host(std::string& host)
{
    const std::string* raw = form_find("pophost");
    host.clear();
    if (!raw) return 1;
    std::string h = ini_bool(INI_LOWERCASE_POPHOST) ? lower(*raw) : *raw;
    size_t a = h.find_first_not_of(' ');
    h = a == std::string::npos ? "" : h.substr(a);
    if (h == "mailhost") h.clear();
    if (ini_bool(INI_FORCE_PRIMARY)) {
        bool given = raw->find_first_not_of(" \t\r\n") != std::string::npos;
        if (given && h != ini_get(INI_POPHOST) && h != ini_get(INI_ORIGINAL_POPHOST))
            f_error("%s", lang_get("Sorry this option is not enabled for security reasons. "
                                   "You could ask system manager to set force_primary false."));
        return 1;
    }
    if (h.size() > USER_ID_MAX) return 0;
    host = h;
    return 1;
}

// at_pop_split - step 7: "name@host" typed as the login name
void at_pop_split(std::string& name, std::string& host)
{
    size_t at = name.find('@');
    if (at == std::string::npos) return;
    size_t second = name.find('@', at + 1);
    if (second != std::string::npos) at = second;
    host = name.substr(at + 1);
    name.resize(at);
    domain_override_set(host);
    emsg_debug("xuser=%s  xpophost=%s\n", name.c_str(), host.c_str());
}

std::string trim_blank(std::string_view t)
{
    const char* ws = " \t\r\n\f\v";
    size_t a = t.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    return std::string(t.substr(a, t.find_last_not_of(ws) - a + 1));
}

int name_too_long()
{
    f_error("%s", lang_get("Username or host too long\n"));
    return 0;
}

}  // namespace

// user_login_name_form - the login name and login host from the login form
int user_login_name_form(std::string& name, std::string& host)
{
    std::string n = trim_blank(form_get("user"));
    if (n.size() > LOGIN_USER_MAX) return name_too_long();
    if (n.empty()) {
        f_error("%s", lang_get("You must enter a username and password\n"));
        return 0;
    }
    if (!ini_bool(INI_ALLOW_DOTDOT) && has_dotdot_path(n)) return user_id_refuse(n);
    if (ini_bool(INI_LOWERCASE_USERNAME)) n = lower(n);
    n.resize(std::min(n.size(), n.find_first_of("\r\n")));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    n += ini_get(INI_SUFFIX);
    if (n.size() > NAME_SUFFIXED_MAX) return name_too_long();
    n = ini_get(INI_PREFIX) + n;
    if (n.size() > NAME_PREFIXED_MAX) return name_too_long();
    if (!form_host(host)) return name_too_long();
    if (ini_bool(INI_AT_POP)) at_pop_split(n, host);
    if (host.empty()) host = ini_get(INI_POPHOST);
    name = n;
    return 1;
}

// user_id_form - the identity of a login, refused when it cannot be kept whole
int user_id_form(const std::string& name, const std::string& host)
{
    if (name.size() + 1 + host.size() > USER_ID_MAX || host.size() > USER_ID_MAX)
        return name_too_long();
    if (host.find("..") != std::string::npos) {
        f_error("%s", lang_get("Host cannot contain ..\n"));
        return 0;
    }
    std::string id = name + "@" + host;
    if (!user_dir_safe(id)) return user_id_refuse(id);
    user_info.user_id = id;
    user_info.login_host = host;
    return 1;
}

// user_id_refuse - a name that would reach outside the user directories
int user_id_refuse(std::string_view name)
{
    f_error("%s", lang_get("Username cannot contain ..\n"));
    emsg_debug("* Posible hacking attempt username={%s} rejected", std::string(name).c_str());
    return 0;
}

// user_dir_safe - the identity's directory is whole and inside its base
int user_dir_safe(std::string_view id)
{
    if (id.empty() || id.size() > USER_ID_MAX) return 0;
    dir_parts p = user_dir_parts(id);
    return !p.cut && stays_inside(p.rel);
}

// user_dir_owner - the identity a user directory is named after (the
// identity itself, or its old name when its mail host was renamed)
std::string user_dir_owner(std::string_view id) { return old_host_map(id); }

// dir_owner_matches - whether a record that names `have` (its identity
// line; "" in a record older than that line, known then by its first POP
// user) belongs to the identity `want`
bool dir_owner_matches(std::string_view have, std::string_view pop_user, std::string_view want)
{
    if (!have.empty()) return have == want;
    return pop_user.empty() || pop_user == user_strip_host(want);
}

namespace {
// record_owner - the identity line and the first POP user of a directory's
// record; false when there is no record (the directory is nobody's yet)
bool record_owner(const std::string& dir, std::string& have, std::string& pop_user)
{
    file_owner f = file_open(dir + "/user.dat", "r");
    if (!f) return false;
    std::string line;
    while (read_line(f.get(), line)) {
        if (line.starts_with("identity ")) {
            have = line.substr(9);
            return true;
        }
        if (pop_user.empty() && line.starts_with("pophost 0 ")) {
            std::string_view v = std::string_view(line).substr(10);
            size_t tab = v.find('\t');
            if (tab != std::string_view::npos) pop_user = std::string(v.substr(tab + 1, v.find('\t', tab + 1) - tab - 1));
        }
    }
    return true;
}

// name_hash - a stable 64-bit FNV-1a of an identity, in hex
std::string name_hash(std::string_view id)
{
    unsigned long long h = 14695981039346656037ull;
    for (unsigned char c : id) h = (h ^ c) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
}

// owned_dir - the directory of an identity under method 1: the cleaned
// name's directory when it is free or this identity's own; when another
// identity of the same cleaned name ("kk.n", "kk-n", "kk_n") owns it, a
// directory of this identity's own beside it: the name, "+" and a hash of
// the whole identity. "+" never survives the cleaning, so that name is no
// other user's first directory, and it stays the same at every request.
std::string owned_dir(std::string_view id, const std::string& dir)
{
    auto it = owned_dirs.find(id);
    if (it != owned_dirs.end()) return it->second;
    std::string want = old_host_map(id), have, pop_user, result = dir;
    if (record_owner(dir, have, pop_user) && !dir_owner_matches(have, pop_user, want))
        result = dir + "+" + name_hash(want);
    owned_dirs.emplace(std::string(id), result);
    return result;
}
}  // namespace

// user_dir_path - the directory of a user identity
std::string user_dir_path(std::string_view id)
{
    dir_parts p = user_dir_parts(id);
    std::string dir = p.base.empty() ? work_path(p.rel) : slashes(p.base + (ends_in_slash(p.base) ? "" : "/") + p.rel);
    // Method 2 escapes names reversibly: no two identities share a name.
    return hash_method_get() == 2 ? dir : owned_dir(id, dir);
}

// user_dat_path - the record file of an identity
std::string user_dat_path(std::string_view id) { return user_dir_path(id) + "/user.dat"; }

// user_tmp_path - this process's temporary record file of an identity
std::string user_tmp_path(std::string_view id)
{
    const char* ext = ini_bool(INI_NO_RENAME) ? "dat" : "tmp";
    return user_dir_path(id) + "/user_" + std::to_string(getpid()) + "." + ext;
}

// user_file_path - a file in the current user's directory
std::string user_file_path(std::string_view name)
{
    return slashes(user_dir_path(user_info.user_id) + "/" + std::string(name));
}

// fld_file_path - a file in a folder directory of the current user
std::string fld_file_path(int folder, std::string_view name)
{
    std::string dir = folder == -1 ? "held" : std::to_string(folder);
    return slashes(user_dir_path(user_info.user_id) + "/" + dir + "/" + std::string(name));
}

// fld_index_tmp_path - this process's temporary index file of a folder
std::string fld_index_tmp_path(int folder)
{
    return fld_file_path(folder, "index" + std::to_string(getpid()) + ".tmp");
}

// default_user_path - the settings of new users
std::string default_user_path() { return work_path("default.dat"); }

// user_strip_host - the login name: the identity before its last host part
std::string user_strip_host(std::string_view id)
{
    size_t at = id.find('@');
    if (at == std::string_view::npos) return std::string(id);
    size_t second = id.find('@', at + 1);
    return std::string(id.substr(0, second != std::string_view::npos ? second : at));
}

// user_from_name - the login name without the configured suffix and prefix
std::string user_from_name(std::string_view id)
{
    std::string n = user_strip_host(id);
    size_t suffix = ini_get(INI_SUFFIX).size(), prefix = ini_get(INI_PREFIX).size();
    if (n.size() > suffix) n.resize(n.size() - suffix);
    return prefix < n.size() ? n.substr(prefix) : std::string();
}

// name_escape - a text made into a file name, reversibly
void name_escape(std::string& text, size_t n) { text = name_escape_into(text, n, false, nullptr); }

// name_escape_wild - the same, keeping '*' for directory patterns
void name_escape_wild(std::string& text, size_t n) { text = name_escape_into(text, n, true, nullptr); }

// name_unescape - the identity back from an escaped directory name
void name_unescape(std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '_' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char* hit = (const char*)std::memchr(escape_codes, text[i + 1], 96);
        if (text[i + 1] == '\0' || !hit) {
            out += text[i];  // no code character: the pair stays as it is
            continue;
        }
        out += (char)(32 + (hit - escape_codes));
        i++;
    }
    text = out;
}

// user_hash_path - the method-2 relative directory of an escaped name
std::string user_hash_path(std::string_view escaped)
{
    unsigned s = 0, t = 0;
    size_t n = std::min(escaped.size(), HASH_SUM_MAX);
    for (size_t i = 0; i < n; i++) (i % 2 ? t : s) += (unsigned char)escaped[i];
    s %= 256;
    t %= 256;
    std::string r = "n_";
    r += (char)('a' + s / 10);
    r += (char)('0' + s % 10);
    r += '/';
    r += (char)('a' + t / 10);
    r += (char)('0' + t % 10);
    r += '/';
    r += escaped.substr(0, HASH_NAME_MAX);
    return r;
}

// path_name_clean - a text cleaned into a method-1 directory name
void path_name_clean(std::string& text)
{
    bool dash = ini_bool(INI_ALLOW_DASH), slash = ini_bool(INI_ALLOW_SLASH);
    bool dot = ini_bool(INI_ALLOW_DOT);
    for (char& ch : text) {
        unsigned char c = (unsigned char)ch;
        bool keep = is_alnum(c) || c == '@' || c == '%' || (c == '-' && dash) ||
                    (c == '/' && slash) || (c == '.' && dot);
        if (!keep) ch = '_';
    }
}

// abook_name_clean - a text cleaned into an address-book file name
void abook_name_clean(std::string& text)
{
    for (char& ch : text) {
        unsigned char c = (unsigned char)ch;
        if (!(is_alnum(c) || c == '%' || c == '@' || c == '-')) ch = '_';
    }
}

// hash_method_get - which directory layout this installation uses
int hash_method_get()
{
    if (!hash_method_cached) {
        const std::string& v = ini_get(INI_HASH_METHOD);
        hash_method_cached = (lower(v) == "nhash" || std::atoi(v.c_str()) == 2) ? 2 : 1;
    }
    return hash_method_cached;
}

// dir_create_parents - the directories a path needs, private to the owner
void dir_create_parents(std::string_view path)
{
    std::string p(path.substr(0, 503));
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/' && p[i] != '\\') continue;
        std::string dir = p.substr(0, i);
        ::mkdir(dir.c_str(), 0700);
    }
}

// user_identity_reset - forget the per-process hash settings
void user_identity_reset()
{
    hash_num_cached = -1;
    hash_method_cached = 0;
    owned_dirs.clear();
}
