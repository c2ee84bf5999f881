// report_log.cpp - a report callback that keeps every text (see report_log.h)
#include "tests/support/report_log.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string>& report_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

int report_record(const char* fmt, ...)
{
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
    va_end(ap2);
    report_lines().push_back(s);
    return 1;
}

int report_count(const std::string& prefix)
{
    int n = 0;
    for (auto& r : report_lines()) n += r.rfind(prefix, 0) == 0;
    return n;
}

bool report_seen(const std::string& text)
{
    for (auto& r : report_lines())
        if (r.find(text) != std::string::npos) return true;
    return false;
}
