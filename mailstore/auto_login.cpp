// auto_login.cpp - the `auto_login` settings lines, the pass file and the
// redirect that hands a user over to another program
#include "mailstore/auto_login.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/framework.h"
#include "framework/lib/format.h"
#include "framework/lib/io.h"
#include "mailstore/user_record.h"

std::array<auto_login_entry, AUTO_LOGIN_MAX + 1> auto_login_table;

namespace {

constexpr std::string_view SERVER_MARK = "$(server)";
constexpr std::string_view WORKAREA_MARK = "$(workarea)";
constexpr std::string_view PASS_FILE_PREFIX = "pf_";
constexpr size_t PASS_FILE_RANDOM = 6;  // letters or digits after the prefix
// Tries at a free name before the directory counts as full.
constexpr int PASS_FILE_TRIES = 100;

// next_word - the next word of the settings line; t keeps what follows
std::string next_word(std::string_view& t, bool line_ends = true)
{
    return word_take(t, line_ends ? " \t\r\n" : " \t");
}

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// pass_file_name_ok - "pf_" and six letters or digits, nothing else
bool pass_file_name_ok(std::string_view name)
{
    if (name.size() != PASS_FILE_PREFIX.size() + PASS_FILE_RANDOM || !name.starts_with(PASS_FILE_PREFIX))
        return false;
    for (char c : name.substr(PASS_FILE_PREFIX.size()))
        if (!alnum(c)) return false;
    return true;
}

// pass_file_new_name - a name the receiver accepts, from the random source
std::string pass_file_new_name()
{
    static const char set[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name(PASS_FILE_PREFIX);
    for (size_t i = 0; i < PASS_FILE_RANDOM; i++) name += set[random_positive() % (sizeof set - 1)];
    return name;
}

// query_text_escape - query text for a Location: its own '&', '=' and
// escapes keep their meaning, every byte that could end or bend the URL is
// percent-encoded
std::string query_text_escape(std::string_view t) { return percent_keep(t, "-._~!$&'()*+,;=:@/?%"); }

// server_authority - this server as the browser reached it: SERVER_NAME,
// and the port when it is not the scheme's own (the web server leaves it
// out of the name, and a redirect without it would go to another server)
std::string server_authority()
{
    std::string s = request_state.server_name_raw;
    int port = request_state.server_port;
    int usual = request_state.scheme == "https://" ? 443 : 80;
    size_t bracket = s.rfind(']');
    bool has_port = s.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
    if (port > 0 && port != usual && !has_port) s += ":" + std::to_string(port);
    return s;
}

// transfer_failed - the user's error of every failed hand-over
int transfer_failed(int n)
{
    f_error(lang_get("Transfer %d failed"), n);
    return 0;
}

// pass_file_dir - the directory part of the pass file's path template
std::string pass_file_dir(const std::string& dir)
{
    if (dir.starts_with(WORKAREA_MARK)) return work_path("") + dir.substr(WORKAREA_MARK.size()) + "/";
    return dir + "/";
}

// pass_file_make - the pass file in the entry's directory under a fresh
// name; the name sent to the receiver, "" on failure (logged)
std::string pass_file_make(const std::string& dir, std::string_view text)
{
    std::string base = pass_file_dir(dir);
    for (int i = 0; i < PASS_FILE_TRIES; i++) {
        std::string name = pass_file_new_name();
        std::string path = base + name + ".tmp";
        if (pass_file_write(path, text)) return name;
        if (errno == EEXIST) continue;
        emsg_debug("Open %s failed: %s\n", path.c_str(), std::strerror(errno));
        return "";
    }
    emsg_debug("Can't make temp file based on %spf_XXXXXX\n", base.c_str());
    return "";
}

// scramble - the bytes of the user name, repeated, added or taken away
int scramble(std::string& text, std::string_view user, int sign)
{
    if (user.empty()) return 0;
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)(unsigned char)((unsigned char)text[i] + sign * (unsigned char)user[i % user.size()]);
    return 1;
}

}  // namespace

// ini_auto_login_add - one `auto_login` line into its entry
int ini_auto_login_add(std::string_view text)
{
    std::string word = next_word(text, false);
    int n = std::atoi(word.c_str());
    if (n < 1 || n > AUTO_LOGIN_MAX) {
        emsg_debug("faulty auto_login line n = %d\n", n);
        return 0;
    }
    std::string url = next_word(text);
    if (url.empty()) return 0;
    auto_login_entry& e = auto_login_table[n];
    e = auto_login_entry{url, "", ""};
    e.dir = next_word(text);
    if (e.dir.empty()) return 1;
    e.extra = next_word(text);
    return 1;
}

void auto_login_reset() { auto_login_table = {}; }

int pass_file_scramble(std::string& text, std::string_view user) { return scramble(text, user, 1); }
int pass_file_unscramble(std::string& text, std::string_view user) { return scramble(text, user, -1); }

// pass_file_write - the one line of a pass file, in a file that did not
// exist before; 1, or 0 with errno set (EEXIST: the name is taken)
int pass_file_write(const std::string& path, std::string_view text)
{
    fd_owner fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return 0;
    std::string line(text);
    line += '\n';
    if (write_all(fd.get(), line) && close(fd.release()) == 0) return 1;
    int e = errno;
    unlink(path.c_str());
    errno = e;
    return 0;
}

// auto_login_location - where the browser goes: the entry's program with
// the command, the user, the pass file and the extra query texts
std::string auto_login_location(const auto_login_entry& e, std::string_view user, std::string_view file,
                                std::string_view extra)
{
    std::string req_extra(extra);
    url_decode(req_extra);
    if (text_has_control(user) || text_has_control(req_extra) || text_has_control(e.url) ||
        text_has_control(e.extra))
        return "";
    std::string loc;
    if (e.url.starts_with(SERVER_MARK)) {
        std::string server = server_authority();
        if (text_has_control(server)) return "";
        loc = request_state.scheme + server + e.url.substr(SERVER_MARK.size());
    } else {
        loc = e.url;
    }
    bool comma = e.extra.starts_with(',');
    loc += "?cmd=auto_login" + (comma ? query_text_escape(e.extra) : std::string());
    // the user name as one value: its own '&', '=' and bytes above ASCII escaped too
    loc += "&user=" + query_text_escape(url_escape(user)) + "&pass_file=" + std::string(file);
    if (!comma && !e.extra.empty()) loc += "&" + query_text_escape(e.extra);
    if (!req_extra.empty())
        loc += req_extra[0] == ',' ? query_text_escape(req_extra.substr(1)) : "&" + query_text_escape(req_extra);
    return loc + "&&";
}

// send_auto_login - the user handed over to configured target n
int send_auto_login(int)
{
    int n = std::atoi(form_get("n").c_str());
    if (n < 1 || n > AUTO_LOGIN_MAX) {
        emsg_debug("Invalid send_auto_login n=%d\n", n);
        return transfer_failed(n);
    }
    const auto_login_entry& e = auto_login_table[n];
    if (e.url.empty()) {
        emsg_debug("no url for send_auto_login %d\n", n);
        return transfer_failed(n);
    }
    if (user_info.user_id.empty()) {
        emsg_debug("no user_info for send_auto_login %d\n", n);
        return transfer_failed(n);
    }
    const PophostEntry& p = user_info.pophosts[0];
    if (p.user.empty() || !p.pass || p.pass->empty()) {
        emsg_debug("No user or pass for send_auto_login\n");
        return transfer_failed(n);
    }
    if (e.dir.empty()) {
        emsg_debug("no pass file directory for send_auto_login %d\n", n);
        return transfer_failed(n);
    }
    std::string user = p.user.substr(0, TEXT_MAX);
    std::string pass = p.pass->substr(0, PASS_FILE_TEXT_MAX);
    pass_file_scramble(pass, user);
    // the receiver reads one line up to its first CR or LF
    if (pass.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
        emsg_debug("The password of %s cannot go through a pass file\n", user_info.user_id.c_str());
        return transfer_failed(n);
    }
    // checked before the file is made, so a refusal leaves none behind
    if (auto_login_location(e, user, "", form_get("extra")).empty()) {
        emsg_debug("Control characters in the target of send_auto_login %d\n", n);
        return transfer_failed(n);
    }
    std::string name = pass_file_make(e.dir, pass);
    if (name.empty()) return transfer_failed(n);
    gprintf("Content-type: text/html\n");
    gprintf("Location: %s\n\n", auto_login_location(e, user, name, form_get("extra")).c_str());
    return 1;
}

// pass_files_expire - pass files of a work area that nobody came to read,
// removed once past their age (the purge calls it); the number removed
int pass_files_expire(const std::string& dir)
{
    std::string base = dir;
    if (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<std::string> names;
    dir_wild_list(base, std::string(PASS_FILE_PREFIX) + "*.tmp", names, 3000);
    time_t now = std::time(nullptr);
    int removed = 0;
    for (const std::string& n : names) {
        if (!pass_file_name_ok(n.substr(0, n.size() - 4))) continue;
        std::string path = base + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime <= PASS_FILE_MAX_AGE)
            continue;
        if (unlink(path.c_str()) == 0) {
            emsg_debug("Removed unread pass file %s\n", path.c_str());
            removed++;
        }
    }
    return removed;
}

// pass_file_read - the password a pass file of the work area hands over; the
// file is gone afterwards, whatever it held
std::string pass_file_read(std::string_view name, std::string_view user)
{
    if (name.empty() || user.empty()) return "";
    std::string shown = line_clean(name);
    if (name.find_first_of("/\\") != std::string_view::npos || !pass_file_name_ok(name)) {
        emsg_debug("pass_file name contains invalid characters %s\n", shown.c_str());
        return "";
    }
    std::string path = work_path(name) + ".tmp";
    fd_owner fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        emsg_debug("Can't open pass_file %s Error: %s\n", path.c_str(), std::strerror(errno));
        return "";
    }
    struct stat st;
    bool fresh = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                 (long)(std::time(nullptr) - st.st_mtime) <= PASS_FILE_MAX_AGE;
    std::string line;
    if (fresh) {
        char buf[PASS_FILE_TEXT_MAX];
        ssize_t got;
        while (line.size() < PASS_FILE_TEXT_MAX &&
               (got = read(fd.get(), buf, PASS_FILE_TEXT_MAX - line.size())) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                emsg_debug("Read error on pass_file %s Error: %s\n", path.c_str(), std::strerror(errno));
                break;
            }
            line.append(buf, (size_t)got);
            if (line.find_first_of("\r\n") != std::string::npos) break;
        }
        size_t cut = line.find_first_of("\r\n");
        if (cut != std::string::npos) line.resize(cut);
        if (line.size() > PASS_FILE_TEXT_MAX) line.resize(PASS_FILE_TEXT_MAX);
    } else {
        emsg_debug("Stale pass_file %s refused\n", path.c_str());
    }
    fd.reset();
    // a pass file serves once: what cannot be removed is not used
    if (unlink(path.c_str()) != 0) {
        emsg_debug("Failed to remove pass_file %s Error: %s\n", path.c_str(), std::strerror(errno));
        return "";
    }
    if (!fresh) return "";
    pass_file_unscramble(line, user);
    return line;
}
