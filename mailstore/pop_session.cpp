// pop_session.cpp - the POP3 client session: open with reuse and retries,
// the STAT/UIDL listing, QUIT, and the host, port and domain helpers
#include "mailstore/pop_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/pause.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/cache_io.h"
#include "mailstore/dele_journal.h"
#include "mailstore/mailstore.h"
#include "mailstore/scrambler.h"
#include "mailstore/user_record.h"

namespace {

// A hash of strings and views alike: the identifier table is searched with
// a view of an index field, without a copy of it. Not declared noexcept, so
// the table keeps each key's hash beside it (libstdc++ does for a hash that
// may throw): a lookup then walks its bucket without hashing the keys it
// passes, and a rehash hashes nothing again.
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// POP session state of this request.
struct pop_state_rec {
    int opened = -1;          // pophost entry that pop_open connected for
    bool logged_in = false;   // pop_open logged in on the open connection
    bool listed = false;      // STAT and UIDL were read on this connection
    int count = 0;            // message count of the listing
    // identifiers by message number, the table made on the first listing:
    // most requests never talk to the server and need none of it
    std::vector<std::string> uidl;
    // identifier -> lowest message number, built on the first lookup after
    // a listing (a fetch that finds its inbox in step makes none)
    std::unordered_map<std::string, int, text_hash, std::equal_to<>> by_id;
    bool by_id_ok = false;
    bool dele_sent = false;   // a DELE went out on this connection
    bool dele_hold = false;   // its deletions must not be committed
    std::set<int> deleted;    // the message numbers it deleted
    int capa = -1;            // CAPA not asked yet (-1), else the reply's lines
    std::vector<std::string> capa_lines;
    int port_default = -1;    // the setting `port`, once per request
    int smtp_port = -1;
    bool has_override = false;
    std::string domain_override;
    bool override_resolved = false;
} pop_state;

const std::string empty_text;

// uidl_slot - the table's entry of message n (1 to UIDL_MAX)
std::string& uidl_slot(int n)
{
    if (pop_state.uidl.size() <= (size_t)UIDL_MAX) pop_state.uidl.resize(UIDL_MAX + 1);
    return pop_state.uidl[n];
}

// pop_socket_close - drop the connection without a dialogue
void pop_socket_close()
{
    if (mail_socket >= 0) close(mail_socket);
    mail_socket = -1;
    readln_reset();
    pop_state.logged_in = false;
    pop_state.listed = false;
    pop_state.count = 0;
    pop_state.by_id_ok = false;
    pop_state.dele_sent = false;
    pop_state.dele_hold = false;
    pop_state.deleted.clear();
    dele_journal_session_end();
    pop_state.capa = -1;
    pop_state.capa_lines.clear();
}

// pop_connect - connect to host:port; 0 with *lookup set on failure
int pop_connect(const std::string& host, int port, int* lookup)
{
    std::string h = host;
    *lookup = 0;
    mail_socket = tcp_connect(h, port, lookup);
    return mail_socket >= 0;
}

// pop_greeting - read the greeting and drop what else came with it
int pop_greeting()
{
    if (!readln()) return 0;
    sock_drain();
    return 1;
}

// pop_user_pass - USER and PASS; 1 logged in, 0 refused (reply in
// readln_line), -1 the USER step failed
int pop_user_pass(const std::string& user, const std::string& pass, int delay)
{
    tcp_printf(mail_socket, "user %s\r\n", user.c_str());
    if (!pop_reply_ok()) return -1;
    tcp_printf(mail_socket, "pass %s\r\n", pass.c_str());
    if (delay > 0) {
        emsg_debug("++ adding delay of %d secs", delay);
        lib_pause_ms(delay * 1000);
    }
    return pop_reply_ok() ? 1 : 0;
}

// pop_login_failed - the end of a refused login: W10, W11 and the empty
// password note; the connection is not marked logged in
int pop_login_failed(const std::string& host, int port, const std::string& user,
                     const std::string& pass, const std::string& reply)
{
    pop_state.logged_in = false;
    user_info.pages_logged_out = true;
    if (!ini_bool(INI_HIDE_HOST) && !request_state.query_mode)
        f_error(lang_get("W10: Cannot login to host (%s:%d) \n"), host.c_str(),
                port);
    if (!user.empty())
        f_error(lang_get("W11: User or Password incorrect for %s (%s)\n"),
                user.c_str(), reply.c_str());
    else
        f_error("%s", lang_get("User or Password incorrect and NULL"));
    if (pass.empty()) f_error("Zero length password");
    return 0;
}

// pop_credentials - user and password for entry n, falling back to entry 0
int pop_credentials(int n, std::string& user, std::string& pass)
{
    auto& ph = user_info.pophosts;
    if (!ph[n].user.empty()) {
        user = ph[n].user;
        pass = ph[n].pass.value_or("");
        return 1;
    }
    if (ph[0].user.empty()) {
        emsg_debug("pop_open: No username for pophost %d and no pophost[0] setting", n);
        f_error("Username or password failed - pophost settings invalid");
        return 0;
    }
    emsg_debug("pop_open: No username for pophost %d reverting to %s", n, ph[0].user.c_str());
    user_info.pop_cur = 0;
    pop_state.opened = 0;
    user = ph[0].user;
    pass = ph[0].pass.value_or("");
    return 1;
}

// pop_connect_report - the user error and log line of a failed connect
void pop_connect_report(const std::string& host, int port, int lookup, bool retry)
{
    if (lookup)
        f_error(lang_get("DNS lookup for POP host %s failed"), host.c_str());
    else if (retry)
        f_error(lang_get("Cannot connect to POP host %s\n"), host.c_str());
    else
        f_error(lang_get("Cannot connect to POP host %s:%d"), host.c_str(), port);
    emsg_debug(retry ? "Can't connect to POP host %s Error: %d:%s"
                     : "Cannot connect to POP host %s Error: %d:%s",
               host.c_str(), lookup, tcp_error_text());
}

// pop_attempts - the attempt loop of pop_open on a connected socket
int pop_attempts(const std::string& host, int port, const std::string& user,
                 const std::string& pass)
{
    int left = ini_int(INI_POP_RETRY);
    const std::string busy = ini_str(INI_POP_BUSY);
    int delay = ini_int(INI_POP_DELAY);
    bool sendable = tcp_value_ok(user) && tcp_value_ok(pass);
    for (;;) {
        int r = -1;
        if (!pop_greeting())
            f_error("%s", lang_get("W12: No initial response from POP host"));
        else if (!sendable)
            return pop_login_failed(host, port, user, pass, "");
        else
            r = pop_user_pass(user, pass, delay);
        if (r == 1) {
            pop_state.logged_in = true;
            return 1;
        }
        std::string reply = readln_line;
        if (r == 0 && !reply.empty() && (busy.empty() || reply.find(busy) == std::string::npos))
            return pop_login_failed(host, port, user, pass, reply);
        if (left < 1) return pop_login_failed(host, port, user, pass, reply);
        left--;
        emsg_debug("pop connection failed for %s (%s) retrying...\n", user_info.user_id.c_str(),
                   reply.c_str());
        pop_close();
        lib_pause_ms(2000);
        int lookup = 0;
        if (!pop_connect(host, port, &lookup)) {
            pop_connect_report(host, port, lookup, true);
            return 0;
        }
    }
}

// pop_listing_line - one line of the UIDL listing; false ends it
bool pop_listing_line(const std::string& line)
{
    std::string_view text = line;
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = text.find_first_of(" \t", a);
    int n = std::atoi(line.c_str() + a);
    size_t c = b == std::string::npos ? b : text.find_first_not_of(" \t", b);
    std::string_view id;
    if (c != std::string::npos) id = text.substr(c, text.find_first_of(" \t\n", c) - c);
    if (n < 1 || n > UIDL_MAX) return true;  // beyond the table: skipped
    if (id.empty()) {
        uidl_slot(n) = BAD_UIDL;
        emsg(lang_get("E8: Bad uidl line in message %d\n"), n);
    } else {
        uidl_slot(n) = id;
    }
    return true;
}

// pop_uidl_read - the lines of a positive UIDL reply, up to "."
void pop_uidl_read()
{
    bool taking = true;
    while (readln()) {
        if (log_word("uidl_reply")) emsg_debug("<- %s", readln_line.c_str());
        if (readln_line == ".") break;
        if (taking) taking = pop_listing_line(readln_line);
    }
}

// header_value - the value of header NAME in LINE (after the name and one
// character), or nullptr
bool header_value(const std::string& line, const char* name, std::string& out)
{
    size_t n = std::strlen(name);
    if (line.size() < n || strncasecmp(line.c_str(), name, n) != 0) return false;
    out = line.size() > n ? line.substr(n + 1, MID_VALUE_MAX) : "";
    return true;
}

// get_mid_one - identifier of message i from its headers; -1 failed,
// 0 refused (filling ends), 1 stored
int get_mid_one(int i)
{
    tcp_printf(mail_socket, "top %d 0\r\n", i);
    if (!readln()) {
        emsg_debug("get_mid: top %d failed", i);
        return -1;
    }
    if (log_word("top_reply")) emsg_debug("<- %s", readln_line.c_str());
    if (!pop_ok(readln_line)) return 0;
    std::string mid, date;
    bool first = true, have_mid = false;
    while (readln() && readln_line != ".") {
        if (first && readln_line.rfind("-ERR", 0) == 0) {
            emsg_debug("get_mid: top %d failed", i);
            return -1;
        }
        first = false;
        if (header_value(readln_line, "message-id:", mid)) have_mid = true;
        header_value(readln_line, "date:", date);
    }
    if (!have_mid) {
        emsg_debug("Message had no msgid or uidl, you should upgrade your pop server\n");
        mid.clear();
        for (char c : date)
            if (!std::isspace((unsigned char)c)) mid += c;
    }
    get_mid_clean(mid);
    pop_uidl_set(i, mid);
    return 1;
}

}  // namespace

// pop_ok - a reply line is positive
int pop_ok(std::string_view line) { return !line.empty() && line[0] == '+'; }

// pop_reply_ok - read one reply line and test it
int pop_reply_ok() { return readln() && pop_ok(readln_line); }

// pop_is_open - a connection is open
bool pop_is_open() { return mail_socket >= 0; }

// pop_open - connect and log in to pophost entry n, reusing an open session
int pop_open(int n)
{
    if (n < 0 || n >= POPHOSTS_MAX) n = 0;
    if (mail_socket >= 0 && pop_state.logged_in && pop_state.opened == n) {
        emsg_debug("Pop already open\n");
        return 1;
    }
    if (mail_socket >= 0) pop_close();
    pop_state.opened = n;
    std::string host = pophost_name(n);
    int port = pophost_port(n);
    emsg_debug("Open socket to %s:%d\n", host.c_str(), port);
    if (!ini_get(INI_VALID_POP).empty() && !wild_list_match(ini_get(INI_VALID_POP), host)) {
        f_error(lang_get("Invalid POP host %s\n"), host.c_str());
        return 0;
    }
    int lookup = 0;
    if (!pop_connect(host, port, &lookup)) {
        pop_connect_report(host, port, lookup, false);
        return 0;
    }
    if (!user_token_read()) {
        f_error("Username or password failed\n");
        return 0;
    }
    std::string user, pass;
    if (!pop_credentials(n, user, pass)) return 0;
    if (pop_state.opened == 0 && n != 0) port = pophost_port(0);
    return pop_attempts(host, port, user, pass);
}

// pop_open_check - can this user log in to host on the port (no retries)
int pop_open_check(std::string_view user, std::string_view pass, std::string_view host, int port)
{
    std::string h(host);
    if (user.empty()) {
        if (!h.empty()) emsg_debug("Null username for pop_open_check of domain %s", h.c_str());
        return 0;
    }
    if (!ini_get(INI_VALID_POP).empty() && !wild_list_match(ini_get(INI_VALID_POP), h)) {
        f_error(lang_get("Invalid POP host %s\n"), h.c_str());
        return 0;
    }
    if (mail_socket >= 0) pop_close();
    pop_state.logged_in = false;
    emsg_debug("Open socket to %s:%d\n", h.c_str(), port);
    int lookup = 0;
    if (!pop_connect(h, port, &lookup)) {
        if (lookup)
            f_error(lang_get("DNS lookup for POP host %s failed"), h.c_str());
        else
            f_error(lang_get("Cannot connect to POP host %s Error: %d,%s"),
                    h.c_str(), lookup, tcp_error_text());
        return 0;
    }
    if (!pop_greeting()) {
        emsg_debug("pop_open_check: No initial response from POP host");
        return 0;
    }
    std::string u(user), p(pass);
    if (!tcp_value_ok(u) || !tcp_value_ok(p)) return 0;
    return pop_user_pass(u, p, ini_int(INI_POP_DELAY)) == 1;
}

// pop_close - QUIT and close the open session
void pop_close()
{
    if (mail_socket < 0) return;
    emsg_debug("Pop quit and close\n");
    // QUIT commits the deletions: only once the cache holds those messages
    // durably; otherwise RSET takes them back (the next fetch sends them again)
    bool taken_back = false;
    if (pop_state.dele_sent && (pop_state.dele_hold || !cache_sync())) {
        emsg_debug("Deletions taken back: the cache is not safe on disk (%s)",
                   pop_state.dele_hold ? "not written" : std::strerror(errno));
        tcp_printf(mail_socket, "rset\r\n");
        if (mail_socket >= 0) readln();
        taken_back = true;
    }
    if (mail_socket < 0) {
        pop_socket_close();
        return;
    }
    tcp_printf(mail_socket, "quit\r\n");
    if (mail_socket >= 0) {
        // only an answered QUIT commits: without one the journal keeps
        // the deletions for the next fetch
        if (readln() && pop_ok(readln_line)) {
            if (!taken_back) dele_journal_commit();
        } else if (!readln_line.empty()) {
            emsg_debug("pop_close: Invalid response to quit: %s\n", readln_line.c_str());
        }
    }
    pop_socket_close();
}

// pop_uidl_reset - the listing must be read again
void pop_uidl_reset() { pop_state.listed = false; }

// pop_uidl_list - STAT and UIDL, once per connection; the message count
int pop_uidl_list()
{
    if (pop_state.listed) return pop_state.count;
    pop_state.listed = true;
    pop_state.count = 0;
    for (auto& s : pop_state.uidl) s.clear();
    pop_state.by_id.clear();
    pop_state.by_id_ok = false;
    tcp_printf(mail_socket, "stat\r\n");
    if (!readln()) return 0;
    if (log_word("stat_reply")) emsg_debug("<- %s", readln_line.c_str());
    if (pop_ok(readln_line) && readln_line.size() > 4)
        pop_state.count = std::atoi(readln_line.c_str() + 4);
    if (pop_state.count <= 0) return pop_state.count = 0;
    tcp_printf(mail_socket, "uidl\r\n");
    if (!readln()) return pop_state.count = 0;
    if (!pop_ok(readln_line)) {
        var_set("nouidl", "WARNING: you should use a pop server that supports UIDL");
        if (!get_mid(pop_state.count)) pop_state.count = 0;
        return pop_state.count;
    }
    pop_uidl_read();
    return pop_state.count;
}

// pop_uidl_find - lowest message number with exactly this identifier
int pop_uidl_find(std::string_view id)
{
    if (!pop_state.by_id_ok) {
        pop_state.by_id.clear();
        pop_state.by_id.reserve((size_t)std::min(pop_state.count, UIDL_MAX));
        for (int i = 1; i < (int)pop_state.uidl.size(); i++) {
            const std::string& id = pop_state.uidl[i];
            if (id.empty()) continue;
            auto seen = pop_state.by_id.emplace(id, i);
            if (!seen.second && id != BAD_UIDL)
                emsg_debug(lang_get("Faulty POP: Duplicate uidl msgs %d,%d,%s"), seen.first->second, i, id.c_str());
        }
        pop_state.by_id_ok = true;
    }
    auto it = pop_state.by_id.find(id);
    return it == pop_state.by_id.end() ? -1 : it->second;
}

// pop_uidl_set - the identifier of message n, given by the fetch when the
// server had none
void pop_uidl_set(int n, std::string_view id)
{
    if (n < 1 || n > UIDL_MAX) return;
    uidl_slot(n) = id;
    pop_state.by_id_ok = false;
}

// pop_dele - DELE of message n; 1 when the server took it. The session
// remembers that a DELE went out, so no RSET undoes it.
int pop_dele(int n)
{
    pop_state.dele_sent = true;
    // a second DELE of one message would be refused as a failure
    if (!pop_state.deleted.insert(n).second) return 1;
    tcp_printf(mail_socket, "dele %d\r\n", n);
    if (pop_reply_ok()) return 1;
    pop_state.deleted.erase(n);
    return 0;
}

// pop_dele_done - the open session of pophost entry n deleted the message
// with this identifier
bool pop_dele_done(int n, std::string_view id)
{
    if (mail_socket < 0 || pop_state.opened != n || !pop_state.listed) return false;
    int msgno = pop_uidl_find(id);
    return msgno > 0 && pop_state.deleted.count(msgno);
}

// pop_dele_sent - a DELE went out on this session
bool pop_dele_sent() { return pop_state.dele_sent; }

// pop_dele_burst - DELE commands written together (their replies are the
// caller's to read, one each); the session remembers that a DELE went out
void pop_dele_burst(const std::vector<int>& numbers)
{
    pop_state.dele_sent = true;
    std::string burst;
    for (int n : numbers) {
        burst += "dele " + std::to_string(n) + "\r\n";
        pop_state.deleted.insert(n);
    }
    tcp_printf(mail_socket, "%s", burst.c_str());
}

// pop_capa_has - whether the server announces a capability (CAPA, asked
// once per connection; a server without CAPA announces nothing)
bool pop_capa_has(std::string_view word)
{
    if (mail_socket < 0) return false;
    if (pop_state.capa < 0) {
        pop_state.capa = 0;
        tcp_printf(mail_socket, "capa\r\n");
        if (pop_reply_ok()) {
            while (readln() && readln_line != ".") pop_state.capa_lines.push_back(readln_line);
            pop_state.capa = 1;
        }
    }
    for (const std::string& l : pop_state.capa_lines) {
        std::string_view first = std::string_view(l).substr(0, l.find(' '));
        if (first.size() == word.size() && nocase_ncmp(first, word, word.size()) == 0) return true;
    }
    return false;
}

// pop_list_all - every message's size from one "list"; false when the
// server refused it (the sizes are then asked one by one)
bool pop_list_all(std::unordered_map<int, long long>& sizes)
{
    sizes.clear();
    tcp_printf(mail_socket, "list\r\n");
    if (!pop_reply_ok()) return false;
    while (readln() && readln_line != ".") {
        int n = std::atoi(readln_line.c_str());
        size_t blank = readln_line.find(' ');
        if (n > 0 && blank != std::string::npos) sizes[n] = std::atoll(readln_line.c_str() + blank + 1);
    }
    return true;
}

// pop_dele_hold - the deletions of this session are not to be committed
// (what they delete is not safely in the cache): the close takes them back
void pop_dele_hold() { pop_state.dele_hold = true; }

// pop_uidl_get - identifier of message n of the listing
const std::string& pop_uidl_get(int n)
{
    if (n < 1 || (size_t)n >= pop_state.uidl.size()) return empty_text;
    return pop_state.uidl[n];
}

// get_mid - identifiers from the headers, for servers without UIDL
int get_mid(int count)
{
    for (int i = 1; i <= count && i <= UIDL_MAX; i++) {
        int r = get_mid_one(i);
        if (r < 0) return 0;
        if (r == 0) return 1;
    }
    return 1;
}

// get_mid_clean - identifier form of a Message-ID or Date
void get_mid_clean(std::string& text)
{
    for (char& c : text) {
        unsigned char u = (unsigned char)c;
        bool keep = u < 0x80 && (std::isalnum(u) || c == '@');
        if (!keep) c = '_';
    }
}

// pophost_name - host to connect to for entry n
std::string pophost_name(int n)
{
    if (n < 0 || n >= POPHOSTS_MAX) n = 0;
    const std::string host = user_info.pophosts[n].host.value_or("");
    const std::string& conf = ini_get(INI_POPHOST);
    const std::string& orig = ini_get(INI_ORIGINAL_POPHOST);
    if (n == 0 && !orig.empty() && !conf.empty() && host == orig) return conf;
    if (!host.empty()) return host;
    if (!conf.empty()) return conf;
    return tcp_hostname();
}

// pop_port_default - the setting `port` (110 when unset)
int pop_port_default()
{
    if (pop_state.port_default < 0) {
        pop_state.port_default = ini_int(INI_PORT);
    }
    return pop_state.port_default;
}

// pophost_port - port to connect to for entry n
int pophost_port(int n)
{
    if (n <= 0 || n >= POPHOSTS_MAX) return pop_port_default();
    int p = std::atoi(user_info.pophosts[n].port.c_str());
    return p > 0 ? p : (int)ini_default_int(INI_PORT);
}

// pophost_port_str - the port as index records and pages show it
std::string pophost_port_str(int n)
{
    if (n >= 1 && n < POPHOSTS_MAX && !user_info.pophosts[n].port.empty())
        return user_info.pophosts[n].port;
    return ini_str(INI_PORT);
}

// cur_host - host of the current pophost entry ("" when none)
static std::string cur_host()
{
    int c = user_info.pop_cur;
    if (c < 0 || c >= POPHOSTS_MAX) c = 0;
    return user_info.pophosts[c].host.value_or("");
}

// smtp_host - the SMTP server to send through
std::string smtp_host()
{
    const std::string& s = ini_get(INI_SMTPHOST);
    if (s.empty()) return tcp_hostname();
    if (s == "$pophost") return cur_host().empty() ? s : cur_host();
    return s;
}

// smtp_port - the setting `smtp_port`, 25 when unset
int smtp_port()
{
    if (pop_state.smtp_port < 0) {
        pop_state.smtp_port = ini_int(INI_SMTP_PORT);
    }
    return pop_state.smtp_port;
}

// domain_override_set - the user's own mail domain, for this request
void domain_override_set(std::string_view text)
{
    pop_state.has_override = true;
    pop_state.override_resolved = false;
    pop_state.domain_override = text;
}

// mail_domain - domain of the user's own addresses
std::string mail_domain()
{
    if (pop_state.has_override) {
        if (pop_state.domain_override == "$pophost" && !pop_state.override_resolved &&
            !cur_host().empty()) {
            pop_state.domain_override = cur_host();
            pop_state.override_resolved = true;
        }
        return pop_state.domain_override;
    }
    std::string d = ini_get(INI_DOMAIN);
    if (d == "$pophost") d = cur_host();
    if (d.empty()) d = tcp_hostname();
    return d;
}

// text_rtrim - drop trailing blanks, tabs, CR and LF
std::string& text_rtrim(std::string& text)
{
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
    return text;
}

// no_trash_on - deleted messages get no trash copy
int no_trash_on()
{
    const std::string& v = ini_get(INI_NO_TRASH);
    return v.empty() || v == "true" || v == "TRUE";
}

// attach_name_clean - a part's file name made safe for a download link
std::string attach_name_clean(std::string_view name)
{
    if (name.empty()) return "attach";
    std::string out;
    for (unsigned char c : name)
        if (c < 0x80 && (std::isalnum(c) || c == '_' || c == '-' || c == '.')) out += (char)c;
    if (out.size() > ATTACH_NAME_MAX) out.resize(ATTACH_NAME_MAX);
    return out;
}

// pop_session_reset - forget the session state (tests)
void pop_session_reset()
{
    if (mail_socket >= 0) pop_socket_close();
    pop_state = pop_state_rec();
}
