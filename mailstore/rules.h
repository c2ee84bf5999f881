// rules.h - the user's filter rules, run on inbox mail as its body arrives
//
// Each rule tests one field of a message (From, Subject, To, Body, Sender,
// CC) for a text, with or without letter case, and on a match moves,
// copies, forwards or deletes the message. The rules run in table order
// inside the download of a body, with the fetch's POP session open.
//   do_rules(pos)          the rules on inbox record pos; 1 when they ran to
//                          the end or a Move or Delete ended them, 0 when an
//                          action failed
//   rule_body_find(t, c)   1 when a line of the message file written last
//                          holds the text (c = 0: letter case ignored)
//   rule_move, rule_copy, rule_forward, rule_delete (pos, rule number)
//   rule_log_add(text)     a line of the rule log (at most RULE_LOG_MAX
//                          characters in all); published as `rule_log`,
//                          escaped, without its last line break
//   rules_register()       fills the fetch's hook with do_rules
#pragma once

#include <string>
#include <string_view>

// Characters the rule log holds at most.
constexpr size_t RULE_LOG_MAX = 9999;
// Characters of a rule text and of a field value compared.
constexpr size_t RULE_TEXT_MAX = 511;

int do_rules(int pos);
int rule_body_find(std::string_view text, int case_flag);
int rule_move(int pos, int rule);
int rule_copy(int pos, int rule);
int rule_forward(int pos, int rule);
int rule_delete(int pos, int rule);
void rule_log_add(std::string_view text);
void rule_log_publish();
const std::string& rule_log_text();

void rules_register();
// The rule log and body cache of a new request (tests).
void rules_reset();
