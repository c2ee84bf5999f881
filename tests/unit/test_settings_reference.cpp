// test_settings_reference.cpp - the administrator's settings reference
// (docs/admin.md) against the keyword table: every keyword once, in table
// order, with a meaning, and the typed table's type and default where it
// has them, so the page cannot drift from the program
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/settings.h"

namespace {

struct doc_row {
    std::string keyword, type, fallback, meaning;
};

// cells - the trimmed cells of a table line "| a | b | c | d |"
std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream in(line.substr(1));
    std::string cell;
    while (std::getline(in, cell, '|')) {
        size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
        out.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
    }
    return out;
}

std::vector<doc_row> reference_rows()
{
    std::ifstream in(std::string(FENDRA_SOURCE_DIR) + "/docs/admin.md");
    std::vector<doc_row> rows;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.starts_with("<!-- settings reference")) inside = true;
        else if (line.starts_with("<!-- end of the settings reference")) inside = false;
        else if (inside && line.starts_with("| `")) {
            std::vector<std::string> c = cells(line);
            if (c.size() < 4) continue;
            rows.push_back({c[0].substr(1, c[0].size() - 2), c[1], c[2], c[3]});
        }
    }
    return rows;
}

const char* kind_name(ini_kind k)
{
    return k == INI_KIND_BOOL ? "boolean" : k == INI_KIND_INT ? "number" : "text";
}

TEST(SettingsReference, EveryKeywordInTableOrderWithItsTypeAndDefault)
{
    std::vector<doc_row> rows = reference_rows();
    std::vector<std::string> keywords;
    for (int pos = 0; pos < INI_TABLE_SIZE; pos++)
        if (ini_keys[pos] && *ini_keys[pos]) keywords.push_back(ini_keys[pos]);
    ASSERT_EQ(rows.size(), keywords.size());
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].keyword, keywords[i]) << "row " << i;
        EXPECT_FALSE(rows[i].meaning.empty()) << rows[i].keyword;
        const ini_spec* spec = ini_spec_of(ini_key_index(keywords[i]));
        if (!spec) continue;
        EXPECT_EQ(rows[i].type, kind_name(spec->kind)) << rows[i].keyword;
        EXPECT_EQ(rows[i].fallback, "\"" + std::string(spec->text) + "\"") << rows[i].keyword;
    }
}

}  // namespace
