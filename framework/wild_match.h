// wild_match.h - wildcard patterns and pattern lists, shared with pksetup
//
//   wild_match(subject, pattern)   1 match, 0 no match, -1 the subject ran
//                                  out (no shorter rest can match either);
//                                  "*", "?", "[a-z]", "[^x]", "\\" literal
//   wild_match_any(pattern, subj)  1 for the pattern "*" or a match, else 0
//   wild_list_match(list, subject) comma-separated patterns, case-blind; a
//                                  leading "!" negates; the last matching
//                                  item decides; 0 when none matches
#pragma once

#include <string_view>

int wild_match(std::string_view subject, std::string_view pattern);
int wild_match_any(std::string_view pattern, std::string_view subject);
int wild_list_match(std::string_view list, std::string_view subject);
