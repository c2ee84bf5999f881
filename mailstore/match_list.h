// match_list.h - the `match` lines of the settings file
//
// Each line "match FIELD "PATTERN" VARIABLE VALUE" names the start of an
// index field, a pattern ("!" right after the opening quote negates it), a
// template variable and its value; the message list sets the variable per
// message by whether the field holds the pattern.
//   ini_match_add(text)   the text after the keyword; the entry goes in
//                         front of the list (the last line comes first); 0
//   match_list            the entries, newest first
//   match_list_reset()    an empty list (every reading of the settings)
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct match_entry {
    std::string field;  // compared ignoring case over its own length
    std::string text;   // the pattern, letter case counts
    bool negate = false;
    std::string var, value;
};

extern std::vector<match_entry> match_list;

int ini_match_add(std::string_view text);
void match_list_reset();
