// report_log.cpp - a report callback that keeps every text (see report_log.h)
#include "tests/support/report_log.h"

#include <cstdarg>
#include <cstdio>

#include "framework/output.h"

// report_lines - every text reported so far
std::vector<std::string>& report_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

// report_record - keep one report, formatted
int report_record(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report_lines().push_back(text_vformat(fmt, ap));
    va_end(ap);
    return 1;
}

// report_count - how many reports begin with a prefix
int report_count(const std::string& prefix)
{
    int n = 0;
    for (auto& r : report_lines()) n += r.rfind(prefix, 0) == 0;
    return n;
}

// report_seen - whether some report holds a text
bool report_seen(const std::string& text)
{
    for (auto& r : report_lines())
        if (r.find(text) != std::string::npos) return true;
    return false;
}
