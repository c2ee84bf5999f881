// report_log.h - a report callback for library tests that keeps every text
//
//   lib_init(..., report_record)   the library reports into the log
//   report_lines()                 every text so far, formatted
//   report_count(prefix)           how many texts begin with prefix
//   report_seen(text)              whether some text holds text
//   report_lines().clear()         forget them
#pragma once

#include <string>
#include <vector>

int report_record(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string>& report_lines();
int report_count(const std::string& prefix);
bool report_seen(const std::string& text);
