// wstr.h - the wizard's null-safe compares and its path helpers
//
// An absent text (null) compares as different from every text, the empty
// one included, so answers, names and file names can be compared without
// checking each for presence first. Path helpers return new strings.
//
//   text_cmp_null(a, b)        1 when either is absent, else strcmp
//   text_casecmp_null(a, b)    upper-case compare; 1 when one text only
//                              begins the other
//   text_ncmp_null(a, b, n)    0 when the first n agree (both that long)
//   text_len_null(t)           length, 0 for absent
//   text_copy_size / text_append_size   bounded copies into C buffers
//   path_safe_name(n)          letters, digits and ._*-#:/@% kept, blank
//                              made '_', the rest dropped
//   path_join_safe(d, n)       d "/" path_safe_name(n)
//   path_strip_ext(p)          cut at the last '.'
//   path_file_name(p, strip)   the part after the last '/'
//   path_dir_name(p)           up to and with the last '/'; "" when none
//   path_is_rooted, path_skip_drive, path_strip_slash, path_add_slash,
//   path_last_part             the question dialogue's small path helpers
//   text_cut_at_dot, text_cut_eol, text_lower_ascii  in-place text edits
#pragma once

#include <cstddef>
#include <string>

// Longest path or name the wizard builds.
constexpr size_t WSTR_PATH_MAX = 511;

int text_cmp_null(const char* a, const char* b);
int text_casecmp_null(const char* a, const char* b);
int text_ncmp_null(const char* a, const char* b, size_t n);
size_t text_len_null(const char* t);
char* text_copy_size(char* dst, const char* src, size_t size);
char* text_append_size(char* dst, const char* src, size_t size);

std::string path_safe_name(const char* name);
std::string path_join_safe(const char* dir, const char* name);
std::string path_strip_ext(const char* path);
std::string path_file_name(const char* path, bool strip_ext);
std::string path_dir_name(const char* path);

int path_is_rooted(const char* path);
const char* path_skip_drive(const char* path);
std::string path_strip_slash(const char* path);
std::string path_add_slash(const char* path);
const char* path_last_part(const char* path);
std::string& text_cut_at_dot(std::string& text);
std::string& text_cut_eol(std::string& text);
std::string& text_lower_ascii(std::string& text);
