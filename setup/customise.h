// customise.h - the customise flow's editors and its settings rewrite
//
//   scroller                       the scrolling-messages applet
//   scroller_parse / scroller_text read the applet text back / write it
//   custom_replace_set(c, name, word, texts)
//   custom_write_wrapped(text)     a settings line with " /" continuations
//   custom_rewrite_ini(c)          the settings file with the new values
//   is_size_value, answer_to_number, yes_no_text, text_last_word
#pragma once

#include <string>
#include <vector>

#include "setup/ini.h"

struct scroller {
    std::string height = "40";
    std::string width = "80%";
    std::vector<std::string> messages;
    std::vector<std::string> urls;  // one per message, "" for no link
    int frame3d = 0;
    int shadow = 0;
    int direction = 0;  // 1 up, 0 left
    int delay = 0;
    int delta = 1;
};

void scroller_init(scroller& s);
void scroller_parse(scroller& s, const std::string& text);
std::string scroller_text(const scroller& s);
int scroller_ask_messages(scroller& s);
void scroller_ask_urls(scroller& s);
void scroller_ask_options(scroller& s);
int custom_background(ini_context* c);
int custom_logo(ini_context* c);
int custom_scroller(ini_context* c);
int custom_footer(ini_context* c);
int custom_replace_set(ini_context* c, const char* name, const char* word,
                       const std::vector<std::string>& texts);
std::string custom_write_wrapped(const std::string& text);
int custom_line_named(const std::string& line, const ini_default_entry* table);
int custom_rewrite_ini(ini_context* c);
void custom_merge_values(ini_context* to, ini_context* from);
int is_size_value(const char* text);
int answer_to_number(const char* text);
const char* yes_no_text(int flag);
const char* text_last_word(const char* text);
