// mail_header.h - small helpers for the header lines of mail messages
//
//   hdr_match(name, buf, line)    1 when the line is the header `name`
//                                 ("subject:", lower case with its colon);
//                                 buf gets the value after ": " and becomes
//                                 the continuation buffer
//   hdr_cont_reset()              forget the continuation buffer
//   hdr_cont_append(line)         append a folded line to it; 1, or 0 when
//                                 none is remembered
//   hdr_get_dup(name, holder, line)  hdr_match into holder when non-empty
//   append_dup(holder, text)      holder + text when together they fit
//   base64_decode_str(text)       the decoded bytes of a base64 text
//   addr_first_bare(text)         the bare address of the first address
//                                 ("Ann <ann@x>", "ann@x (Ann)"), or ""
//                                 when it holds no '@'
// Header values hold at most HDR_VALUE_MAX characters, as the message
// pages and folder indexes show them.
#pragma once

#include <string>
#include <string_view>

constexpr size_t HDR_VALUE_MAX = 511;
// Decoded bytes base64_decode_str gives at most.
constexpr size_t BASE64_STR_MAX = 1999;

int hdr_match(std::string_view name, std::string& buf, std::string_view line);
void hdr_cont_reset();
int hdr_cont_append(std::string_view line);
int hdr_get_dup(std::string_view name, std::string& holder, std::string_view line);
int append_dup(std::string& holder, std::string_view text);
std::string base64_decode_str(std::string_view text);
std::string addr_first_bare(std::string_view text);
