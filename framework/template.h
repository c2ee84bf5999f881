// template.h - template pages, directives and template variables
//
//   tpl_show(page)        show a template page of the user's set (writes
//                         the HTTP header first); 1 when a page was written
//   var_set(name, value)  set a template variable (at most 500 names)
//   var_get(name)         its value, or ""
#pragma once

#include <string>
#include <string_view>

// Names the variable table holds.
constexpr int TPL_VARS_MAX = 500;

int tpl_show(std::string_view page);
void var_set(std::string_view name, std::string_view value);
const std::string& var_get(std::string_view name);
// Empties the variable table; for tests.
void tpl_vars_reset();
