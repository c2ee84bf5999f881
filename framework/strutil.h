// strutil.h - wildcards, pattern lists, the form time code and string helpers
//
// The small functions the rest of the system stands on; the wildcard matcher
// and the bounded C-text functions are shared with pksetup.
//
//   wild_match(subject, pattern)   1 match, 0 no match, -1 the subject ran
//                                  out (no shorter rest can match either);
//                                  "*", "?", "[a-z]", "[^x]", "\" literal
//   wild_match_any(pattern, subj)  1 for the pattern "*" or a match, else 0
//   wild_list_match(list, subject) comma-separated patterns, case-blind; a
//                                  leading "!" negates; the last matching
//                                  item decides; 0 when none matches
//   dir_wild_list(dir, pat, names, max)  names of the matching entries
//   dir_wild_any(dir, pat)         1 when an entry matches
//   tcode_make(n), tcode_check(code)  the time code of login and manager
//                                  forms: n between two check digits
//   random_positive()              a number 1..2^31-1 from the random source
//   secret_equal(a, b)             compares secrets in time independent of
//                                  where they differ
//   copy_bounded, append_bounded, buf_printf, dup_text  fixed C buffers
//   nocase_cmp, nocase_ncmp, nocase_ncmp_locale  case-blind compares
//   text_eq_nocase(a, b)           equal with bytes 0x41-0x7F folded by
//                                  their 0x20 bit (folder names)
//   lower_text, text_lower_inplace, path_slashes, text_empty, cursor_append
//   split_fields(line, fields, sep, count)  fields of a line at one separator
//   addr_list_complete(list, domain, lookup)  bare names of a recipient
//                                  list made into aliases or addresses
//   send_limit_reached(sends, send_day)  the daily recipient limit
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/output.h"

int wild_match(std::string_view subject, std::string_view pattern);
int wild_match_any(std::string_view pattern, std::string_view subject);
int wild_list_match(std::string_view list, std::string_view subject);
int dir_wild_list(const std::string& dir, std::string_view pattern,
                  std::vector<std::string>& names, int max);
int dir_wild_any(const std::string& dir, std::string_view pattern);

std::string tcode_make(long n);
long tcode_check(std::string& code);
int random_positive();
bool secret_equal(std::string_view a, std::string_view b);

char* copy_bounded(char* dst, const char* src, size_t n);
char* append_bounded(char* dst, const char* src, size_t n);
char* dup_text(const char* text);
int buf_printf(char* buf, size_t size, const char* fmt, ...) FENDRA_PRINTF(3, 4);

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

int split_fields(std::string_view line, std::vector<std::string_view>& fields,
                 std::string_view sep, int count);

// Resolves an alias of the user's address books; true and the value when
// the alias is known.
using alias_lookup_fn = std::function<bool(std::string_view alias, std::string& value)>;
void addr_list_complete(std::string& list, std::string_view mail_domain,
                        const alias_lookup_fn& lookup);

// Default of the setting `max_sends`.
constexpr int MAX_SENDS_DEFAULT = 500;
int send_limit_reached(int& sends, int& send_day);
