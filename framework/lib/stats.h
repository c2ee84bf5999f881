// stats.h - the daily usage statistics files
//
//   log_stats(user, host, n1, n2, text)   appends one line
//       "<seconds> <user> <host> <n1> <n2> <text>" to "pelmo<Mon><dd>.stats"
//       in the directory of the setting `stats_path` (nothing when unset);
//       an unopenable file is reported as an immediate error
#pragma once

#include <string>
#include <string_view>

void log_stats(std::string_view user, std::string_view host, long n1, long n2,
               std::string_view text);
// The day's statistics file name for a time ("pelmoDec05.stats").
std::string stats_file_name(long when);
