// wlog.cpp - the wizard's log library
//
// See wlog.h. Rotation always works in the working directory, whatever
// directory `inilog` was given, as the wizard keeps its logs there.
#include "setup/wlog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "setup/wfile.h"

wlog_state wlog;

namespace {

const char* const level_names[] = {"error", "info", "debug"};
const char* const level_prefix[] = {"Error: ", "Info:  ", "Debug: "};

// stamp - the 12 characters of day and time taken from the ctime text
std::string stamp()
{
    time_t now = time(nullptr);
    char buf[32];
    if (!ctime_r(&now, buf)) return std::string(12, ' ');
    return std::string(buf + 8, 12);
}

// record - prefix and formatted text as one record, cut to the limit
int record(int level, const char* fmt, va_list ap, const char* tail = nullptr)
{
    std::string text = level_prefix[level];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n > 0) {
        size_t at = text.size();
        text.resize(at + static_cast<size_t>(n) + 1);
        vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, fmt, ap);
        text.resize(at + static_cast<size_t>(n));
    }
    if (tail) text += tail;
    // Every record is one line, however long: a reader of the log never
    // finds two records glued together, nor one spread over lines (the
    // line ends of a console message or a value become blanks).
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.size() > WLOG_RECORD_MAX) text.resize(WLOG_RECORD_MAX);
    text += '\n';
    return wlog_write(text.data(), text.size()) ? 1 : 0;
}

// numbered - the path of a rotated log: ./name1.log or ./name2.log
std::string numbered(int n)
{
    return "./" + wlog.name + (n ? std::to_string(n) : "") + ".log";
}

}  // namespace

// wlog_reset - close the log and forget everything (for tests)
void wlog_reset()
{
    if (wlog.file) fclose(wlog.file);
    wlog = wlog_state{};
}

// inilog - open the run's log in a directory under a base name
int inilog(const char* dir, const char* name)
{
    wlog_close();
    wlog.name = name ? name : "";
    if (wlog.name.size() > 511) wlog.name.resize(511);
    wlog.path = std::string(dir ? dir : ".") + "/" + wlog.name + ".log";
    wlog.file = wfile_open_log(wlog.path, false);
    if (!wlog.file) return 0;
    wlog.bytes = ftell(wlog.file);
    if (wlog.bytes < 0) wlog.bytes = 0;
    if (wlog.early) {
        wlog.early = false;
        wlog_error("Errors logged before inilog called see init.log");
    }
    return 1;
}

// wlog_close - close the log file (records reopen it)
int wlog_close()
{
    if (wlog.file) fclose(wlog.file);
    wlog.file = nullptr;
    return 1;
}

// wlog_set_level - the level below which records are dropped
int wlog_set_level(int level)
{
    if (level >= WLOG_ERROR && level <= WLOG_DEBUG) wlog.level = level;
    return level;
}

// wlog_level - the current level
int wlog_level()
{
    return wlog.level;
}

// wlog_level_name - "error", "info" or "debug"
const char* wlog_level_name(int level)
{
    return level >= WLOG_ERROR && level <= WLOG_DEBUG ? level_names[level] : "";
}

// wlog_level_find - the level of a name, or -1
int wlog_level_find(const char* text)
{
    for (int i = WLOG_ERROR; i <= WLOG_DEBUG; i++)
        if (text && strcmp(text, level_names[i]) == 0) return i;
    return -1;
}

// wlog_error - an error record, written at every level
int wlog_error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = record(WLOG_ERROR, fmt, ap);
    va_end(ap);
    return r;
}

// wlog_info - an info record, written at the info and debug levels
int wlog_info(const char* fmt, ...)
{
    if (wlog.level < WLOG_INFO) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = record(WLOG_INFO, fmt, ap);
    va_end(ap);
    return r;
}

// wlog_debug - a debug record, written at the debug level only
int wlog_debug(const char* fmt, ...)
{
    if (wlog.level < WLOG_DEBUG) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = record(WLOG_DEBUG, fmt, ap);
    va_end(ap);
    return r;
}

// wlog_error_errno - an error record with the system's text of errno
int wlog_error_errno(const char* fmt, ...)
{
    std::string tail = std::string("(") + strerror(errno) + ")";
    va_list ap;
    va_start(ap, fmt);
    int r = record(WLOG_ERROR, fmt, ap, tail.c_str());
    va_end(ap);
    return r;
}

// wlog_write - time stamp and record into the log, rotating a full log first
int wlog_write(const char* rec, size_t length)
{
    if (!wlog.name.empty() && static_cast<long>(length) + wlog.bytes > WLOG_ROTATE_BYTES) {
        wlog.bytes = 0;
        rotate_logs();
    }
    if (!wlog.file) {
        if (wlog.path.empty()) wlog.path = "init.log";
        wlog.file = wfile_open_log(wlog.path, false);
        if (!wlog.file) {
            printf("Cant open logfile %s\n", wlog.path.c_str());
            return 0;
        }
        wlog.bytes = ftell(wlog.file);
        if (wlog.bytes < 0) wlog.bytes = 0;
        wlog.early = true;
    }
    std::string ts = stamp();
    if (fwrite(ts.data(), 1, ts.size(), wlog.file) != ts.size() ||
        fwrite(rec, 1, length, wlog.file) != length) {
        printf("Error printing to log file\n");
        return 0;
    }
    fflush(wlog.file);
    wlog.bytes += static_cast<long>(length) + 12;
    return static_cast<int>(length);
}

// rotate_logs - drop the oldest log, shift the others, start an empty one
int rotate_logs()
{
    int ok = 1;
    wlog_close();
    unlink(numbered(2).c_str());
    if (rename(numbered(1).c_str(), numbered(2).c_str()) != 0) ok = 0;
    if (rename(numbered(0).c_str(), numbered(1).c_str()) != 0) {
        ok = 0;
        // The log is not open here: these records reopen the current log,
        // which is still under its old name.
        wlog_debug("rotate_logs: Cant rename %s as %s\n", numbered(0).c_str(),
                   numbered(1).c_str());
        wlog_debug("Maybe using emsg before rotate done or multiple copies running \n");
        wlog_close();
    }
    wlog.path = numbered(0);
    wlog.file = wfile_open_log(wlog.path, true);
    if (!wlog.file) return 0;
    wlog.bytes = 0;
    return ok;
}
