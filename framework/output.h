// output.h - page output, user errors, the log and the language file
//
//   gprintf(fmt, ...)      page text to standard output (counted, copied to
//                          "out.log" when `outlog` is on)
//   f_error(fmt, ...)      deferred user error: appended to the error text
//                          with the line break, logged as an ordinary line
//   emsg(fmt, ...)         immediate error: header, the error in the page,
//                          always logged
//   emsg_debug(fmt, ...)   ordinary log line (only when `debug` is "true")
//   lang_get(msg)          the translation of a message, or the message
#pragma once

#include <string>
#include <string_view>

#define FENDRA_PRINTF(a, b) __attribute__((format(printf, a, b)))

// The error text shown to users holds at most this many characters.
constexpr size_t ERROR_TEXT_MAX = 511;

int gprintf(const char* fmt, ...) FENDRA_PRINTF(1, 2);
int gputs(std::string_view text);
long page_bytes_written();

int f_error(const char* fmt, ...) FENDRA_PRINTF(1, 2);
const std::string& error_text_get();
void error_text_clear();
void error_var_set();

int emsg(const char* fmt, ...) FENDRA_PRINTF(1, 2);
int emsg_cb(const char* fmt, ...) FENDRA_PRINTF(1, 2);
int emsg_debug(const char* fmt, ...) FENDRA_PRINTF(1, 2);
int trace_noop(const char* fmt, ...) FENDRA_PRINTF(1, 2);
int emsg_do(int level, std::string_view text);
void debug_set(bool on);
bool debug_on();

std::string content_type_get();

int lang_read(const std::string& path);
const char* lang_get(const char* msg);
void lang_disable();
