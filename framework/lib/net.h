// net.h - NET, a client for line-based mail-server dialogues over TCP
//
// One NET record holds three channels, each with its own host, port and
// socket: NET_POP (0), NET_SMTP (1) and NET_POPPASS (2, the password-change
// service on port 106). The caller owns the record; every call checks its
// magic number, and a record that never saw net_init ends the process with
// status 1. A null record makes every call give its failure value.
//
//   net_init(n, err, log)          empty record, time-out 30 s
//   net_set_user(n, user, pass)    the login (the old password is wiped)
//   net_set(n, host, port, ch)     a channel's server
//   net_open(n)                    connect and log in: 0, or an error code
//   net_cmd(n, ch, fmt, ...)       one command and its reply: 1 accepted,
//                                  0 refused or failed, -1 no reply to QUIT
//   net_newpass(n, pass)           the POPPASS change; 1 only when the server
//                                  accepted the new password
//   net_quit(n), net_free(n)       QUIT on every open channel; release all
//   net_error_text(n)              the last error as a text
//
// A reply is accepted when it is "+OK", or carries a number below 400 (or
// 200, 220, 221, 250, 354); "-ERR", 400 and above, and a reply without a
// number are refused. No command with a line end or control character in
// it is sent. Passwords never reach a report. Callbacks are printf-style
// and receive one finished text ("NET: " and the message) as the argument
// of "%s".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct LIST;

using net_report_fn = int (*)(const char* fmt, ...);

constexpr uint32_t NET_MAGIC = 32000;
constexpr int NET_POP = 0, NET_SMTP = 1, NET_POPPASS = 2, NET_CHANNELS = 3;
constexpr int NET_POPPASS_PORT = 106;
constexpr int NET_TIMEOUT_DEFAULT = 30;
// Longest command line sent (without its CR LF); longer ones are refused.
constexpr size_t NET_LINE_MAX = 1021;
// Longest report text.
constexpr size_t NET_REPORT_MAX = 1023;
// A reply line longer than this without CR LF ends the read as failed.
constexpr size_t NET_READ_MAX = 64 * 1024;
// Longest text of the address functions.
constexpr size_t NET_ADDR_MAX = 511;

struct NET {
    uint32_t magic = 0;
    net_report_fn err = nullptr, log = nullptr;
    std::optional<std::string> reply;  // the last refused reply
    int32_t code = 0;                  // the last error code
    std::string rbuf;                  // received text not yet returned
    int sock[NET_CHANNELS] = {-1, -1, -1};
    long t_sec = NET_TIMEOUT_DEFAULT, t_usec = 0;
    std::optional<std::string> host[NET_CHANNELS];
    int port[NET_CHANNELS] = {0, 0, 0};
    std::optional<std::string> user, pass;
};

int net_init(NET* n, net_report_fn err, net_report_fn log);
int net_free(NET* n);
int net_set_user(NET* n, const char* user, const char* pass);
int net_set(NET* n, const char* host, int port, int ch);
int net_set_timeout(NET* n, long sec, long usec);
int net_start(NET* n);
int net_pop_smtp_open(NET* n, int ch);
int net_pop_login(NET* n);
int net_open(NET* n);
int net_cmd(NET* n, int ch, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int net_read(NET* n, int ch, std::string& line);
const char* net_read_line(NET* n, int ch);
int net_write(NET* n, int ch, const std::string& text);
int net_write_line(NET* n, int ch, const std::string& text);
int net_printf_line(NET* n, int ch, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int net_check(NET* n, int ch);
int net_close(NET* n);
int net_quit(NET* n);
int net_newpass(NET* n, const char* newpass);
const char* net_error_text(NET* n);
int net_error_code(NET* n);
const char* net_get_host(NET* n, int ch);
int net_get_port(NET* n, int ch);
const char* net_get_user(NET* n);
int net_errno();
int net_reply_ok(NET* n, const char* reply);
int net_fwd_index(NET* n, LIST* addrs, LIST* body);

// Address helpers of the forwarding operation; nullopt where none is found.
std::optional<std::string> addr_local_part(const std::string& text);
std::optional<std::string> addr_domain_part(std::string& text);
std::optional<std::string> addr_normal(const std::string& text);
std::string addr_ip_to_name(const std::string& text);
std::string addr_name_to_ip(const std::string& text);
std::string addr_by_name(const std::string& text);
std::string addr_by_ip(const std::string& text);
int addr_same(const std::string& a, const std::string& b);

// The library's own texts back to those of a new process (tests).
void net_reset();
