// stats.h - the daily usage statistics files
//
//   log_stats(user, host, n1, n2, text)   appends one line
//       "<seconds> <user> <host> <n1> <n2> <text>" to "pelmo<Mon><dd>.stats"
//       in the directory of the setting `stats_path` (nothing when unset);
//       an unopenable file is reported as an immediate error
//
// The directory and the error report come through `stats_hooks`, which the
// request frame fills at registration; unfilled, no directory is set (no
// line is written) and errors go to standard error.
#pragma once

#include <string>
#include <string_view>

struct stats_hooks_t {
    std::string (*dir)();                     // the setting `stats_path`
    int (*error)(const char* fmt, ...);       // an immediate error
};
extern stats_hooks_t stats_hooks;
void stats_hooks_reset();

void log_stats(std::string_view user, std::string_view host, long n1, long n2,
               std::string_view text);
// The day's statistics file name for a time ("pelmoDec05.stats").
std::string stats_file_name(long when);
