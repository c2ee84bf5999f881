// strutil.h - wildcards, pattern lists, the form time code and string helpers
//
// The small functions the rest of the system stands on. The wildcard
// matcher (wild_match.h) and the bounded C-text functions (bounded_text.h)
// are shared with pksetup and included here.
//
//   dir_wild_list(dir, pat, names, max)  names of the matching entries
//   dir_wild_any(dir, pat)         1 when an entry matches
//   tcode_make(n), tcode_check(code)  the time code of login and manager
//                                  forms: n between two check digits
//   random_positive()              a number 1..2^31-1 from the random source
//   secret_equal(a, b)             compares secrets in time independent of
//                                  where they differ
//   split_fields(line, fields, sep, count)  fields of a line at one separator
//   word_take(text, seps)          the next word of a text after the
//                                  separators before it; text keeps the rest
//   addr_list_complete(list, domain, lookup)  bare names of a recipient
//                                  list made into aliases or addresses
//   send_limit_reached(sends, send_day)  the daily recipient limit
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bounded_text.h"
#include "framework/output.h"
#include "framework/wild_match.h"

int dir_wild_list(const std::string& dir, std::string_view pattern,
                  std::vector<std::string>& names, int max);
int dir_wild_any(const std::string& dir, std::string_view pattern);

std::string tcode_make(long n);
long tcode_check(std::string& code);
int random_positive();
bool secret_equal(std::string_view a, std::string_view b);

int split_fields(std::string_view line, std::vector<std::string_view>& fields,
                 std::string_view sep, int count);
std::string word_take(std::string_view& text, std::string_view seps);

// Resolves an alias of the user's address books; true and the value when
// the alias is known.
using alias_lookup_fn = std::function<bool(std::string_view alias, std::string& value)>;
void addr_list_complete(std::string& list, std::string_view mail_domain,
                        const alias_lookup_fn& lookup);

int send_limit_reached(int& sends, int& send_day);
