// socket_lines.h - the line-oriented TCP layer under the POP3 and SMTP code
//
// One mail connection per request: `mail_socket` (-1 when none is open) is
// shared by the POP3 session and SMTP sending; `readln_line` holds the line
// that `readln` returned last, without its CR LF.
//
//   tcp_connect(host, port, &err)  connected socket or -1 (err = 1 when the
//                                  name did not resolve); the host text is
//                                  lower-cased in place; connect is bounded
//                                  by the read time-out
//   tcp_printf(sock, fmt, ...)     format and write the whole text (retried
//                                  until complete), trace it with secrets
//                                  masked, copy it to the transcript file
//   readln()                       next CRLF line of `mail_socket`; 1, or 0
//                                  after E26 (no socket), E27 (time-out,
//                                  socket kept) or E28 (error or hang-up,
//                                  socket closed)
//   readln_reply()                 read past continued "nnn-" reply lines
//   readln_reset(), sock_drain()   forget or drop what is still pending
//
// Lines are returned whole however the peer splits them; only a line longer
// than READLN_LINE_MAX is handed over in pieces. Reads wait at most
// `pop_timeout` seconds (30 when unset or 0).
//
// The layer reports and reads its settings through `sockline_hooks`, which
// the request frame fills at registration: a deferred error for the page
// (E27, E28), an immediate one (E26), log lines, the translation of its
// messages, the read time-out and whether sent text is traced. Unfilled,
// errors go to standard error untranslated, the time-out is
// READLN_TIMEOUT_DEFAULT and nothing is traced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A line longer than this is handed over in pieces of this size.
constexpr size_t READLN_LINE_MAX = 4u << 20;
// Read time-out when the setting `pop_timeout` is unset or 0.
constexpr int READLN_TIMEOUT_DEFAULT = 30;
// Sent texts up to this length are traced (with the setting `log` "send").
constexpr size_t TCP_TRACE_MAX = 199;
// Time-out of each read while draining a connection.
constexpr int SOCK_DRAIN_TIMEOUT = 10;

using sockline_report_fn = int (*)(const char* fmt, ...);
struct sockline_hooks_t {
    sockline_report_fn deferred_error;   // shown on the page later
    sockline_report_fn immediate_error;  // shown at once
    sockline_report_fn log;              // a log line
    const char* (*translate)(const char* msg);
    int (*read_timeout)();               // seconds; 0 or less: the default
    bool (*trace_sent)();                // sent text goes to the log
};
extern sockline_hooks_t sockline_hooks;
// Every hook back to its unfilled entry (tests).
void sockline_hooks_reset();

extern int mail_socket;
extern std::string readln_line;

int tcp_connect(std::string& host, int port, int* err);
int tcp_printf(int sock, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int readln();
void readln_reset();
int readln_reply();
int sock_drain();
int sock_read_timeout(int sock, char* buf, size_t size, int timeout);
const std::string& tcp_hostname();
const char* tcp_error_text();
void tcp_save_errno();
int copy_self_file(const char* name);
void tcp_startup();
bool is_dotted_ip(std::string_view text);
// Whether an outside value may go into a protocol line: no CR, LF or other
// control character. Callers refuse the command otherwise.
bool tcp_value_ok(std::string_view value);
// The trace line of a sent text ("" when it is not traced): a text holding
// "pass", an AUTH command and the answer to a "334" challenge are masked.
std::string tcp_trace_line(std::string_view text, bool secret);
// Puts the process-wide state back to that of a fresh run (tests).
void sockline_reset();

// Shared socket primitives (also used by the NET client).
// sock_wait - poll one descriptor: >0 ready (revents), 0 time-out, -1 error
int sock_wait(int fd, short events, int timeout_ms);
// sock_connect - resolve and connect within timeout_s seconds; -1 on failure
// with *resolve_failed set when the name did not resolve and errno saved
int sock_connect(const std::string& host, int port, int timeout_s, bool dotted, int* resolve_failed);
// sock_write_all - write every byte, waiting at most timeout_ms for each
// chunk to be taken; 1, or 0 with errno set
int sock_write_all(int fd, std::string_view data, int timeout_ms);
