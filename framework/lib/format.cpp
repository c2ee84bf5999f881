// format.cpp - printf-style formatting into std::string (see format.h)
#include "framework/lib/format.h"

#include <cstdio>

// str_vformat - vsnprintf into a string of the right size
std::string str_vformat(const char* fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string s((size_t)n, '\0');
    std::vsnprintf(s.data(), (size_t)n + 1, fmt, ap);
    return s;
}

// str_format - the same with the arguments given
std::string str_format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = str_vformat(fmt, ap);
    va_end(ap);
    return s;
}

// report_stderr - a report as one line on standard error
int report_stderr(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = str_vformat(fmt, ap);
    va_end(ap);
    if (s.empty() || s.back() != '\n') s += '\n';
    std::fputs(s.c_str(), stderr);
    return 1;
}

// text_has_control - whether a text holds a byte below 0x20 or DEL
bool text_has_control(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// line_clean - a text as one line: CR and LF dropped
std::string line_clean(std::string_view s)
{
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}
