// Mail dates, their display forms and subject trimming, in two time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "framework/framework.h"

namespace {

// Every case runs with the server in UTC and in Berlin: the results must
// not move with the server's zone.
struct Dates : ::testing::TestWithParam<const char*> {
    void SetUp() override
    {
        setenv("TZ", GetParam(), 1);
        // The C library reads TZ when tzset runs, so this call has to follow setenv.
        tzset();
        // ShortDayForms changes the date format setting, and that must not reach the next case.
        ini_reset();
        tpl_reset();
    }
    void TearDown() override
    {
        // Later tests in the same program run without TZ; tzset makes the removal take effect.
        unsetenv("TZ");
        tzset();
    }
};

// In February Berlin is one hour ahead of UTC, so a parser that worked in local time would pass in
// the first zone and be 3600 seconds off in the second.
INSTANTIATE_TEST_SUITE_P(Zones, Dates, ::testing::Values("UTC", "Europe/Berlin"));

// 1998-02-03 10:20:30 GMT
constexpr time_t FEB3 = 886501230;

// Written time minus zone offset must give FEB3: 11:50:30 +0130 is 10:20:30 GMT. Letters are
// counted through the alphabet with J included, so M is 13 hours ahead and 23:20:30 M is again
// 10:20:30. Y is 12 hours behind, so 22:20:30 Y falls on the next day, 86400 seconds later.
TEST_P(Dates, ParseZoneForms)
{
    struct {
        const char* text;
        time_t value;
    } cases[] = {
        {"Tue, 3 Feb 1998 10:20:30 GMT", FEB3},
        {"Tue, 3 Feb 1998 10:20:30", FEB3},
        {"3 Feb 98 10:20:30 GMT", FEB3},               // no weekday, two-digit year
        {"Tue,3 Feb 1998 10:20:30 +0000", FEB3},
        {"Tue, 3 Feb 1998 11:20:30 +0100", FEB3},      // numeric zones
        {"Tue, 3 Feb 1998 05:20:30 -0500", FEB3},
        {"Tue, 3 Feb 1998 11:50:30 +0130", FEB3},
        {"Tue, 3 Feb 1998 05:20:30 EST", FEB3},        // named zones, any case
        {"Tue, 3 Feb 1998 19:20:30 jst", FEB3},
        {"Tue, 3 Feb 1998 11:20:30 A", FEB3},          // military letters
        {"Tue, 3 Feb 1998 23:20:30 M", FEB3},
        {"Tue, 3 Feb 1998 22:20:30 Y", FEB3 + 2 * 43200},
        {"Tue, 3 Feb 1998 10:20:30 Z", FEB3},
        {"Tue, 3 Feb 1998 00:20:30 -0500 EST", FEB3},  // both zones add up
        {"Tue, 3 Feb 1998 10:20:30 +3000", FEB3},      // a zone of 30 hours: none
        {"Tue, 3 Feb 1998 10:20:30 XYZ", FEB3},        // unknown name: none
        {"Tue, 3 Feb 1998 1020 GMT", FEB3 - 30},
        {"Tue, 3 Feb 1998 10 GMT", FEB3 - 20 * 60 - 30},
        {"Tue, 3  Feb\t1998\r\n10:20:30 GMT", FEB3},
    };
    for (const auto& c : cases) EXPECT_EQ(date_parse(c.text), c.value) << c.text;
}

// A short year is completed: 02 means 2002, and 150 is added to 1900 to give 2050.
TEST_P(Dates, ParseYearsAndFailures)
{
    EXPECT_EQ(date_parse("3 Feb 02 10:00 GMT"), date_parse("3 Feb 2002 10:00 GMT"));
    // This value is above 2147483647, so the result must not pass through a 32-bit signed integer.
    EXPECT_EQ(date_parse("3 Feb 2050 10:00 GMT"), 2527495200);
    EXPECT_EQ(date_parse("3 Feb 150 10:00 GMT"), date_parse("3 Feb 2050 10:00 GMT"));
    EXPECT_EQ(date_parse("Thu, 1 Jan 1970 00:00:00 GMT"), 0);
    // Zero is both the epoch and the answer for an unreadable date; one second later shows that
    // dates at the epoch are really parsed.
    EXPECT_EQ(date_parse("Thu, 1 Jan 1970 00:00:01 GMT"), 1);
    for (const char* bad : {"", "Tue,", "0 Feb 1998 10:00", "3 February 1998 10:00",
                            "3 Feb 1900 10:00", "3 Feb 1998", "3 Feb 1998 10000", "garbage"})
        EXPECT_EQ(date_parse(bad), 0) << bad;
}

// A zone is returned as the seconds to add to reach GMT, so its sign is the reverse of the written
// one: +0100 gives -3600. Without a sign the value is positive, and five digits give 0.
TEST_P(Dates, ZoneFields)
{
    EXPECT_EQ(date_parse_zone("+0100"), -3600);
    EXPECT_EQ(date_parse_zone("-0500"), 18000);
    EXPECT_EQ(date_parse_zone("0100"), 3600);
    EXPECT_EQ(date_parse_zone("+0130"), -5400);
    EXPECT_EQ(date_parse_zone("+01000"), 0);
    EXPECT_LT(date_parse_zone("+99999999:99"), -DATE_ZONE_MAX);  // far beyond, no overflow
    // date_parse drops a zone that is out of range and reads the time as GMT.
    EXPECT_EQ(date_parse("3 Feb 1998 10:20:30 +99999999:99"), FEB3);
    EXPECT_EQ(date_zone_by_name("J"), -36000);  // every letter counts
    EXPECT_EQ(date_zone_by_name("N"), 3600);
    EXPECT_EQ(date_zone_by_name("cest"), -7200);
    EXPECT_EQ(date_zone_by_name("nst"), 12600);
    EXPECT_EQ(date_zone_by_name("?"), 0);
    int h, m, s;
    ASSERT_EQ(date_parse_hms("10:20:30", h, m, s), 1);
    EXPECT_EQ(h * 10000 + m * 100 + s, 102030);
    ASSERT_EQ(date_parse_hms("930", h, m, s), 1);
    EXPECT_EQ(h * 100 + m, 930);
    EXPECT_EQ(date_parse_hms("12345", h, m, s), 0);
}

// date_month_index counts from 0, takes just the three-letter name and fails with -1. month_index
// counts from 1, accepts the full name and fails with 0, so the two results cannot be exchanged.
TEST_P(Dates, Months)
{
    EXPECT_EQ(date_month_index("Feb"), 1);
    EXPECT_EQ(date_month_index("DEC"), 11);
    EXPECT_EQ(date_month_index("February"), -1);
    EXPECT_EQ(month_index("February"), 2);
    EXPECT_EQ(month_index("xyz"), 0);
}

TEST_P(Dates, ShortDayForms)
{
    const char* date = "Tue, 3 Feb 1998 10:20:30 GMT";
    EXPECT_EQ(date_day(date), "2/3/98");
    // date_day also leaves the parts of the date in template variables, so these checks depend on
    // the call just before them.
    EXPECT_EQ(var_get("h_date_d"), "3");
    EXPECT_EQ(var_get("h_date_m"), "feb");
    EXPECT_EQ(var_get("h_date_mn"), "2");
    EXPECT_EQ(var_get("h_date_y"), "98");
    ini_set(INI_DATE_FORMAT, "dmy");
    EXPECT_EQ(date_day(date), "3/2/98");
    ini_set(INI_DATE_FORMAT, "ymd");
    EXPECT_EQ(date_day(date), "98/2/3");
    ini_set(INI_DATE_FORMAT, "DMY");  // only the exact words
    EXPECT_EQ(date_day(date), "2/3/98");
    EXPECT_EQ(date_day("Mon, 3 Feb 2003 10:00:00"), "2/3/2003");
    // An unknown month becomes 0 in the text and empties h_date_m, which still held "feb" from the
    // earlier calls.
    EXPECT_EQ(date_day("3 Xyz 2003 10:00"), "0/3/2003");
    EXPECT_EQ(var_get("h_date_m"), "");
    EXPECT_EQ(date_day("Tue, 3"), "3");
    EXPECT_EQ(date_day("Tue, 3 Feb"), "3 Feb");
    EXPECT_EQ(date_day(""), "");
}

// Seconds appear only if the date had them, and the hour after midnight stays 0 in the 12-hour
// form.
TEST_P(Dates, TrimAndTimes)
{
    EXPECT_EQ(date_trim("Mon, 3 Feb 2003 10:00:00"), "3 Feb 2003");
    EXPECT_EQ(date_trim("3 Feb"), "3 Feb");
    struct {
        const char* text;
        const char* t12;
        const char* t24;
    } cases[] = {
        {"Tue, 3 Feb 1998 00:05:00 GMT", "0:05:00 am", "0:05:00"},
        {"Tue, 3 Feb 1998 12:05 GMT", "12:05 pm", "12:05"},
        {"Tue, 3 Feb 1998 13:05 GMT", "1:05 pm", "13:05"},
        {"Tue, 3 Feb 1998 9:05:00 GMT", "9:05:00 am", "9:05:00"},
        {"Tue, 3 Feb 1998", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date_time12(c.text), c.t12) << c.text;
        EXPECT_EQ(date_time24(c.text), c.t24) << c.text;
    }
}

TEST_P(Dates, SubjectTrim)
{
    std::string s50(50, 's'), s40(40, 's');
    EXPECT_EQ(subject_trim(s50, 40), s40 + "...");
    EXPECT_EQ(subject_trim(s40, 40), s40);
    // Byte 40 lies inside the five-byte entity, which is kept whole, so 43 bytes stand before the
    // dots.
    EXPECT_EQ(subject_trim(std::string(38, 'a') + "&amp;b", 40), std::string(38, 'a') + "&amp;...");
    EXPECT_EQ(subject_trim("", 40), "");
    // an open run is closed; an odd byte after its opening goes first
    std::string jis = "\x1b$B" + std::string(9, 'k');
    // Two-byte characters need an even count, so nine bytes become eight before the closing
    // escape.
    EXPECT_EQ(subject_trim("ab" + jis, 4), "ab\x1b$B" + std::string(8, 'k') + "\x1b(B...");
    EXPECT_EQ(subject_trim("ab\x0e" "xyz", 3), "ab\x0e" "xyz\x0f" "...");
    // The literals are split because c, d, e and f are hex digits and would be read as part of
    // \x0f.
    EXPECT_EQ(subject_trim("ab\x0e" "xy\x0f" "cdef", 3), "ab\x0e" "xy\x0f" "...");
    // never more than 511 bytes, however long a run is
    for (std::string run : {std::string("\x1b$B"), std::string("\x0e")}) {
        std::string r = subject_trim("x" + run + std::string(2000, 'k'), 1000);
        EXPECT_LE(r.size(), SUBJECT_TRIM_RESULT_MAX);
        EXPECT_TRUE(r.ends_with(run[0] == '\x0e' ? "\x0f..." : "\x1b(B...")) << r.size();
    }
    // 508 bytes and three dots make 511.
    EXPECT_EQ(subject_trim(std::string(600, 'a'), 1000), std::string(508, 'a') + "...");
}

}  // namespace
