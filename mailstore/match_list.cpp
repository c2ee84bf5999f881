// match_list.cpp - the parser of the settings file's `match` lines
#include "mailstore/match_list.h"

#include <string>
#include <string_view>

#include "framework/strutil.h"

std::vector<match_entry> match_list;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// skip_blanks - the text after its leading blanks and tabs
std::string_view skip_blanks(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && blank(t[i])) i++;
    return t.substr(i);
}

// take_word - the word up to a blank or tab; t keeps what follows
std::string take_word(std::string_view& t) { return word_take(t, " \t"); }

}  // namespace

// ini_match_add - one `match` line into the front of the list
int ini_match_add(std::string_view text)
{
    match_entry e;
    e.field = take_word(text);
    if (e.field.empty()) return 0;
    text = skip_blanks(text);
    while (text.starts_with('"')) text.remove_prefix(1);
    size_t close = text.find('"');
    if (close == std::string_view::npos) return 0;
    std::string_view pattern = text.substr(0, close);
    text.remove_prefix(close + 1);
    if (pattern.starts_with('!')) {
        e.negate = true;
        pattern.remove_prefix(1);
    }
    e.text = std::string(pattern);
    e.var = take_word(text);
    std::string_view value = skip_blanks(text);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    if (e.var.empty() || value.empty()) return 0;
    e.value = std::string(value);
    match_list.insert(match_list.begin(), std::move(e));
    return 0;
}

void match_list_reset() { match_list.clear(); }
