// smtp_conn.cpp - SMTP commands and whole replies on one connection
//
// A reply is read whole: every "nnn-" continuation line up to the line
// whose fourth character is not "-", however the server splits it across
// reads, so the next command's reply is never taken for this one's. A
// time-out, a hang-up or a broken read leaves "500 ..." as the reply, which
// every caller treats as a failure.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/pop_session.h"
#include "mailui/send.h"

namespace {
// Bytes one read takes.
constexpr size_t SMTP_READ_CHUNK = 4096;
// The longest reply line kept; a longer one is a broken server.
constexpr size_t SMTP_LINE_MAX = 64 * 1024;

int smtp_timeout_s()
{
    int t = ini_int(INI_POP_TIMEOUT);
    return t > 0 ? t : READLN_TIMEOUT_DEFAULT;
}

// reply_fail - a reply that could not be read
int reply_fail(smtp_conn& c, const std::string& text)
{
    c.reply = "500 " + text;
    c.lines = {c.reply};
    c.code = 500;
    return 0;
}

// read_line - one line of the server, without its line end
bool read_line(smtp_conn& c, std::string& line)
{
    for (;;) {
        size_t lf = c.pending.find('\n');
        if (lf != std::string::npos) {
            line = c.pending.substr(0, lf);
            c.pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (c.pending.size() > SMTP_LINE_MAX) {
            reply_fail(c, "ERROR line too long");
            return false;
        }
        int w = sock_wait(c.sock, POLLIN | POLLPRI, smtp_timeout_s() * 1000);
        if (w == 0) {
            emsg_debug("SMTP Socket timeout error\n");
            reply_fail(c, "Timeout");
            return false;
        }
        if (w < 0) {
            f_error("smtp select error %s", std::strerror(errno));
            emsg_debug("Error on select from smtp (%s)\n", std::strerror(errno));
            reply_fail(c, std::string("ERROR ") + std::strerror(errno));
            return false;
        }
        char buf[SMTP_READ_CHUNK];
        ssize_t n = ::read(c.sock, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            f_error("smtp error %s", std::strerror(errno));
            emsg_debug("Error reading from smtp (%s)\n", std::strerror(errno));
            reply_fail(c, std::string("ERROR ") + std::strerror(errno));
            return false;
        }
        if (n == 0) {
            emsg_debug("SMTP Socket closed\n");
            reply_fail(c, "Closed");
            return false;
        }
        c.pending.append(buf, (size_t)n);
    }
}
}  // namespace

// response - one whole reply of the server
int response(smtp_conn& c)
{
    if (c.sock < 0) return reply_fail(c, "ERROR not connected");
    c.lines.clear();
    std::string line;
    do {
        if (!read_line(c, line)) return 0;
        c.lines.push_back(line);
    } while (line.size() >= 4 && line[3] == '-');
    c.reply = line;
    c.code = std::atoi(line.c_str());
    emsg_debug("response: %s\n", line.c_str());
    return 1;
}

// smtp_open - connect to the configured SMTP host and port
int smtp_open(smtp_conn& c, int* resolve_err)
{
    std::string host = smtp_host();
    *resolve_err = 0;
    c = smtp_conn{};
    c.sock = tcp_connect(host, smtp_port(), resolve_err);
    return c.sock >= 0;
}

// smtp_cmd - one command and its whole reply
int smtp_cmd(smtp_conn& c, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vformat(fmt, ap);
    va_end(ap);
    if (c.sock < 0 || !tcp_printf(c.sock, "%s", text.c_str())) {
        reply_fail(c, "ERROR write failed");
        return c.code;
    }
    response(c);
    return c.code;
}

// smtp_secret - an answer to an authentication challenge, never logged
int smtp_secret(smtp_conn& c, const std::string& answer)
{
    if (request_state.send_log) emsg_debug("*****\n");
    if (c.sock < 0 || !sock_write_all(c.sock, answer + "\r\n", smtp_timeout_s() * 1000)) {
        reply_fail(c, "ERROR write failed");
        return c.code;
    }
    response(c);
    return c.code;
}

// smtp_close - close the connection (no QUIT: callers send it when due)
void smtp_close(smtp_conn& c)
{
    if (c.sock >= 0) ::close(c.sock);
    c.sock = -1;
    c.pending.clear();
}
