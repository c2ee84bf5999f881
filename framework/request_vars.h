// request_vars.h - query and form variables, uploads
//
//   query_parse()            parse QUERY_STRING (or the "-query" text);
//                            0 when it is longer than 2048 characters
//   form_parse()             parse the POST body (url-encoded or multipart)
//   query_get / form_get     value or "" ; form_get looks in the form first
//   query_find / form_find   value or nullptr when absent
//   form_pressed(name)       a submit button NAME (or NAME.x) was sent
#pragma once

#include <string>
#include <string_view>

// Longest query text accepted; a longer one is a hacking attempt.
constexpr size_t QUERY_MAX = 2048;
// Entries held in the query store and in the form store.
constexpr int REQUEST_VARS_MAX = 999;

int query_parse();
int form_parse();
std::string env_get(const char* name);
const std::string& query_get(std::string_view name);
const std::string* query_find(std::string_view name);
// Logs every query entry as "query_log: %d %s =  %s".
void query_log();
void query_put(std::string_view name, std::string_view value);
const std::string& form_get(std::string_view name);
const std::string* form_find(std::string_view name);
void form_put(std::string_view name, std::string_view value);
bool form_pressed(std::string_view name);
// The name of the first form entry that begins with the prefix, or nullptr.
const std::string* form_find_prefix(std::string_view prefix);
// Empties both stores; for tests.
void request_vars_reset();
