// cookie_lines.h - reading the Set-cookie lines and values of an answer
//
//   set_cookie_line(header, name)   the whole "Set-cookie: name=..." line
//   set_cookie_value(header, name)  its value, up to the first ';'
//   text_after(text, key, stops)    what follows key up to one of stops
#pragma once

#include <string>

inline std::string text_after(const std::string& text, const std::string& key,
                              const char* stops)
{
    size_t at = text.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return text.substr(at, text.find_first_of(stops, at) - at);
}

inline std::string set_cookie_line(const std::string& header, const std::string& name)
{
    std::string key = "Set-cookie: " + name + "=";
    size_t at = header.find(key);
    if (at == std::string::npos) return "";
    return header.substr(at, header.find('\n', at) - at);
}

inline std::string set_cookie_value(const std::string& header, const std::string& name)
{
    return text_after(set_cookie_line(header, name), name + "=", "; \r");
}
