// rule_names.h - the names of the filter rules' fields and actions
//
// Set once per run after the language file is read: the field names stay
// untranslated (rules store and compare them so), the action names are held
// translated ("(No action)", "Move", "Copy", "Forward", "Delete").
//   rule_set_fields(names), rule_set_actions(names)   store the tables
//   rule_fields, rule_actions   the tables; entry 0 is the "none" entry
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> rule_fields;
extern std::vector<std::string> rule_actions;

void rule_set_fields(const std::vector<std::string>& names);
void rule_set_actions(const std::vector<std::string>& names);
