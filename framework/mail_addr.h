// mail_addr.h - the bare address of a recipient or sender text
//
// Used by the sending code, the fetch's rules and the folder commands:
//   addr_extract(text)   the bare address: the part in the last "<...>",
//                        else the text without its "(comment)"; nullopt
//                        when the text holds no at sign
//   addr_bracket(addr)   the address in angle brackets ("" for none; a text
//                        holding "<" unchanged)
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Longest result of addr_extract.
constexpr size_t ADDR_EXTRACT_MAX = 999;
// Longest address addr_bracket puts in brackets.
constexpr size_t ADDR_BRACKET_MAX = 997;

std::optional<std::string> addr_extract(std::string_view text);
std::string addr_bracket(const std::optional<std::string>& addr);
std::string addr_bracket(std::string_view addr);
