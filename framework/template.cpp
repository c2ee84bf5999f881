// template.cpp - template pages (placeholder)
#include "framework/template.h"

#include <utility>
#include <vector>

#include "framework/output.h"
#include "framework/request.h"

namespace {
std::vector<std::pair<std::string, std::string>> vars;
const std::string empty_text;
}

int tpl_show(std::string_view page)
{
    request_state.page_shown = true;
    gprintf("Content-type: text/html\n\n<p>%.*s</p>\n", (int)page.size(), page.data());
    return 1;
}

void var_set(std::string_view name, std::string_view value)
{
    for (auto& [n, v] : vars)
        if (n == name) {
            v = value;
            return;
        }
    if ((int)vars.size() < TPL_VARS_MAX) vars.emplace_back(name, value);
}

const std::string& var_get(std::string_view name)
{
    for (auto& [n, v] : vars)
        if (n == name) return v;
    return empty_text;
}

void tpl_vars_reset() { vars.clear(); }
