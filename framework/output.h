// output.h - page output, user errors, the log and the language file
//
// Page text:
//   gprintf(fmt, ...)      formatted page text to standard output; written
//                          whole whatever its size, counted, and copied to
//                          "out.log" in the work area when `outlog` is on
//   gputs(text)            the same for a ready text
//   page_bytes_written()   bytes written as page text in this run
// User errors:
//   f_error(fmt, ...)      deferred error: logged as an ordinary line and
//                          appended, with the line break, to the error text
//                          (at most ERROR_TEXT_MAX characters)
//   error_text_get()       that text; error_var_set() publishes it as the
//                          template variable "error"
//   emsg(fmt, ...)         immediate error: the HTTP header, the error in
//                          the page (HTML or WML), and always a log line;
//                          emsg_cb is the same under the callback's name
// In f_error and emsg every "%s" argument is HTML-escaped (WML-escaped in
// WML mode) before it reaches the page or the error text, so callers pass
// raw values; the format's own text stays, and so does an argument that is
// exactly a line-break text ("<br>" or "<br/>"). Log lines carry the
// arguments as given.
// The log:
//   emsg_debug(fmt, ...)   ordinary log line, written only when debug
//                          logging is on (`debug` exactly "true")
//   emsg_do(level, text)   the writer under all of them: 0 immediate error,
//                          1 ordinary line
//   log_startup_end()      the settings are known (`debug`, `log_file`): the
//                          kept lines go out with debug on, else wait for the
//                          next written line; no more lines are kept back
// Each log line is "Mon dd hh:mm:ss pid: message\n", appended by one write
// on a file opened for appending and closed again, so lines of concurrent
// processes never mix.
// Language file:
//   lang_read(path)        load the message/translation pairs (once per path)
//   lang_get(msg)          the translation, or the message itself; a
//                          translation whose % conversions differ from the
//                          message's is never used
//   lang_find(msg)         the lookup behind lang_get
//   lang_disable()         translation off for the run
// Others:
//   content_type_get()     the page content type
//   host_details()         "name:a.b.c.d" of this machine
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#define FENDRA_PRINTF(a, b) __attribute__((format(printf, a, b)))

// The error text shown to users holds at most this many characters.
constexpr size_t ERROR_TEXT_MAX = 511;
// A message handed to the log or the error text is cut to this length.
constexpr size_t LOG_MESSAGE_MAX = 4999;
// The start-up buffer takes lines while less than this is used ...
constexpr size_t LOG_STARTUP_FILL = 9000;
// ... and holds at most this many bytes.
constexpr size_t LOG_STARTUP_SIZE = 10000;
// Pairs a language file may hold.
constexpr int LANG_PAIRS_MAX = 1000;
// Longest content type text.
constexpr size_t CONTENT_TYPE_MAX = 511;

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
int emsg_do(int level, const char* text);
void debug_set(bool on);
bool debug_on();
void log_startup_end();
// The "Mon dd hh:mm:ss pid: " prefix of a log line made now.
std::string log_line_prefix();

std::string content_type_get();
const std::string& host_details();

int lang_read(const std::string& path);
const char* lang_get(const char* msg);
const char* lang_find(const char* msg);
void lang_disable();
std::string lang_unescape(std::string_view line);
// Whether a translation has the same % conversions as its message.
bool lang_conversions_match(std::string_view msg, std::string_view translation);

// Formats like vsnprintf into a string of any length; with `escape` every
// "%s" argument is HTML-escaped first.
std::string text_vformat(const char* fmt, va_list ap, bool escape = false);
std::string text_format(const char* fmt, ...) FENDRA_PRINTF(1, 2);

// The process-wide output state back to that of a new process (tests).
void output_reset();
void lang_reset();
