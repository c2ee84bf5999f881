// format.h - printf-style formatting into texts of any length, for the libraries
//
//   str_vformat(fmt, ap)    vsnprintf into a std::string of the right size
//   str_format(fmt, ...)    the same with the arguments given
//   report_stderr(fmt, ...) a report callback that writes one line to
//                           standard error: what a library reports through
//                           while the program has given it no callback
//   text_has_control(s)     whether s holds a control character (below
//                           0x20 or DEL): such outside text never goes into
//                           a header, a protocol line or a record line
//   line_clean(s)           s as one line, CR and LF dropped (outside text
//                           for a log line)
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

std::string str_vformat(const char* fmt, va_list ap);
std::string str_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int report_stderr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
bool text_has_control(std::string_view s);
std::string line_clean(std::string_view s);
