// tpl.h - template versioning: header and checksum lines of templates
//
// See tpl_stamp.cpp for the stamping, tpl_version.cpp for reading the
// lines back and classifying an installed and a distributed copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

int32_t tpl_line_sum(std::string_view text, size_t offset);
int32_t tpl_checksum(const char* path, bool check);
std::string tpl_header_text(std::string_view text, const std::string& set,
                            const std::string& version);
std::string tpl_checksum_text(std::string_view text);
int stamp_names(const std::string& dir, const std::vector<std::string>& names, const char* what,
                const std::function<std::string(std::string_view)>& fn);
