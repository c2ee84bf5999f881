// socket_lines.cpp - connect, write commands and read CRLF lines for POP3/SMTP
//
// See socket_lines.h. State is one process-wide record; every wait uses poll
// with the read time-out, so no descriptor number limit applies.
#include "framework/lib/socket_lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/lib/format.h"
#include "framework/lib/io.h"

namespace {
const char* untranslated(const char* msg) { return msg; }
int no_timeout() { return 0; }
bool no_trace() { return false; }
int no_log(const char*, ...) { return 1; }
const sockline_hooks_t sockline_unfilled = {report_stderr, report_stderr, no_log,
                                            untranslated,  no_timeout,    no_trace};
}  // namespace

sockline_hooks_t sockline_hooks = sockline_unfilled;

// sockline_hooks_reset - every hook unfilled again
void sockline_hooks_reset() { sockline_hooks = sockline_unfilled; }

int mail_socket = -1;
std::string readln_line;

namespace {

// Bytes asked for by one read.
constexpr size_t READ_CHUNK = 64 * 1024;

struct sockline_state {
    std::string pending;      // received text not yet returned
    size_t pos = 0;           // start of the unreturned text in `pending`
    size_t scanned = 0;       // offset below which `pending` holds no LF
    int timeout = -1;         // seconds; -1 until read from the settings
    int saved_errno = 0;
    bool have_host = false;
    std::string host;
    file_owner copy;          // transcript file
    bool secret_next = false; // the peer asked for an authentication answer
};
sockline_state st;

// read_timeout - the `pop_timeout` setting, read once per run
int read_timeout()
{
    if (st.timeout < 0) {
        int t = sockline_hooks.read_timeout();
        st.timeout = t > 0 ? t : READLN_TIMEOUT_DEFAULT;
    }
    return st.timeout;
}

// starts_nocase - whether a text begins with a word in any letter case
bool starts_nocase(std::string_view text, std::string_view word)
{
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); i++)
        if (std::tolower((unsigned char)text[i]) != word[i]) return false;
    return true;
}

}  // namespace

// tcp_trace_line - the "send" trace line of a sent text, never showing a secret
std::string tcp_trace_line(std::string_view text, bool secret)
{
    if (text.size() > TCP_TRACE_MAX) return "";
    std::string lower(text);
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    if (secret) return "-> *****\n";
    if (starts_nocase(text, "auth ")) return "-> auth *****\n";
    if (lower.find("pass") != std::string::npos) return "-> pass ****\n";
    return "-> " + std::string(text);
}

namespace {

// copy_sent - the transcript copy: CR LF and lone CR become LF, a last
// piece without a line end still ends a line
void copy_sent(std::string_view text)
{
    std::string lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t cr = text.find('\r', i);
        if (cr == std::string_view::npos) {
            lines.append(text.substr(i)) += '\n';
            break;
        }
        lines.append(text.substr(i, cr - i)) += '\n';
        i = cr + 1;
        if (i < text.size() && text[i] == '\n') i++;
    }
    file_write_all(st.copy.get(), lines);
}

// take_line - move the next complete line of the pending text into readln_line
bool take_line()
{
    const char* base = st.pending.data();
    size_t end = st.pending.size();
    size_t from = std::max(st.scanned, st.pos);
    while (from < end) {
        const void* lf = std::memchr(base + from, '\n', end - from);
        if (!lf) break;
        size_t i = (const char*)lf - base;
        if (i > st.pos && base[i - 1] == '\r') {
            readln_line.assign(base + st.pos, i - 1 - st.pos);
            st.pos = st.scanned = i + 1;
            return true;
        }
        from = i + 1;
    }
    st.scanned = end;
    return false;
}

// compact - drop the returned text from the front of the pending buffer
void compact()
{
    if (st.pos == 0) return;
    st.pending.erase(0, st.pos);
    st.scanned -= std::min(st.scanned, st.pos);
    st.pos = 0;
}

// read_failed - report a failed read; any failure but a time-out ends the connection
int read_failed(int r)
{
    if (r == -3) {
        sockline_hooks.deferred_error("%s", sockline_hooks.translate("E27: Timeout reading from pop/smtp server\n"));
    } else {
        // a hang-up carries no system error: one saved earlier would mislead
        const char* why = r == -4   ? sockline_hooks.translate("connection closed by the server")
                          : r == -5 ? sockline_hooks.translate("connection failed")
                                    : tcp_error_text();
        errno = st.saved_errno;
        sockline_hooks.deferred_error(sockline_hooks.translate("E28: Error reading from pop/smtp (%s)\n"), why);
        close(mail_socket);
        mail_socket = -1;
    }
    readln_line.clear();
    return 0;
}

}  // namespace

// is_dotted_ip - a text of digits and dots only, taken as an IPv4 address
bool is_dotted_ip(std::string_view text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit((unsigned char)c) && c != '.') return false;
    return true;
}

// tcp_value_ok - an outside value carries no line end or control character
bool tcp_value_ok(std::string_view value)
{
    return !text_has_control(value);
}

// sock_wait - wait for events on one descriptor, resuming after signals
int sock_wait(int fd, short events, int timeout_ms)
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r > 0) return p.revents ? p.revents : 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
        if (timeout_ms > 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= timeout_ms) return 0;
            timeout_ms -= (int)spent;
            start = now;
        }
    }
}

// sock_connect - a stream socket connected to host:port within the time-out
int sock_connect(const std::string& host, int port, int timeout_s, bool dotted, int* resolve_failed)
{
    struct addrinfo hints = {}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = dotted ? AI_NUMERICHOST : 0;
    if (dotted) hints.ai_family = AF_INET;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
        if (resolve_failed) *resolve_failed = 1;
        errno = EHOSTUNREACH;
        return -1;
    }
    int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        int e = errno;
        freeaddrinfo(res);
        errno = e;
        return -1;
    }
    int r = connect(fd, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    if (r < 0 && errno == EINPROGRESS) {
        int w = sock_wait(fd, POLLOUT, timeout_s * 1000);
        int err = 0;
        socklen_t len = sizeof err;
        if (w <= 0) err = w == 0 ? ETIMEDOUT : errno;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        r = err ? -1 : 0;
        errno = err;
    }
    if (r < 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// sock_write_all - write all bytes, resuming after partial writes and signals
int sock_write_all(int fd, std::string_view data, int timeout_ms)
{
    size_t done = 0;
    while (done < data.size()) {
        int w = sock_wait(fd, POLLOUT, timeout_ms);
        if (w <= 0) {
            if (w == 0) errno = ETIMEDOUT;
            return 0;
        }
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return 0;
        }
        done += (size_t)n;
    }
    return 1;
}

// tcp_connect - open the TCP connection to a mail server
int tcp_connect(std::string& host, int port, int* err)
{
    for (char& c : host) c = (char)std::tolower((unsigned char)c);
    int fd = sock_connect(host, port, read_timeout(), is_dotted_ip(host), err);
    tcp_save_errno();
    return fd;
}

// tcp_printf - send one formatted command text whole
int tcp_printf(int sock, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = str_vformat(fmt, ap);
    va_end(ap);
    bool secret = st.secret_next;
    st.secret_next = false;
    int ok = 0;
    if (sock < 0) {
        sockline_hooks.log("tcp_printf: with invalid socket parameter\n");
    } else if (!(ok = sock_write_all(sock, text, read_timeout() * 1000))) {
        tcp_save_errno();
        sockline_hooks.log("Socket write failed\n");
        // The descriptor stays valid (so its number is not reused under the
        // caller); the next read sees the connection ended.
        shutdown(sock, SHUT_RDWR);
    }
    if (sockline_hooks.trace_sent()) {
        std::string line = tcp_trace_line(text, secret);
        if (!line.empty()) sockline_hooks.log("%s", line.c_str());
    }
    if (st.copy && !secret) copy_sent(text);
    return ok;
}

// sock_read_timeout - one read of the socket, waiting at most timeout seconds
int sock_read_timeout(int sock, char* buf, size_t size, int timeout)
{
    if (timeout >= 0) {
        int w = sock_wait(sock, POLLIN | POLLPRI, timeout * 1000);
        if (w < 0) return -2;
        if (w == 0) return -3;
        if (!(w & (POLLIN | POLLHUP))) {
            sockline_hooks.log("Select exception error\n");
            return -5;
        }
    }
    ssize_t n;
    do n = read(sock, buf, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (n == 0) {
        sockline_hooks.log("Socket closed\n");
        return -4;
    }
    return (int)n;
}

// readln - the next line of the mail connection into readln_line
int readln()
{
    for (;;) {
        if (take_line()) {
            st.secret_next = readln_line.compare(0, 3, "334") == 0;
            return 1;
        }
        compact();
        if (mail_socket < 0) {
            readln_line.clear();
            sockline_hooks.immediate_error("%s", sockline_hooks.translate("E26: Invalid socket in readln\n"));
            return 0;
        }
        size_t have = st.pending.size();
        if (have >= READLN_LINE_MAX) {
            sockline_hooks.log("Line too long %d+%d wrapping at %d", (int)have, 0, (int)READLN_LINE_MAX);
            readln_line.assign(st.pending, 0, READLN_LINE_MAX);
            st.pos = st.scanned = READLN_LINE_MAX;
            return 1;
        }
        st.pending.resize(have + READ_CHUNK);
        int r = sock_read_timeout(mail_socket, st.pending.data() + have, READ_CHUNK, read_timeout());
        st.saved_errno = errno;
        st.pending.resize(have + (r > 0 ? (size_t)r : 0));
        if (r <= 0) return read_failed(r);
    }
}

// readln_reset - forget received text, so no line of an earlier connection returns
void readln_reset()
{
    st.pending.clear();
    st.pos = st.scanned = 0;
    st.secret_next = false;
}

// readln_reply - read past the continued lines of a multi-line reply
int readln_reply()
{
    do {
        if (!readln()) return 0;
    } while (readln_line.size() >= 4 && readln_line[3] == '-');
    return 1;
}

// sock_drain - drop whatever the server still has ready
int sock_drain()
{
    readln_reset();
    readln_line.clear();
    if (mail_socket < 0) return -1;
    int count = 0;
    char buf[4096];
    for (;;) {
        int w = sock_wait(mail_socket, POLLIN | POLLPRI, 0);
        if (w == 0) return count;
        if (w < 0 || !(w & (POLLIN | POLLHUP))) {
            close(mail_socket);
            mail_socket = -1;
            return count;
        }
        int n = sock_read_timeout(mail_socket, buf, sizeof buf, SOCK_DRAIN_TIMEOUT);
        if (n <= 0) return count;
        count += n;
    }
}

// tcp_hostname - this machine's name, fetched once
const std::string& tcp_hostname()
{
    if (!st.have_host) {
        char name[256] = "";
        if (gethostname(name, sizeof name - 1) != 0) {
            std::fputs("tcp: Can't get host name\n", stdout);
            return st.host;
        }
        st.host.assign(name, strnlen(name, 190));
        st.have_host = true;
    }
    return st.host;
}

// tcp_error_text - the system's text for the last saved socket error
const char* tcp_error_text() { return std::strerror(st.saved_errno); }

// tcp_save_errno - keep the current system error for tcp_error_text
void tcp_save_errno() { st.saved_errno = errno; }

// copy_self_file - start (name) or end (null) the transcript of sent text
int copy_self_file(const char* name)
{
    st.copy.reset();
    if (!name) return 1;
    fd_owner fd(open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd) st.copy.reset(fdopen(fd.get(), "wb"));
    if (!st.copy) {
        sockline_hooks.log("Could not open copy self temp file %s %s\n", name, std::strerror(errno));
        return 0;
    }
    fd.release();
    return 1;
}

// tcp_startup - start-up hook before any network use
void tcp_startup() {}

// sockline_reset - the state of a fresh run
void sockline_reset()
{
    copy_self_file(nullptr);
    if (mail_socket >= 0) close(mail_socket);
    mail_socket = -1;
    readln_line.clear();
    st = sockline_state{};
}
