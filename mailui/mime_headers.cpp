// mime_headers.cpp - the MIME boundary stack and the small header helpers
//
// The boundary stack lives for the request: the header walk, the body
// display, the part list and download and the resending all pass their
// lines through mime_boundary_add, and ask mime_boundary_match whether a
// line opens or closes a part. Every entry begins with "--", so a line that
// does not is answered at once; a body of plain text lines costs one
// compare per line whatever the stack holds.
#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.h"
#include "mailui/header_vars.h"

namespace {

// boundary_stack - the boundaries met so far, in the order of first adding
struct boundary_stack {
    std::vector<std::string> entries;  // "--" and the boundary
    bool end = false;                  // the last match was a closing one
};
boundary_stack boundaries;

// boundary_param - where the value of the boundary parameter starts, npos
// when the line has none (the spellings are tried in this order)
size_t boundary_param(std::string_view line)
{
    for (std::string_view name : {"boundary=", "Boundary=", "BOUNDARY="}) {
        size_t at = line.find(name);
        if (at != std::string_view::npos) return at + name.size();
    }
    return std::string_view::npos;
}

// boundary_value - the boundary of a parameter value: quoted only when the
// quote follows the "=" directly; else the word up to ";" or a blank
std::string_view boundary_value(std::string_view value)
{
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        return value.substr(0, std::min(value.find('"'), MIME_BOUNDARY_MAX));
    }
    value = value.substr(0, MIME_BOUNDARY_MAX);
    value = value.substr(0, value.find(';'));
    return value.substr(0, value.find(' '));
}

bool mime_log() { return log_word("mime"); }

bool is_c_space(char c) { return std::isspace((unsigned char)c) != 0; }

// skip_space - the text after its leading white space
std::string_view skip_space(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && is_c_space(t[i])) i++;
    return t.substr(i);
}

// first_word - the text up to its first white space
std::string_view first_word(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && !is_c_space(t[i])) i++;
    return t.substr(0, i);
}

// angle_or_name - rule 3 and 4 of the display name: an address in angle
// brackets, the name before them, or the first word
std::string_view angle_or_name(std::string_view copy)
{
    if (copy.find('<') != std::string_view::npos) {
        std::string_view t = skip_space(copy);
        if (t.starts_with('<')) {
            size_t close = t.find('>');
            return close == std::string_view::npos ? copy : t.substr(1, close - 1);
        }
        // The blanks between the name and its address are no part of it.
        std::string_view name = t.substr(0, t.find('<'));
        while (!name.empty() && is_c_space(name.back())) name.remove_suffix(1);
        return name;
    }
    return first_word(skip_space(copy));
}

}  // namespace

// mime_boundary_add - stacks the boundary a line declares
int mime_boundary_add(std::string_view line)
{
    size_t at = boundary_param(line);
    if (at == std::string_view::npos) return 0;
    std::string_view b = boundary_value(line.substr(at));
    // An empty boundary would stack "--" alone, which every "-- " signature
    // line begins with.
    if (b.empty() || (int)boundaries.entries.size() >= MIME_BOUNDARIES_MAX) return 0;
    std::string entry = "--" + std::string(b);
    for (const std::string& e : boundaries.entries)
        if (e == entry) return 0;
    boundaries.entries.push_back(entry);
    if (mime_log()) emsg_debug("Boundary added (%s)\n", entry.c_str());
    return 1;
}

// mime_boundary_match - whether a line opens or closes a stacked part
int mime_boundary_match(std::string_view line)
{
    boundaries.end = false;
    if (!line.starts_with("--")) return 0;
    for (const std::string& e : boundaries.entries) {
        if (!line.starts_with(e)) continue;
        boundaries.end = line.substr(e.size()).starts_with("--");
        if (mime_log()) {
            if (boundaries.end)
                emsg_debug("end of boundary\n");
            else
                emsg_debug("Boundary matched (%s) \n", e.c_str());
        }
        return 1;
    }
    return 0;
}

// mime_boundary_get - entry n of the stack
std::string mime_boundary_get(int n)
{
    if (n < 0 || n >= (int)boundaries.entries.size()) return {};
    return boundaries.entries[n];
}

int mime_boundary_count() { return (int)boundaries.entries.size(); }
bool mime_boundary_end() { return boundaries.end; }

// mime_boundary_clear - forgets every boundary (between forwarded messages)
void mime_boundary_clear() { boundaries = boundary_stack{}; }

// mime_priority_text - the word for a priority header's value
const char* mime_priority_text(std::string_view value)
{
    std::string v(value);
    long n = std::strtol(v.c_str(), nullptr, 10);
    if (n == 1 || n == 2) return "High";
    if (n == 4 || n == 5) return "Low";
    return lower_text(v).find("urgent") != std::string::npos ? "High" : "Normal";
}

namespace {
// Charsets a page may be sent in while the escaper and the sanitiser treat
// it as ASCII with single bytes or stateless multi-byte characters: every
// byte below 0x80 means its ASCII character, so what they escaped stays
// escaped. A name the table lacks (UTF-7, UTF-16, HZ, any ISO-2022) is not
// sent: the browser would read bytes as markup that the escaper never saw
// as such.
constexpr std::string_view PAGE_CHARSETS[] = {
    "utf-8", "utf8", "us-ascii", "ascii", "gb2312", "gbk", "gb18030", "big5", "big5-hkscs",
    "euc-jp", "euc-kr", "euc-cn", "shift_jis", "shift-jis", "sjis", "windows-31j", "cp932",
    "tis-620", "macintosh", "ibm866", "cp866", "koi8-r", "koi8-u", "ks_c_5601-1987", "cp949",
};
constexpr std::string_view PAGE_CHARSET_FAMILIES[] = {"iso-8859-", "iso8859-", "iso_8859-", "windows-",
                                                      "cp125", "latin"};

// page_charset_known - whether a message's charset can be the page's
bool page_charset_known(std::string_view charset)
{
    std::string name(charset);
    lower_text(name);
    // ISO-2022-JP switches on ESC: only a page the escaper treats as
    // ISO-2022-JP from its first byte (the settings' content type) is one.
    if (name == "iso-2022-jp" || name == "csiso2022jp") return text_view.jis_page;
    for (std::string_view k : PAGE_CHARSETS)
        if (name == k) return true;
    for (std::string_view f : PAGE_CHARSET_FAMILIES)
        if (name.starts_with(f) && name.size() > f.size() &&
            name.find_first_not_of("0123456789", f.size()) == std::string::npos)
            return true;
    return false;
}
}  // namespace

// mime_charset_suffix - the charset part of the page's Content-type line
std::string mime_charset_suffix()
{
    // A page that showed no message names no charset at all.
    if (!ini_bool(INI_SET_CHARSET) || msg_headers.charset.empty()) return {};
    // A content type that names its own charset keeps it: one page, one
    // charset, the one the escaper was set for.
    std::string type = content_type_get();
    if (lower_text(type).find("charset=") != std::string::npos) return {};
    // Only a name the Content-type line takes: the suffix is what is sent.
    if (!charset_acceptable(msg_headers.charset) || !page_charset_known(msg_headers.charset)) return {};
    return "; charset=\"" + msg_headers.charset + "\"";
}

// addr_display_name - the name a list or page shows for an address text
std::string addr_display_name(std::string_view text)
{
    std::string_view copy = text.substr(0, MSG_HEADER_MAX);
    if (size_t open = copy.find('('); open != std::string_view::npos) {
        size_t close = copy.find(')', open + 1);
        return std::string(close == std::string_view::npos ? copy : copy.substr(open + 1, close - open - 1));
    }
    if (size_t q = copy.find('"'); q != std::string_view::npos) {
        size_t q2 = copy.find('"', q + 1);
        if (q2 == std::string_view::npos) return std::string(copy);
        if (q2 > q + 1) return std::string(copy.substr(q + 1, q2 - q - 1));
        copy = copy.substr(q2 + 1);
    }
    return std::string(angle_or_name(copy));
}
