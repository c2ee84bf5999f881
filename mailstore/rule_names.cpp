// rule_names.cpp - the stores of the rule field and action names
#include "mailstore/rule_names.h"

std::vector<std::string> rule_fields;
std::vector<std::string> rule_actions;

void rule_set_fields(const std::vector<std::string>& names) { rule_fields = names; }
void rule_set_actions(const std::vector<std::string>& names) { rule_actions = names; }
