// wlog.h - the wizard's log: "pksetup.log" with two rotated predecessors
//
// One process-wide log file. Records carry a 12-character time stamp, a
// level prefix ("Error: ", "Info:  ", "Debug: ") and the text, and always
// end with exactly one line end. Records below the current level are
// dropped. A record written before `inilog` opened the log goes to
// "init.log"; the next `inilog` notes that in the new log. The log is
// rotated at every start and whenever it grows past 100000 bytes.
//
//   inilog(dir, name)        open "dir/name.log" for appending; 1, or 0
//   rotate_logs()            name.log -> name1.log -> name2.log, fresh log
//   wlog_error/info/debug    printf-style records of the three levels; the
//                            three also serve as report callbacks, called
//                            as cb("%s", text), so a '%' in text is data
//   wlog_error_errno         an error record followed by "(system error)"
//   wlog_set_level(n)        0 error, 1 info, 2 debug
//   wlog_write(rec, len)     the writer under all of them; len, or 0
//
// Log files are created with mode 0600 and never through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

constexpr int WLOG_ERROR = 0;
constexpr int WLOG_INFO = 1;
constexpr int WLOG_DEBUG = 2;
// A log that grows past this many bytes is rotated before the next record.
constexpr long WLOG_ROTATE_BYTES = 100000;
// Longest record (prefix and text); longer text is cut.
constexpr size_t WLOG_RECORD_MAX = 1023;

// The log's process-wide state.
struct wlog_state {
    FILE* file = nullptr;
    std::string name;                // base name given to inilog
    std::string path = "init.log";   // where records go
    int level = WLOG_ERROR;
    long bytes = 0;                  // bytes written since opened or rotated
    bool early = false;              // opened by a record before inilog
};
extern wlog_state wlog;
void wlog_reset();

int inilog(const char* dir, const char* name);
int wlog_close();
int wlog_set_level(int level);
int wlog_level();
const char* wlog_level_name(int level);
int wlog_level_find(const char* text);
int wlog_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int wlog_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int wlog_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int wlog_error_errno(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int wlog_write(const char* record, size_t length);
int rotate_logs();
