// bounded_text.h - fixed C buffers, case-blind compares, small text helpers;
// shared with pksetup, so free of settings, output and log code
//
//   copy_bounded, append_bounded, buf_printf, dup_text  fixed C buffers
//   nocase_cmp, nocase_ncmp, nocase_ncmp_locale  case-blind compares
//   text_eq_nocase(a, b)  equal with bytes 0x41-0x7F folded by their 0x20
//                         bit (folder names)
//   lower_text, text_lower_inplace, path_slashes, text_empty, cursor_append
//   line_continues(line)  a settings line ending in a blank and "/" goes on
//                         on the next line (the wizard wraps long values so)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

char* copy_bounded(char* dst, const char* src, size_t n);
char* append_bounded(char* dst, const char* src, size_t n);
char* dup_text(const char* text);
int buf_printf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

int nocase_cmp(std::string_view a, std::string_view b);
int nocase_ncmp(std::string_view a, std::string_view b, size_t n);
int nocase_ncmp_locale(const char* a, const char* b, size_t n);
bool text_eq_nocase(std::string_view a, std::string_view b);

std::string& lower_text(std::string& text);
char* text_lower_inplace(char* text);
std::string& path_slashes(std::string& path);
char* path_slashes(char* path);
bool text_empty(const char* text);
size_t cursor_append(std::string& cursor, std::string_view text);
bool line_continues(std::string_view line);
