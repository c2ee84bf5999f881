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

// One template during an upgrade's scan.
struct tpl_info {
    std::string name;
    int category = 0;
    std::string inst_version, dist_version;
    std::string inst_set, dist_set;
    bool modified = false;
};

int tpl_parse_header(tpl_info& rec, const char* path, bool distributed);
int tpl_read_header(tpl_info& rec, const char* path, const char* product, bool distributed);
int tpl_classify(tpl_info& rec);
int32_t tpl_line_sum(std::string_view text, size_t offset);
int32_t tpl_checksum(const char* path, bool check);
std::string tpl_header_text(std::string_view text, const std::string& set,
                            const std::string& version);
std::string tpl_checksum_text(std::string_view text);
int stamp_names(const std::string& dir, const std::vector<std::string>& names, const char* what,
                const std::function<std::string(std::string_view)>& fn);
