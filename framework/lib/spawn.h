// spawn.h - child processes that talk to the request over two pipes
//
// A command runs directly (no shell, no PATH search) with its standard input
// and output on pipes to the request, standard error on /dev/null, no other
// inherited descriptor, and an environment of PATH and TIMEZONE only.
//
//   sp_init(err, info, debug)     report callbacks (printf-style; each gets
//                                 one finished text as the argument of "%s")
//   sp_do(cmd)                    split at blanks, tabs, CR and LF into at
//                                 most 94 words (E40 beyond), start it; the
//                                 handle or null
//   sp_do_argv(words)             start a ready argument list as it stands
//   sp_gets(h, line, t)           next output line with its "\n": its length,
//                                 -2 when none arrived within t seconds (t = 0:
//                                 only what is ready), -1 on errors
//   sp_write / sp_printf          feed the child's input
//   sp_close(&h)                  end the child: its input is closed, then
//                                 SIGTERM, then SIGKILL; it is always reaped;
//                                 1 when it ended by itself or on SIGTERM
//
// A program that cannot be executed gives the single output line
// "-ERR Spawn error on exec <path> <reason>".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

using sp_report_fn = int (*)(const char* fmt, ...);

constexpr int SP_MAGIC = 12345;
constexpr const char* SP_VERSION = "2.1c";
// Words taken from a command line; a separator after the last one gives E40.
constexpr int SP_WORDS_MAX = 94;
// Longest report text kept for sp_errmsg.
constexpr size_t SP_MSG_MAX = 505;
// Longest text sp_printf sends at once.
constexpr size_t SP_PRINTF_MAX = 1024;
// An output line longer than this is handed over in pieces.
constexpr size_t SP_LINE_MAX = 1u << 20;

struct sp {
    int magic = SP_MAGIC;
    int out_fd = -1;  // read end: the child's standard output
    int in_fd = -1;   // write end: the child's standard input
    pid_t pid = -1;
    std::string msg;      // the last report made for this handle
    std::string linebuf;  // output not yet returned as a line
    bool eof = false;     // the child closed its output
    std::vector<std::string> env;
};

struct sp_state {
    sp_report_fn err = nullptr, info = nullptr, debug = nullptr;
    std::string msg;       // reports made without a handle
    int term_wait_s = 30;  // how long a child may take to end on SIGTERM
};
extern sp_state sp_st;
// The state of a new process: no callbacks, no pending message (tests).
void sp_reset();

int sp_init(sp_report_fn err, sp_report_fn info, sp_report_fn debug);
sp* sp_do(const char* cmd);
sp* sp_do_argv(const std::vector<std::string>& words);
int sp_gets(sp* h, std::string& line, int timeout);
int sp_read(sp* h, char* buf, size_t size);
int sp_write(sp* h, const char* bytes, size_t count);
int sp_printf(sp* h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int sp_flush(sp* h);
const char* sp_errmsg(sp* h);
int sp_close(sp** h);
// The words of a command line as sp_do splits them; *too_many when the
// line holds more than SP_WORDS_MAX.
std::vector<std::string> sp_split(const char* cmd, bool* too_many);
