// spell_pages.h - the spell check of a message being written
//
// The check keeps the compose fields and the message in the user directory
// ("spell.dat", "spell.msg"), so that each click on the spell pages works
// from them and the compose page is rebuilt from them at the end.
//   spell_init()            the word list of the user's template set and the
//                           user's own words, loaded once per process
//   spell_next_word(t, pos, word, at)  the next word to check from pos
//   spell_load()            the stored state back into memory; 1 or 0
//   spell_load_saved(s)     the same, as the compose page takes it (and
//                           `spell_back` set, so that it shows the text)
//   spell_show()            the page "sp_show" from the stored state
//   spell_change(w, val)    word w replaced in the message and both files
//   str_replace(text, at, old, val)  one word replaced in place; 1 or 0
//   spell_wrap(text)        the page text wrapped at the `send_wrap` width
//   cmd_spell_check, cmd_spell_fix, cmd_spell_set, cmd_spell_alt,
//   cmd_spell_add, cmd_spell_edit, cmd_spell_save   the commands
//   spell_pages_reset()     the state of a new process
#pragma once

#include <string>
#include <string_view>

#include "mailui/item_page.h"

int spell_init();
bool spell_next_word(std::string_view text, size_t& pos, std::string_view& word, size_t& at);
int spell_load();
int spell_load_saved(compose_saved& saved);
int spell_show();
int spell_change(int w, const std::string* val);
int str_replace(std::string& text, size_t at, std::string_view old, std::string_view val);
std::string spell_wrap(std::string_view text);
int cmd_spell_check(int variant);
int cmd_spell_fix(int variant);
int cmd_spell_set(int variant);
int cmd_spell_alt(int variant);
int cmd_spell_add(int variant);
int cmd_spell_edit(int variant);
int cmd_spell_save(int variant);
void spell_pages_reset();
