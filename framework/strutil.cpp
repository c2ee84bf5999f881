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

// word_take - the next word, up to one of the separators; text keeps what
// follows it
std::string word_take(std::string_view& text, std::string_view seps)
{
    size_t a = text.find_first_not_of(seps);
    if (a == std::string_view::npos) a = text.size();
    size_t b = text.find_first_of(seps, a);
    if (b == std::string_view::npos) b = text.size();
    std::string w(text.substr(a, b - a));
    text.remove_prefix(b);
    return w;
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

// bare_name - a word the mail domain can complete: no blank, quote,
// comment or bracket in it
bool bare_name(std::string_view word)
{
    return !word.empty() && word.find_first_of(" \t\"()<>[]:;\\") == std::string_view::npos;
}

// addr_item_complete - one recipient item: an alias value, a completed
// bare name, or the item as it stands (a name that is no address stays as
// it is, so the sender can refuse it by name)
std::string addr_item_complete(std::string_view item, std::string_view domain,
                               const alias_lookup_fn& lookup)
{
    size_t s = item.find_first_not_of(" \t");
    if (s == std::string_view::npos || item.find('@') != std::string_view::npos) return std::string(item);
    size_t e = item.find_last_not_of(" \t");
    std::string_view lead = item.substr(0, s), word = item.substr(s, e - s + 1);
    std::string value;
    if (lookup && lookup(word, value)) return std::string(lead) + value;
    if (domain.empty()) return std::string(item);
    if (size_t open = word.rfind('<'); open != std::string_view::npos) {  // "Name <name"
        std::string_view inner = word.substr(open + 1);
        if (!bare_name(inner)) return std::string(item);
        return std::string(item.substr(0, s + open + 1)) + std::string(inner) + "@" + std::string(domain);
    }
    if (!bare_name(word)) return std::string(item);
    return std::string(lead) + std::string(word) + "@" + std::string(domain);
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

// send_limit_reached - counts one recipient against the daily limit; the
// first recipient of a new day starts that day's count from nothing
int send_limit_reached(int& sends, int& send_day)
{
    time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    if (local.tm_yday != send_day) {
        send_day = local.tm_yday;
        sends = 0;
    }
    sends++;
    return sends >= ini_int(INI_MAX_SENDS) ? 1 : 0;
}
