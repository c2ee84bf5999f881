// strutil.cpp - wildcards, pattern lists, the form time code and string helpers
#include "framework/strutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "framework/settings.h"

namespace {

// class_end - the "]" that closes the class opened at p[i], or npos
size_t class_end(std::string_view p, size_t i)
{
    size_t k = i + 1;
    if (k < p.size() && p[k] == '^') k++;
    if (k < p.size() && p[k] == ']') k++;  // a first "]" is a member
    return p.find(']', k);
}

// class_hit - whether byte c is a member of the class between "[" and close
bool class_hit(std::string_view p, size_t open, size_t close, unsigned char c)
{
    size_t m = open + 1;
    bool negate = p[m] == '^';
    if (negate) m++;
    bool hit = false;
    for (; m < close; m++) {
        unsigned char lo = (unsigned char)p[m];
        if (m + 2 < close && p[m + 1] == '-') {
            unsigned char hi = (unsigned char)p[m + 2];
            hit = hit || (lo <= c && c <= hi);
            m += 2;
        } else {
            hit = hit || lo == c;
        }
    }
    return hit != negate;
}

// wild_from - the matcher from subject position si and pattern position pi
int wild_from(std::string_view s, size_t si, std::string_view p, size_t pi)
{
    for (; pi < p.size(); pi++, si++) {
        if (si >= s.size() && p[pi] != '*') return -1;
        unsigned char c = si < s.size() ? (unsigned char)s[si] : 0;
        switch (p[pi]) {
        case '*':
            while (pi < p.size() && p[pi] == '*') pi++;
            if (pi == p.size()) return 1;
            for (; si < s.size(); si++)
                if (int r = wild_from(s, si, p, pi); r != 0) return r;
            return -1;
        case '?':
            break;
        case '[': {
            size_t close = class_end(p, pi);
            if (close == std::string_view::npos) {  // no class: a plain "["
                if (c != '[') return 0;
                break;
            }
            if (!class_hit(p, pi, close, c)) return 0;
            pi = close;
            break;
        }
        case '\\':
            if (pi + 1 < p.size()) pi++;
            if ((unsigned char)p[pi] != c) return 0;
            break;
        default:
            if ((unsigned char)p[pi] != c) return 0;
        }
    }
    return si >= s.size() ? 1 : 0;
}

// lowered - a lower-cased copy
std::string lowered(std::string_view t)
{
    std::string s(t);
    return lower_text(s);
}

}  // namespace

// wild_match - a subject against one wildcard pattern, case-sensitive
int wild_match(std::string_view subject, std::string_view pattern)
{
    return wild_from(subject, 0, pattern, 0);
}

// wild_match_any - the pattern "*" takes everything, else a plain match
int wild_match_any(std::string_view pattern, std::string_view subject)
{
    return pattern == "*" || wild_match(subject, pattern) == 1;
}

// wild_list_match - an access list of the settings against a subject
int wild_list_match(std::string_view list, std::string_view subject)
{
    std::string subj = lowered(subject);
    int result = 0;
    size_t i = 0;
    for (;;) {
        size_t comma = list.find(',', i);
        bool last = comma == std::string_view::npos;
        std::string_view raw = list.substr(i, last ? std::string_view::npos : comma - i);
        if (last && raw.empty()) break;  // a trailing comma ends the list
        std::string item = lowered(raw);
        bool negated = !item.empty() && item[0] == '!';
        if (wild_match(subj, std::string_view(item).substr(negated)) == 1) result = !negated;
        if (last) break;
        i = comma + 1;
    }
    return result;
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using dir_ptr = std::unique_ptr<DIR, DirCloser>;

// dir_open - a directory for listing; reports one that cannot be read
dir_ptr dir_open(const std::string& dir)
{
    dir_ptr d(opendir(dir.c_str()));
    if (!d) std::perror("Could not read directory file");
    return d;
}

// dot_entry - "." or ".."
bool dot_entry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

// dir_wild_list - the entries of a directory whose names match a pattern
int dir_wild_list(const std::string& dir, std::string_view pattern,
                  std::vector<std::string>& names, int max)
{
    names.clear();
    dir_ptr d = dir_open(dir);
    if (!d) return 0;
    while (const dirent* e = readdir(d.get())) {
        if (dot_entry(e->d_name) || !wild_match_any(pattern, e->d_name)) continue;
        if ((int)names.size() >= max) {
            emsg("maxwild exceeded %d>%d", (int)names.size(), max);
            break;
        }
        names.emplace_back(e->d_name);
    }
    return (int)names.size();
}

// dir_wild_any - whether any entry of a directory matches a pattern
int dir_wild_any(const std::string& dir, std::string_view pattern)
{
    dir_ptr d = dir_open(dir);
    if (!d) return 0;
    while (const dirent* e = readdir(d.get()))
        if (!dot_entry(e->d_name) && wild_match_any(pattern, e->d_name)) return 1;
    return 0;
}

namespace {

// Digits of n that a time code can carry.
constexpr size_t TCODE_DIGITS_MAX = 18;

// tcode_checks - the front and back check digits of a digit text
std::pair<char, char> tcode_checks(std::string_view digits)
{
    unsigned sum = 0;
    for (char c : digits) sum += (unsigned)(c - '0');
    return {(char)('0' + sum % 10), (char)('0' + (sum * 7 + 3) % 10)};
}

}  // namespace

// tcode_make - the time code that carries n
std::string tcode_make(long n)
{
    std::string digits = std::to_string(n < 0 ? 0 : n);
    auto [front, back] = tcode_checks(digits);
    return front + digits + back;
}

// tcode_check - n of a time code, 0 when it was altered; drops the last
// check digit of a good code
long tcode_check(std::string& code)
{
    if (code.size() < 3 || code.size() > TCODE_DIGITS_MAX + 2) return 0;
    for (char c : code)
        if (c < '0' || c > '9') return 0;
    std::string_view digits = std::string_view(code).substr(1, code.size() - 2);
    auto [front, back] = tcode_checks(digits);
    if (code.front() != front || code.back() != back) return 0;
    long n = std::strtol(std::string(digits).c_str(), nullptr, 10);
    code.pop_back();
    return n;
}

// secret_equal - compare two secrets without leaking where they differ
bool secret_equal(std::string_view a, std::string_view b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char x = i < a.size() ? (unsigned char)a[i] : 0;
        unsigned char y = i < b.size() ? (unsigned char)b[i] : 0;
        diff |= (unsigned char)(x ^ y);
    }
    return diff == 0;
}

// random_positive - a secret number from the system's random source
int random_positive()
{
    for (;;) {
        unsigned v = 0;
        ssize_t got = getrandom(&v, sizeof v, 0);
        if (got != (ssize_t)sizeof v) {
            if (got < 0 && errno == EINTR) continue;
            int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            got = fd < 0 ? -1 : read(fd, &v, sizeof v);
            if (fd >= 0) close(fd);
            if (got != (ssize_t)sizeof v) std::abort();  // no secret can be made
        }
        v &= 0x7fffffffu;
        if (v) return (int)v;
    }
}

// copy_bounded - at most n characters into a buffer of n + 1 bytes
char* copy_bounded(char* dst, const char* src, size_t n)
{
    if (!dst) return nullptr;
    dst[n] = '\0';
    if (!src) {
        dst[0] = '\0';
        return dst;
    }
    size_t len = strnlen(src, n);
    std::memcpy(dst, src, len);
    dst[len] = '\0';
    return dst + len + 1;
}

// append_bounded - appends so that the buffer of n + 1 bytes holds at most n
char* append_bounded(char* dst, const char* src, size_t n)
{
    if (!dst) return nullptr;
    size_t have = strnlen(dst, n);
    if (src) {
        size_t add = strnlen(src, n - have);
        std::memcpy(dst + have, src, add);
        have += add;
    }
    dst[have] = '\0';
    dst[n] = '\0';
    return dst;
}

// dup_text - a copy in memory of its own (free() it), nullptr for none
char* dup_text(const char* text) { return text ? strdup(text) : nullptr; }

// buf_printf - formats into a buffer keeping at most size - 2 characters;
// returns the length the whole text would have
int buf_printf(char* buf, size_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n;
    if (size < 2) {
        if (size) buf[0] = '\0';
        n = std::vsnprintf(nullptr, 0, fmt, ap);
    } else {
        n = std::vsnprintf(buf, size - 1, fmt, ap);
    }
    va_end(ap);
    return n;
}

namespace {
int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int byte_at(std::string_view t, size_t i) { return i < t.size() ? (unsigned char)t[i] : 0; }
}

// nocase_cmp - compare ignoring the case of ASCII letters
int nocase_cmp(std::string_view a, std::string_view b)
{
    return nocase_ncmp(a, b, std::max(a.size(), b.size()) + 1);
}

// nocase_ncmp - the same over at most n characters
int nocase_ncmp(std::string_view a, std::string_view b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        int x = fold(byte_at(a, i)), y = fold(byte_at(b, i));
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

// nocase_ncmp_locale - agreement of two texts ignoring case by the locale
int nocase_ncmp_locale(const char* a, const char* b, size_t n)
{
    if (!a || !b) return 1;
    for (size_t i = 0; i < n; i++) {
        int x = std::toupper((unsigned char)a[i]), y = std::toupper((unsigned char)b[i]);
        if (x != y) return 1;
        if (x == 0) break;
    }
    return 0;
}

// lower_text - lower case in place
std::string& lower_text(std::string& text)
{
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

// text_lower_inplace - lower case of a C text in place
char* text_lower_inplace(char* text)
{
    if (!text) return nullptr;
    for (char* p = text; *p; p++) *p = (char)std::tolower((unsigned char)*p);
    return text;
}

// path_slashes - backslashes of a path as slashes
std::string& path_slashes(std::string& path)
{
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// path_slashes - the same for a C text
char* path_slashes(char* path)
{
    if (!path) return nullptr;
    for (char* p = path; *p; p++)
        if (*p == '\\') *p = '/';
    return path;
}

// text_empty - no text or an empty one
bool text_empty(const char* text) { return !text || !*text; }

// cursor_append - adds a text at the end of a text being built
size_t cursor_append(std::string& cursor, std::string_view text)
{
    cursor += text;
    return text.size();
}

// split_fields - the fields of a line between separators
int split_fields(std::string_view line, std::vector<std::string_view>& fields,
                 std::string_view sep, int count)
{
    fields.clear();
    char s = sep.empty() ? '\0' : sep[0];
    size_t i = 0;
    while (i < line.size()) {
        size_t at = sep.empty() ? std::string_view::npos : line.find(s, i);
        if (at == std::string_view::npos) {
            fields.push_back(line.substr(i));
            break;
        }
        fields.push_back(line.substr(i, at - i));
        if ((long)fields.size() - 1 >= (long)count - 6 && at + 1 < line.size()) {
            emsg("%s", lang_get("E40: Too many tokens in this header line\n"));
            break;
        }
        i = at + 1;
    }
    return (int)fields.size();
}

namespace {

// addr_item_complete - one recipient item: an alias value, a completed
// bare name, or the item as it stands
std::string addr_item_complete(std::string_view item, std::string_view domain,
                               const alias_lookup_fn& lookup)
{
    bool blank = item.find_first_not_of(" \t") == std::string_view::npos;
    if (blank || item.find('@') != std::string_view::npos) return std::string(item);
    std::string value;
    if (lookup && lookup(item, value)) return value;
    if (domain.empty()) return std::string(item);
    return std::string(item) + "@" + std::string(domain);
}

}  // namespace

// addr_list_complete - a To, Cc or Bcc list made ready for sending
void addr_list_complete(std::string& list, std::string_view mail_domain,
                        const alias_lookup_fn& lookup)
{
    std::string out;
    bool quoted = false;
    int parens = 0;
    size_t start = 0;
    for (size_t k = 0; k <= list.size(); k++) {
        bool end = k == list.size();
        char c = end ? '\0' : list[k];
        if (!end) {
            if (c == '"') quoted = !quoted;
            if (quoted || c == '"') continue;
            if (c == '(') parens++;
            if (c == ')' && parens) parens--;
            if (parens || c == ')' || (c != ',' && c != '>')) continue;
        }
        out += addr_item_complete(std::string_view(list).substr(start, k - start), mail_domain, lookup);
        if (!end) out += c;
        start = k + 1;
    }
    list = std::move(out);
}

// send_limit_reached - counts one recipient against the daily limit
int send_limit_reached(int& sends, int& send_day)
{
    sends++;
    int limit = ini_get(INI_MAX_SENDS).empty() ? MAX_SENDS_DEFAULT : ini_int(INI_MAX_SENDS);
    if (sends < limit) return 0;
    time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    if (local.tm_yday == send_day) return 1;
    send_day = local.tm_yday;
    sends = 0;
    return 0;
}

// text_eq_nocase - two names equal when letters are folded: each byte from
// 0x41 to 0x7F counts with its 0x20 bit set (so "[" equals "{"); bytes from
// 0x80 up, the letters of other scripts, compare as they are
bool text_eq_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    auto fold = [](unsigned char c) { return c >= 0x41 && c <= 0x7F ? (unsigned char)(c | 0x20) : c; };
    for (size_t i = 0; i < a.size(); i++)
        if (fold((unsigned char)a[i]) != fold((unsigned char)b[i])) return false;
    return true;
}
