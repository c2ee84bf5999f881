// dates.h - mail dates: parsing for sorting, short forms for pages
//
//   date_parse(text)         seconds since 1970 of an RFC 822 date such as
//                            'Tue, 3 Feb 1998 10:20:30 +0100' (numeric,
//                            named and one-letter zones), 0 when unreadable
//   date_parse_hms(f, h, m, s)  a time field; 1 when read
//   date_parse_zone(field)   seconds to add to the written time to reach GMT
//   date_zone_by_name(name)  the same for a zone name; 0 for an unknown one
//   date_month_index(name)   "jan" ... "dec" exactly, any case: 0..11 or -1
//   month_index(text)        by its first three letters: 1..12 or 0
//   date_day(text)           the short date "%d/%d/%d" in the order of the
//                            setting `date_format`; sets h_date_d, h_date_m,
//                            h_date_mn and h_date_y
//   date_trim(text)          the day, month and year words
//   date_time12(text)        the time with "am" or "pm"
//   date_time24(text)        the time in 24-hour form
//   subject_trim(text, n)    a subject cut to n characters with "..."; no
//                            entity or ISO-2022-JP run is cut in the middle
//
// The texts returned by date_trim and the time forms are raw header text:
// escape them before they enter a page.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Characters of a date text that date_parse reads.
constexpr size_t DATE_PARSE_MAX = 199;
// Characters of a date text that the display forms take.
constexpr size_t DATE_TEXT_MAX = 511;
// A zone total beyond this many seconds either way counts as none.
constexpr int DATE_ZONE_MAX = 97200;
// subject_trim stops after this many characters whatever n asks for, and
// its result holds at most SUBJECT_TRIM_RESULT_MAX.
constexpr size_t SUBJECT_TRIM_HARD = 508;
constexpr size_t SUBJECT_TRIM_RESULT_MAX = 511;

time_t date_parse(std::string_view text);
int date_parse_hms(std::string_view field, int& h, int& m, int& s);
int date_parse_zone(std::string_view field);
int date_zone_by_name(std::string_view name);
int date_month_index(std::string_view name);
int month_index(std::string_view text);

std::string date_day(std::string_view text);
std::string date_trim(std::string_view text);
std::string date_time12(std::string_view text);
std::string date_time24(std::string_view text);
std::string subject_trim(std::string_view text, int n);
