// net.cpp - the NET client: POP, SMTP and POPPASS channels of one record
//
// See net.h. Every wait uses poll with the record's time-out, connect is
// bounded by it, and writes go out whole.
#include "framework/lib/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "framework/lib/list.h"
#include "framework/lib/socket_lines.h"
#include "framework/lib/format.h"

namespace {

const char* const NET_UNDEFINED = "NET has not been defined";
std::string error_buf = NET_UNDEFINED;
std::string line_buf;

// check - a usable record: null gives false, an uninitialised one ends the run
bool check(const NET* n)
{
    if (!n) return false;
    if (n->magic != NET_MAGIC) {
        std::perror("Error Using Network before Init\n");
        std::exit(1);
    }
    return true;
}

// vreport - "NET: " and the formatted message to a callback
void vreport(net_report_fn cb, const char* fmt, va_list ap)
{
    if (!cb) return;
    char msg[NET_REPORT_MAX + 1];
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    std::string text = "NET: ";
    text += msg;
    if (text.size() > NET_REPORT_MAX) text.resize(NET_REPORT_MAX);
    cb("%s", text.c_str());
}

// net_log - a trace line of the record, "NET: " in front
__attribute__((format(printf, 2, 3))) void net_log(NET* n, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vreport(n->log, fmt, ap);
    va_end(ap);
}

// net_err - a failure report of the record, "NET: " in front
__attribute__((format(printf, 2, 3))) void net_err(NET* n, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vreport(n->err, fmt, ap);
    va_end(ap);
}

// wipe - overwrite a secret before its memory goes back
void wipe(std::optional<std::string>& s)
{
    if (s && !s->empty()) std::memset(s->data(), 0, s->size());
    s.reset();
}

// timeout_ms - the record's time-out for poll (-1: waiting switched off)
int timeout_ms(const NET* n)
{
    long ms = n->t_sec * 1000 + n->t_usec / 1000;
    return n->t_sec * 1000000 + n->t_usec < 0 ? -1 : (int)ms;
}

// starts_word - whether a text begins with a word, ignoring letter case
bool starts_word(const std::string& text, const char* word)
{
    return strncasecmp(text.c_str(), word, std::strlen(word)) == 0;
}

// shown - a command or reply as reports may show it: secrets masked
std::string shown(const std::string& text)
{
    if (starts_word(text, "newpass")) return "newpass ****";
    if (starts_word(text, "pass")) return "pass ****";
    return text;
}

// trace - one line of the dialogue in the log, secrets masked
void trace(NET* n, const char* dir, const std::string& text)
{
    std::string s = shown(text);
    if (s != text) net_log(n, "%s %s", dir, s.c_str());
    else net_log(n, "%s {%s}", dir, text.c_str());
}

// leading_number - the number a reply begins with, 0 when none
int leading_number(const char* reply)
{
    return std::isdigit((unsigned char)reply[0]) ? std::atoi(reply) : 0;
}

}  // namespace

// net_init - an empty record with its callbacks
int net_init(NET* n, net_report_fn err, net_report_fn log)
{
    if (!n) return 0;
    *n = NET{};
    n->magic = NET_MAGIC;
    n->err = err;
    n->log = log;
    return 1;
}

// net_free - close the channels and release every text of the record
int net_free(NET* n)
{
    if (!check(n)) return 0;
    net_close(n);
    for (auto& h : n->host) h.reset();
    n->user.reset();
    wipe(n->pass);
    n->reply.reset();
    return 1;
}

// net_set_user - the user name and password of the login
int net_set_user(NET* n, const char* user, const char* pass)
{
    if (!check(n)) return 0;
    if (!user || !pass) {
        if (!user) net_err(n, "Memory Allocation Error -- username in net_set_user");
        else if (n->err) n->err("%s", "Memory Allocation Error -- password in net_set_user");
        n->code = 10;
        return 0;
    }
    wipe(n->pass);
    n->user = user;
    n->pass = pass;
    net_log(n, "net set username and password.");
    net_log(n, "  username = %s.", user);
    return 1;
}

// net_set - the server of one channel
int net_set(NET* n, const char* host, int port, int ch)
{
    if (!check(n) || ch < 0 || ch >= NET_CHANNELS) return 0;
    if (!host) {
        net_err(n, "Memory Allocation Error -- ipaddress in net_set_user");
        n->code = 11;
        return 0;
    }
    n->host[ch] = host;
    n->port[ch] = port;
    static const char* const names[] = {"POP", "SMTP", "POPPASS"};
    net_log(n, "%s Connection information setup.", names[ch]);
    net_log(n, "  IP Address = %s", host);
    net_log(n, "        Port = %d", port);
    return 1;
}

// net_set_timeout - the wait of every poll (a negative total: no waiting)
int net_set_timeout(NET* n, long sec, long usec)
{
    if (!check(n)) return 0;
    n->t_sec = sec;
    n->t_usec = usec;
    return 1;
}

// net_start - start-up trace
int net_start(NET* n)
{
    if (!check(n)) return 0;
    net_log(n, "net started.");
    return 1;
}

// net_reply_ok - the acceptance rule for greetings and replies
int net_reply_ok(NET* n, const char* reply)
{
    if (!check(n) || !reply) return 0;
    if (reply[0] && reply[1] == 'O' && reply[2] == 'K') return 1;
    int num = leading_number(reply);
    bool ok = std::strncmp(reply, "-ERR", 4) != 0 &&
              (num == 250 || num == 354 || num == 221 || num == 220 || num == 200 || (num > 0 && num < 400));
    if (ok) return 1;
    n->code = num;
    n->reply = reply;
    return 0;
}

// net_pop_smtp_open - connect one channel and check the server's greeting
int net_pop_smtp_open(NET* n, int ch)
{
    if (!check(n)) return 0;
    if (ch < 0 || ch >= NET_CHANNELS) {
        net_err(n, "Unexpected server type in net_pop_smtp_open...");
        return 0;
    }
    if (n->sock[ch] >= 0) {
        net_log(n, "Connection %d is already up...", ch);
        return 1;
    }
    std::optional<std::string>& host = n->host[ch];
    if (!host || host->size() <= 3) {
        net_err(n, "Could not open net -- IP Address not set {%d}", ch);
        return 0;
    }
    if (n->port[ch] == 0) {
        net_err(n, "Could not open net -- Port not set {%d}", ch);
        return 0;
    }
    for (char& c : *host) c = (char)std::tolower((unsigned char)c);
    int unresolved = 0, t = timeout_ms(n);
    int fd = sock_connect(*host, n->port[ch], t < 0 ? NET_TIMEOUT_DEFAULT : std::max(t / 1000, 1),
                          std::isdigit((unsigned char)(*host)[0]), &unresolved);
    n->code = errno;
    if (fd < 0) {
        net_err(n, unresolved ? "gethostbyname failed." : "Connection to Socket Failed.");
        return 0;
    }
    n->sock[ch] = fd;
    net_log(n, "Channel successfully opened.");
    const char* greeting = net_read_line(n, ch);
    if (!greeting) {
        net_err(n, "No reply message received.");
        return 0;
    }
    net_log(n, "%s %s", "Server -->", greeting);
    return net_reply_ok(n, greeting);
}

// net_pop_login - "user" and "pass" on the POP channel
int net_pop_login(NET* n)
{
    if (!check(n) || !n->user || !n->pass) return 0;
    return net_cmd(n, NET_POP, "user %s", n->user->c_str()) == 1 &&
           net_cmd(n, NET_POP, "pass %s", n->pass->c_str()) == 1;
}

// open_fail - report a failure of net_open and keep its code
int open_fail(NET* n, int code, const char* text, bool quit)
{
    if (quit) net_quit(n);
    net_err(n, "%s", text);
    n->code = code;
    return code;
}

// net_open - connect (and log in) as the set ports say; 0 or an error code
int net_open(NET* n)
{
    if (!check(n)) return 100;
    if (n->port[NET_POPPASS]) {
        if (!net_pop_smtp_open(n, NET_POPPASS)) return open_fail(n, 32, "Failed to connect to POPPASS port", false);
        if (!n->user || !n->pass || net_cmd(n, NET_POPPASS, "user %s", n->user->c_str()) != 1 ||
            net_cmd(n, NET_POPPASS, "pass %s", n->pass->c_str()) != 1) {
            net_log(n, "Failed password check to POPPASS");
            return n->code = 30;
        }
        return 0;
    }
    if (!n->port[NET_SMTP] && !n->port[NET_POP]) return open_fail(n, 33, "Unexpected connection type in net_open", false);
    if (!net_pop_smtp_open(n, NET_POP)) return open_fail(n, 32, "Connection to pop server failed in net_open", false);
    if (!net_pop_login(n)) return open_fail(n, 30, "Pop Password/Username Failed", false);
    if (!n->port[NET_SMTP]) return 0;
    if (!net_pop_smtp_open(n, NET_SMTP)) return open_fail(n, 32, "Failed to open SMTP server correctly", true);
    const char* helo = n->host[NET_SMTP] ? n->host[NET_SMTP]->c_str() : "";
    if (net_cmd(n, NET_SMTP, "HELO %s", helo) != 1) return open_fail(n, 31, "SMTP 'HELO' command failed", true);
    return 0;
}

// net_cmd - send one command and check its reply
int net_cmd(NET* n, int ch, const char* fmt, ...)
{
    if (!check(n) || ch < 0 || ch >= NET_CHANNELS) return 0;
    if (n->sock[ch] < 0) return 1;
    va_list ap;
    va_start(ap, fmt);
    char buf[NET_REPORT_MAX + 2];
    int len = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string cmd(buf, std::min(std::strlen(buf), NET_REPORT_MAX));
    while (!cmd.empty() && (cmd.back() == '\r' || cmd.back() == '\n')) cmd.pop_back();
    trace(n, "Server <--", cmd);
    // A line end inside a value would start a command of its own.
    if (len < 0 || cmd.size() > NET_LINE_MAX || !tcp_value_ok(cmd) || !net_write_line(n, ch, cmd)) {
        net_err(n, "On %d -- Failed to write command {%s}", ch, shown(cmd).c_str());
        return 0;
    }
    const char* reply = net_read_line(n, ch);
    if (!reply) {
        if (starts_word(cmd, "QUIT")) return -1;
        net_log(n, "On %d -- Failed to read responce from command {%s}", ch, shown(cmd).c_str());
        return 0;
    }
    trace(n, "Server -->", reply);
    if (net_reply_ok(n, reply)) return 1;
    net_log(n, "On %d -- Command Error located {%s}", ch, reply);
    return 0;
}

// net_read - the next CRLF line of a channel: its length plus 2, 0 when the
// connection ended or failed, -1 when the wait failed or timed out
int net_read(NET* n, int ch, std::string& line)
{
    line.clear();
    if (!check(n)) return 0;
    if (ch < 0 || ch >= NET_CHANNELS) {
        net_err(n, "Incorrect port to read {%d}", ch);
        return 0;
    }
    for (;;) {
        size_t crlf = n->rbuf.find("\r\n");
        if (crlf != std::string::npos) {
            line.assign(n->rbuf, 0, crlf);
            n->rbuf.erase(0, crlf + 2);
            return (int)crlf + 2;
        }
        if (n->sock[ch] < 0 || n->rbuf.size() >= NET_READ_MAX) return 0;
        int t = timeout_ms(n);
        if (t >= 0) {
            int w = sock_wait(n->sock[ch], POLLIN | POLLPRI, t);
            if (w <= 0) {
                n->code = w == 0 ? ETIMEDOUT : errno;
                net_log(n, "setting timeout failed");
                return -1;
            }
            if (!(w & (POLLIN | POLLHUP))) {
                n->code = errno;
                return 0;
            }
        }
        char buf[4096];
        ssize_t got = read(n->sock[ch], buf, sizeof buf);
        if (got <= 0) {
            n->code = got < 0 ? errno : 0;
            return 0;
        }
        n->rbuf.append(buf, (size_t)got);
    }
}

// net_read_line - the next line of a channel in the library's buffer, or null
const char* net_read_line(NET* n, int ch)
{
    return net_read(n, ch, line_buf) > 0 ? line_buf.c_str() : nullptr;
}

// net_write - write a text unchanged and whole
int net_write(NET* n, int ch, const std::string& text)
{
    if (!check(n) || ch < 0 || ch >= NET_CHANNELS || n->sock[ch] < 0) return 0;
    int t = timeout_ms(n);
    int w = sock_wait(n->sock[ch], POLLOUT, t);
    if (w < 0 || (w == 0 && t >= 0)) {
        net_log(n, "setting timeout failed");
        return -1;
    }
    if (w > 0 && (w & (POLLERR | POLLNVAL)) && !(w & POLLOUT)) {
        net_log(n, "Write Exception Error -- out-of-band data or any exceptional error condition");
        n->code = errno;
        return 0;
    }
    if (!sock_write_all(n->sock[ch], text, t)) {
        net_err(n, "net_write failed to write data correctly.");
        return 0;
    }
    return 1;
}

// net_write_line - a text (whole: a message line is never cut) with its
// trailing line ends made one CR LF
int net_write_line(NET* n, int ch, const std::string& text)
{
    std::string s = text;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return net_write(n, ch, s + "\r\n");
}

// net_printf_line - format a line and write it
int net_printf_line(NET* n, int ch, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = str_vformat(fmt, ap);
    va_end(ap);
    return net_write_line(n, ch, s);
}

// net_check - whether a channel is open
int net_check(NET* n, int ch)
{
    if (!check(n)) return 0;
    if (ch < 0 || ch >= NET_CHANNELS) {
        net_err(n, "Unexpected server type in net_check...");
        return 0;
    }
    return n->sock[ch] >= 0;
}

// net_close - close every open channel
int net_close(NET* n)
{
    if (!check(n)) return 0;
    for (int ch = 0; ch < NET_CHANNELS; ch++) {
        if (n->sock[ch] < 0) continue;
        int r = close(n->sock[ch]);
        n->sock[ch] = -1;
        if (r < 0) {
            net_err(n, "Channel %d close failed", ch);
            n->code = errno;
            return 0;
        }
        net_log(n, "Channel %d close successfully", ch);
    }
    n->rbuf.clear();
    return 1;
}

// net_quit - QUIT on the SMTP, POP and POPPASS channels, then close them
int net_quit(NET* n)
{
    if (!check(n)) return 0;
    for (int ch : {NET_SMTP, NET_POP, NET_POPPASS}) net_cmd(n, ch, "QUIT");
    return net_close(n);
}

// net_newpass - change the password through the POPPASS service
int net_newpass(NET* n, const char* newpass)
{
    if (!check(n) || !newpass) return 0;
    if (!n->port[NET_POPPASS]) {
        net_err(n, "Port for POPPASS has not been set");
        return 0;
    }
    if (net_open(n) != 0) {
        net_log(n, "Connection to POPPASS Failed to open");
        return 0;
    }
    if (net_check(n, NET_POPPASS) && net_cmd(n, NET_POPPASS, "newpass %s", newpass) == 1) {
        net_log(n, "Password has been changed at POPPASS");
        return 1;
    }
    net_log(n, "New Password Failed at POPPASS");
    return 0;
}

// net_error_text - the text of the last error
const char* net_error_text(NET* n)
{
    if (!check(n)) return error_buf.c_str();
    char buf[NET_REPORT_MAX + 1];
    const char* pop = n->host[NET_POP] ? n->host[NET_POP]->c_str() : nullptr;
    switch (n->code) {
    case 10: error_buf = "Memory Allocation Error -- in net_set_user"; break;
    case 11: error_buf = "Memory Allocation Error -- in net_set"; break;
    case 30:
        std::snprintf(buf, sizeof buf, "Incorrect Username/Password (%s)", n->reply ? n->reply->c_str() : "unknown");
        error_buf = buf;
        break;
    case 31: error_buf = "SMTP 'HELO' command failed"; break;
    case 32:
        std::snprintf(buf, sizeof buf, "Failed to Connected to %s", pop ? pop : "'invalid ip address'");
        error_buf = buf;
        break;
    case 33: error_buf = "Connection not POP/SMTP/POPPASS"; break;
    default:
        if (n->reply) error_buf = *n->reply;
        else if (n->code > 0 && n->code < 200) error_buf = std::strerror(n->code);
        else error_buf = "Unexpected Error";
    }
    if (error_buf.size() > NET_REPORT_MAX) error_buf.resize(NET_REPORT_MAX);
    return error_buf.c_str();
}

// net_error_code - the last error code (1 for a null record)
int net_error_code(NET* n) { return check(n) ? n->code : 1; }

// net_get_host - a channel's host, or null
const char* net_get_host(NET* n, int ch)
{
    if (!check(n) || ch < 0 || ch >= NET_CHANNELS || !n->host[ch]) return nullptr;
    return n->host[ch]->c_str();
}

// net_get_port - a channel's port, or 0
int net_get_port(NET* n, int ch)
{
    if (!check(n) || ch < 0 || ch >= NET_CHANNELS) return 0;
    return n->port[ch];
}

// net_get_user - the login's user name, or null
const char* net_get_user(NET* n) { return check(n) && n->user ? n->user->c_str() : nullptr; }

// net_errno - the current system error number
int net_errno() { return errno; }

// net_reset - the library's texts as a new process has them
void net_reset()
{
    error_buf = NET_UNDEFINED;
    line_buf.clear();
}
