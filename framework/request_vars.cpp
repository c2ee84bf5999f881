// request_vars.cpp - query and form stores (placeholder)
#include "framework/request_vars.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace {
using store = std::vector<std::pair<std::string, std::string>>;
store query_vars, form_vars;
const std::string empty_text;

const std::string* find_in(const store& s, std::string_view name)
{
    for (auto& [n, v] : s)
        if (n == name) return &v;
    return nullptr;
}

void put_in(store& s, std::string_view name, std::string_view value)
{
    for (auto& [n, v] : s)
        if (n == name) {
            v = value;
            return;
        }
    if ((int)s.size() < REQUEST_VARS_MAX) s.emplace_back(name, value);
}
}

int query_parse() { return 1; }
int form_parse() { return 1; }

std::string env_get(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

const std::string& query_get(std::string_view name)
{
    const std::string* v = find_in(query_vars, name);
    return v ? *v : empty_text;
}

const std::string* query_find(std::string_view name) { return find_in(query_vars, name); }
void query_put(std::string_view name, std::string_view value) { put_in(query_vars, name, value); }

const std::string& form_get(std::string_view name)
{
    const std::string* v = form_find(name);
    return v ? *v : empty_text;
}

const std::string* form_find(std::string_view name)
{
    const std::string* v = find_in(form_vars, name);
    return v ? v : find_in(query_vars, name);
}

void form_put(std::string_view name, std::string_view value) { put_in(form_vars, name, value); }

bool form_pressed(std::string_view name)
{
    return !form_get(name).empty() || !form_get(std::string(name) + ".x").empty();
}

const std::string* form_find_prefix(std::string_view prefix)
{
    for (auto& [n, v] : form_vars)
        if (n.starts_with(prefix)) return &n;
    return nullptr;
}

void query_log() {}

void request_vars_reset()
{
    query_vars.clear();
    form_vars.clear();
}
