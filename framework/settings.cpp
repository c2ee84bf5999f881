// settings.cpp - reading the settings file (placeholder: storage only)
#include "framework/settings.h"

#include <cstdlib>
#include <optional>

namespace {
std::optional<std::string> values[INI_TABLE_SIZE];
std::vector<work_range> ranges;
std::string path_used;
const std::string empty_text;
}

int ini_read(const std::string&, const std::string&) { return 0; }

const std::string& ini_get(int pos)
{
    if (pos < 0 || pos >= INI_TABLE_SIZE || !values[pos]) return empty_text;
    return *values[pos];
}

bool ini_is_set(int pos) { return pos >= 0 && pos < INI_TABLE_SIZE && values[pos].has_value(); }

int ini_bool(int pos)
{
    const std::string& v = ini_get(pos);
    if (v == "1") return 1;
    if (v.size() != 4) return 0;
    std::string l;
    for (char c : v) l += (char)std::tolower((unsigned char)c);
    return l == "true";
}

int ini_int(int pos) { return std::atoi(ini_get(pos).c_str()); }

void ini_set(int pos, std::string_view text)
{
    if (pos >= 0 && pos < INI_TABLE_SIZE) values[pos] = std::string(text);
}

void ini_unset(int pos)
{
    if (pos >= 0 && pos < INI_TABLE_SIZE) values[pos].reset();
}

int ini_key_index(std::string_view keyword)
{
    for (int i = 0; i < INI_TABLE_SIZE; i++)
        if (keyword == ini_keys[i] && i != INI_RESERVED_15) return i;
    return -1;
}

bool log_word(std::string_view word) { return ini_get(INI_LOG).find(word) != std::string::npos; }

std::string trim_text(std::string_view t)
{
    size_t a = 0, b = t.size();
    while (a < b && std::isspace((unsigned char)t[a])) a++;
    while (b > a && std::isspace((unsigned char)t[b - 1])) b--;
    return std::string(t.substr(a, std::min<size_t>(b - a, 511)));
}

std::string tpl_dir() { return ini_get(INI_TEMPLATES); }
const std::vector<work_range>& work_ranges() { return ranges; }
const std::string& ini_path_used() { return path_used; }

void ini_reset()
{
    for (auto& v : values) v.reset();
    ranges.clear();
    path_used.clear();
}
