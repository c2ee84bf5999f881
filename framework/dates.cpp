// dates.cpp - mail dates: parsing for sorting, short forms for pages
//
// date_parse counts in GMT with calendar arithmetic of its own, so the value
// is the same on every server whatever its time zone.
#include "framework/dates.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "framework/output.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"

namespace {

const char* const month_names[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

struct ZoneName {
    const char* name;
    int offset;
};

// Seconds to add to a time written in the zone to reach GMT.
const ZoneName zone_names[] = {
    {"gmt", 0},       {"ut", 0},        {"utc", 0},       {"cut", 0},       {"z", 0},
    {"wet", 0},       {"bst", -3600},   {"mez", -3600},   {"cet", -3600},   {"met", -3600},
    {"ces", -7200},   {"cest", -7200},  {"mezt", -7200},  {"eet", -7200},   {"msk", -10800},
    {"msd", -14400},  {"wast", -28800}, {"hkt", -28800},  {"cct", -28800},  {"jst", -32400},
    {"kst", -32400},  {"wadt", -32400}, {"cast", -34200}, {"kdt", -36000},  {"east", -36000},
    {"cadt", -37800}, {"eadt", -39600}, {"nzst", -43200}, {"nzdt", -46800}, {"ndt", 9000},
    {"adt", 10800},   {"nst", 12600},   {"ast", 14400},   {"edt", 14400},   {"est", 18000},
    {"cdt", 18000},   {"cst", 21600},   {"mdt", 21600},   {"mst", 25200},   {"pdt", 25200},
    {"pst", 28800},   {"ydt", 28800},   {"akdt", 28800},  {"yst", 32400},   {"akst", 32400},
    {"hadt", 32400},  {"hst", 36000},   {"hast", 36000},
};

// Longest name the month and zone lookups lower-case.
constexpr size_t DATE_NAME_MAX = 30;

// lower_name - a month or zone name as the tables hold it
std::string lower_name(std::string_view t)
{
    std::string s(t.substr(0, DATE_NAME_MAX));
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// number - the decimal value at the start of a text (blanks and a sign
// first, as people write them), at most nine digits read
long number(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && is_space(t[i])) i++;
    bool neg = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) i++;
    long v = 0;
    for (size_t k = 0; i < t.size() && is_digit(t[i]) && k < 9; i++, k++) v = v * 10 + (t[i] - '0');
    return neg ? -v : v;
}

// date_words - the words of a date text; the first also ends at a comma
std::vector<std::string_view> date_words(std::string_view t)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < t.size()) {
        bool first = words.empty();
        while (i < t.size() && is_space(t[i])) i++;
        size_t s = i;
        while (i < t.size() && !is_space(t[i]) && !(first && t[i] == ',')) i++;
        if (i > s) words.push_back(t.substr(s, i - s));
        if (first && i < t.size() && t[i] == ',') i++;
    }
    return words;
}

// days_from_civil - days from 1970-01-01 to a date of the Gregorian calendar
long days_from_civil(long y, long m, long d)
{
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// full_year - a written year with its century
long full_year(long y)
{
    if (y < 50) return 2000 + y;
    if (y <= 200) return 1900 + y;
    return y;
}

}  // namespace

// date_parse - an RFC 822 date as seconds since 1970, for sorting
time_t date_parse(std::string_view text)
{
    std::vector<std::string_view> w = date_words(text.substr(0, DATE_PARSE_MAX));
    size_t k = 0;
    if (k < w.size() && !is_digit(w[k][0])) k++;  // the weekday
    if (k + 3 >= w.size()) return 0;
    long day = number(w[k]);
    int month = date_month_index(w[k + 1]);
    long year = full_year(number(w[k + 2]));
    int h, m, s;
    if (day == 0 || month < 0 || year == 1900 || !date_parse_hms(w[k + 3], h, m, s)) return 0;
    long zone = 0;
    for (size_t z = k + 4; z < w.size() && z < k + 6; z++) zone += date_parse_zone(w[z]);
    if (zone > DATE_ZONE_MAX || zone < -DATE_ZONE_MAX) zone = 0;
    long hour = h + zone / 3600, minute = m + zone % 3600 / 60;
    return (time_t)(days_from_civil(year, month + 1, day) * 86400 + hour * 3600 + minute * 60 +
                    (long)s);
}

// date_parse_hms - hours, minutes and seconds of a time or zone field
int date_parse_hms(std::string_view field, int& h, int& m, int& s)
{
    field = field.substr(0, 190);
    h = m = s = 0;
    size_t c1 = field.find(':');
    if (c1 != std::string_view::npos) {
        size_t c2 = field.find(':', c1 + 1);
        h = (int)number(field.substr(0, c1));
        m = (int)number(field.substr(c1 + 1));
        if (c2 != std::string_view::npos) s = (int)number(field.substr(c2 + 1));
        return 1;
    }
    switch (field.size()) {
    case 2: h = (int)number(field); return 1;
    case 3: h = (int)number(field.substr(0, 1)), m = (int)number(field.substr(1)); return 1;
    case 4: h = (int)number(field.substr(0, 2)), m = (int)number(field.substr(2)); return 1;
    default: return 0;
    }
}

// date_parse_zone - a numeric or named zone as seconds to reach GMT
int date_parse_zone(std::string_view field)
{
    bool ahead = false;  // east of GMT: subtract to reach it
    if (field.starts_with('+')) field.remove_prefix(1), ahead = true;
    if (field.starts_with('-')) field.remove_prefix(1);
    if (field.starts_with(' ')) field.remove_prefix(1), ahead = true;
    if (field.empty() || !is_digit(field[0])) return date_zone_by_name(field);
    int h, m, s;
    if (!date_parse_hms(field, h, m, s)) return 0;
    long v = (long)h * 3600 + (long)m * 60 + s;
    v = std::min<long>(v, DATE_ZONE_MAX + 1);  // beyond any zone: kept beyond
    return (int)(ahead ? -v : v);
}

// date_zone_by_name - military letters and the common zone names
int date_zone_by_name(std::string_view name)
{
    std::string n = lower_name(name);
    if (n.size() == 1) {
        char c = n[0];
        if (c >= 'a' && c <= 'm') return -3600 * (c - 'a' + 1);
        if (c >= 'n' && c <= 'y') return 3600 * (c - 'n' + 1);
        return 0;
    }
    for (const auto& z : zone_names)
        if (n == z.name) return z.offset;
    return 0;
}

// date_month_index - a three-letter month name, 0 for January
int date_month_index(std::string_view name)
{
    std::string n = lower_name(name);
    for (int i = 0; i < 12; i++)
        if (n == month_names[i]) return i;
    return -1;
}

// month_index - a month word by its first three letters, 1 for January
int month_index(std::string_view text)
{
    std::string n = lower_name(text.substr(0, 3));
    for (int i = 0; i < 12; i++)
        if (n == month_names[i]) return i + 1;
    emsg_debug("Could not find month (%s %s)\n", n.c_str(), std::string(text.substr(0, DATE_TEXT_MAX)).c_str());
    return 0;
}

namespace {

// date_body - the date text after the weekday and its comma
std::string_view date_body(std::string_view text)
{
    text = text.substr(0, DATE_TEXT_MAX);
    size_t comma = text.find(',');
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
    return text;
}

// word_after - start of the word after the blank at b (further blanks
// skipped), and its end
std::pair<size_t, size_t> word_after(std::string_view t, size_t b)
{
    size_t s = b;
    while (s < t.size() && t[s] == ' ') s++;
    size_t e = t.find(' ', s);
    return {s, e == std::string_view::npos ? t.size() : e};
}

// day_form - the short date in the order of `date_format`
std::string day_form(long d, long m, long y)
{
    const std::string& f = ini_get(INI_DATE_FORMAT);
    auto n = [](long v) { return std::to_string(v); };
    if (f == "dmy") return n(d) + "/" + n(m) + "/" + n(y);
    if (f == "ymd") return n(y) + "/" + n(m) + "/" + n(d);
    return n(m) + "/" + n(d) + "/" + n(y);
}

}  // namespace

// date_day - the short date of a message, and its parts as variables
std::string date_day(std::string_view text)
{
    std::string_view d = date_body(text);
    long day = number(d);
    size_t b = d.find(' ');
    if (b == std::string_view::npos) return std::string(d);
    auto [ms, me] = word_after(d, b);
    long month = month_index(d.substr(ms, me - ms));
    if (month == 0) {
        size_t slash = d.find('/', b);
        if (slash != std::string_view::npos)
            day = number(d.substr(b)), month = number(d.substr(slash + 1));
        else
            emsg_debug("Could not find month in {%s}", std::string(d).c_str());
    }
    if (me >= d.size()) return std::string(d);
    long year = number(d.substr(me));
    if (year >= 1900 && year - 1900 <= 99) year -= 1900;
    var_set("h_date_d", html_escape(std::to_string(day)));
    var_set("h_date_m", month >= 1 && month <= 12 ? month_names[month - 1] : "");
    var_set("h_date_mn", html_escape(std::to_string(month)));
    var_set("h_date_y", html_escape(std::to_string(year)));
    return day_form(day, month, year);
}

// date_trim - 'Mon, 3 Feb 2003 10:00:00' as '3 Feb 2003'
std::string date_trim(std::string_view text)
{
    std::string_view d = date_body(text);
    size_t at = 0;
    for (int blanks = 0; blanks < 3; blanks++) {
        at = d.find(' ', blanks ? at + 1 : 0);
        if (at == std::string_view::npos) return std::string(d);
    }
    return std::string(d.substr(0, at));
}

namespace {

// time_parts - the hour and the rest of the time (minutes, seconds) of a
// date text; false when it holds no time
bool time_parts(std::string_view text, long& hour, std::string& rest)
{
    text = text.substr(0, DATE_TEXT_MAX);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    size_t start = colon;
    while (start > 0 && !is_space(text[start - 1])) start--;
    hour = number(text.substr(start, colon - start));
    size_t end = colon + 1;
    while (end < text.size() && !is_space(text[end])) end++;
    rest = std::string(text.substr(colon + 1, end - colon - 1));
    return true;
}

}  // namespace

// date_time12 - the time of a date with "am" or "pm"
std::string date_time12(std::string_view text)
{
    long h;
    std::string rest;
    if (!time_parts(text, h, rest)) return "";
    return std::to_string(h <= 12 ? h : h - 12) + ":" + rest + (h < 12 ? " am" : " pm");
}

// date_time24 - the time of a date in 24-hour form
std::string date_time24(std::string_view text)
{
    long h;
    std::string rest;
    if (!time_parts(text, h, rest)) return "";
    return std::to_string(h) + ":" + rest;
}

namespace {

constexpr char ESC = 27, SO = 14, SI = 15;
enum class jp_run { none, shift, esc };

// TrimCopy - the copy of subject_trim with the state of what it is inside
struct TrimCopy {
    std::string out;
    jp_run run = jp_run::none;
    size_t run_start = 0, body = 0;  // where the run began; bytes after its opening
};

// trim_step - copies the unit at i (a run opening or closing, an entity, or
// one character); returns the characters it took
size_t trim_step(TrimCopy& c, std::string_view t, size_t i)
{
    char ch = t[i];
    char next = i + 1 < t.size() ? t[i + 1] : '\0';
    size_t take = 1;
    if (c.run == jp_run::esc && ch == ESC && next == '(') {
        take = std::min<size_t>(3, t.size() - i), c.run = jp_run::none;
    } else if (c.run == jp_run::none && ch == ESC && next == '$') {
        take = std::min<size_t>(3, t.size() - i), c.run = jp_run::esc, c.body = 0;
        c.run_start = c.out.size();
    } else if (c.run == jp_run::none && ch == SO) {
        c.run = jp_run::shift, c.body = 0, c.run_start = c.out.size();
    } else if (c.run == jp_run::shift && ch == SI) {
        c.run = jp_run::none;
    } else if (c.run == jp_run::none && ch == '&') {
        take = std::max<size_t>(1, html_entity_len(t, i));
    } else if (c.run != jp_run::none) {
        c.body++;
    }
    take = std::min(take, SUBJECT_TRIM_HARD - c.out.size());
    c.out.append(t.substr(i, take));
    return take;
}

// trim_close - closes a run left open by the cut, within the result limit
void trim_close(TrimCopy& c, size_t tail)
{
    if (c.run == jp_run::esc && c.body % 2) c.out.pop_back(), c.body--;
    size_t closing = c.run == jp_run::esc ? 3 : c.run == jp_run::shift ? 1 : 0;
    while (c.run != jp_run::none && c.out.size() + closing + tail > SUBJECT_TRIM_RESULT_MAX) {
        size_t unit = c.run == jp_run::esc ? 2 : 1;
        if (c.body >= unit) {
            c.out.resize(c.out.size() - unit), c.body -= unit;
        } else {  // nothing of the run is left: drop its opening too
            c.out.resize(c.run_start), c.run = jp_run::none, closing = 0;
        }
    }
    if (c.run == jp_run::esc) c.out += "\x1b(B";
    if (c.run == jp_run::shift) c.out += SI;
}

}  // namespace

// subject_trim - a subject cut to fit a list column
std::string subject_trim(std::string_view text, int n)
{
    size_t limit = n < 0 ? 0 : (size_t)n;
    TrimCopy c;
    size_t i = 0, count = 0;
    while (i < text.size() && c.out.size() < SUBJECT_TRIM_HARD) {
        if (c.run == jp_run::none && count >= limit) break;
        size_t took = trim_step(c, text, i);
        i += took, count += took;
    }
    size_t tail = text.size() > limit || i < text.size() ? 3 : 0;  // cut: say so
    trim_close(c, tail);
    if (tail) c.out += "...";
    return c.out;
}
