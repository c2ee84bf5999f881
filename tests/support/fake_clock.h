// fake_clock.h - a chosen clock for the programs a test runs (libfaketime)
//
//   FAKETIME_LIB          the library to preload
//   fake_noon()           10 June 2026, 12:00 local time: an hour more or
//                         less stays on the same day of the year
//   faketime_at(t)        the FAKETIME value that sets the clock to t
#pragma once

#include <ctime>
#include <string>

inline const char* const FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

inline time_t fake_noon()
{
    struct tm tm {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 5;
    tm.tm_mday = 10;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

inline std::string faketime_at(time_t t)
{
    char buf[64];
    struct tm tm;
    localtime_r(&t, &tm);
    strftime(buf, sizeof buf, "@%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
