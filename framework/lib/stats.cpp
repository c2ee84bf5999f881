// stats.cpp - one line per login in the day's statistics file
//
// Each line is one append on a file opened and closed for it, so the
// lines of concurrent logins never mix. Values never carry a line end.
#include "framework/lib/stats.h"

#include <ctime>

#include "framework/lib/format.h"
#include "framework/lib/io.h"

namespace {
// one_line - a value as it may stand in a line of the file
std::string one_line(std::string_view v)
{
    std::string s(v);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}
std::string no_dir() { return {}; }
const stats_hooks_t stats_unfilled = {no_dir, report_stderr};
}  // namespace

stats_hooks_t stats_hooks = stats_unfilled;

// stats_hooks_reset - the hooks unfilled again
void stats_hooks_reset() { stats_hooks = stats_unfilled; }

// stats_file_name - "pelmo" with the month and day of the textual time
std::string stats_file_name(long when)
{
    time_t t = (time_t)when;
    char buf[32];
    struct tm tm_now;
    localtime_r(&t, &tm_now);
    std::strftime(buf, sizeof buf, "%b%d", &tm_now);
    return std::string("pelmo") + buf + ".stats";
}

// log_stats - one line in the day's statistics file
void log_stats(std::string_view user, std::string_view host, long n1, long n2,
               std::string_view text)
{
    std::string dir = stats_hooks.dir();
    if (dir.empty()) return;
    long now = (long)std::time(nullptr);
    std::string path = dir + "/" + stats_file_name(now);
    std::string line = str_format("%ld %s %s %ld %ld %s\n", now, one_line(user).c_str(),
                                  one_line(host).c_str(), n1, n2, one_line(text).c_str());
    if (!file_append(path, line, 0640)) stats_hooks.error("log_stats: Open failed for stats file %s", path.c_str());
}
