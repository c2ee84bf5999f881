// spell_words.h - the spell checker's word list and its suggestions
//
// The list is 676 buckets, one per pair of first bytes (each byte taken
// mod 26), each a chain of words, the newest first. Entries and texts come
// from pools that take 60,000-byte blocks and free nothing until the
// process ends (or a test resets the record). Checks and suggestions
// lower-case the word first, so only lower-case list words can match.
//   spell_words_load(shared, user, err)  the shared list as it is, then the
//                           user's words lower-cased (an absent user list
//                           is skipped); 1, or 0 with "Could not read ..."
//                           in err when the shared list cannot be read
//   spell_words_add(text)   every word of a text (split at blanks, CR, LF)
//   spell_word_add(word)    one word at the head of its bucket
//   spell_word_check(word)  1 when the word (cut to 100 characters,
//                           lower-cased) is listed
//   spell_suggest(word, out)  up to 20 listed words of the word's bucket
//                           (at most 4,001 looked at), the closest first:
//                           fewest edits, then the likeliest slip among
//                           one-edit words, then the higher score; the count
//   spell_score(a, b)       the similarity of word a and candidate b
//   spell_test(variant)     the console tester (the option "-spell")
//   spell_words_reset()     an empty list, the pools freed
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The most suggestions spell_suggest returns.
constexpr int SPELL_SUGGEST_MAX = 20;

int spell_words_load(const std::string& shared, const std::string& user, std::string& err);
void spell_words_add(std::string_view text);
void spell_word_add(std::string_view word);
int spell_word_check(std::string_view word);
int spell_suggest(std::string_view word, std::vector<std::string>& out);
int spell_score(std::string_view a, std::string_view b);
int spell_test(int variant);
void spell_words_reset();
