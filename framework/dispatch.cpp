// dispatch.cpp - the command chains (placeholder: the handler registry)
#include "framework/dispatch.h"

#include <string>
#include <utility>
#include <vector>

namespace {
std::vector<std::pair<std::string, cmd_handler>>& registry()
{
    static std::vector<std::pair<std::string, cmd_handler>> r;
    return r;
}
}

void handler_register(std::string_view name, cmd_handler fn)
{
    for (auto& [n, f] : registry())
        if (n == name) {
            f = fn;
            return;
        }
    registry().emplace_back(name, fn);
}

cmd_handler handler_find(std::string_view name)
{
    for (auto& [n, f] : registry())
        if (n == name) return f;
    return nullptr;
}
