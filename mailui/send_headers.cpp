// send_headers.cpp - header values of outgoing mail and address tokens
//
// mime_header_encode turns every word holding 8-bit bytes into RFC 2047 "B"
// words: whole words (a word next to an encoded word would stick to it),
// a quoted display name as a whole without its quotes (an encoded word
// inside quotes is never decoded), words with an at sign left alone (they
// are addresses), at most ENCODED_WORD_MAX characters a word, and a fold
// (CR LF and a blank) before a word that would pass the wrap width. The
// charset is the one the compose form declared, the same as the text part's.
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <vector>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailui/abook.h"
#include "mailui/send.h"
#include "mailui/send_seams.h"

namespace {
constexpr size_t CHARSET_FIELD_MAX = 99;
constexpr size_t CONTENT_TYPE_SCAN_MAX = 999;

bool has_8bit(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// encoded_words - the bytes as encoded words of one charset, none longer
// than ENCODED_WORD_MAX, folded where the column would pass the width
void encoded_words(std::string_view bytes, const std::string& charset, size_t& column, std::string& out,
                   size_t width = (size_t)send_wrap_width())
{
    const size_t overhead = charset.size() + 7;  // "=?" cs "?B?" ... "?="
    size_t room = ENCODED_WORD_MAX > overhead + 4 ? (ENCODED_WORD_MAX - overhead) / 4 * 3 : 3;
    bool utf8 = nocase_cmp(charset, "utf-8") == 0 || nocase_cmp(charset, "utf8") == 0;
    bool iso2022 = nocase_cmp(charset, "ISO-2022-JP") == 0;
    bool first = true;
    while (!bytes.empty()) {
        size_t n = iso2022 ? bytes.size() : std::min(room, bytes.size());
        if (utf8)  // never split a character
            while (n < bytes.size() && n > 1 && ((unsigned char)bytes[n] & 0xC0) == 0x80) n--;
        std::string word = "=?" + charset + "?B?" + b64_encode(bytes.substr(0, n)) + "?=";
        if (!first) {
            if (column + 1 + word.size() > width) {
                out += "\r\n ";
                column = 1;
            } else {
                out += ' ';
                column++;
            }
        } else if (column > 0 && column + word.size() > width && !out.empty()) {
            // a fold before the first word only where blank space precedes it
            if (is_blank(out.back())) {
                out.pop_back();
                out += "\r\n ";
                column = 1;
            }
        }
        out += word;
        column += word.size();
        bytes.remove_prefix(n);
        first = false;
    }
}
// utf8_valid - whether the bytes are well-formed UTF-8
bool utf8_valid(std::string_view t)
{
    size_t i = 0;
    while (i < t.size()) {
        unsigned char c = (unsigned char)t[i];
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (n == 9 || (n == 1 && c < 0xC2) || i + n >= t.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; k++)
            if (((unsigned char)t[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// typed_charset - the charset of the page the text was typed on: the one
// the browser names in the form's `_charset_` field, else UTF-8 (the charset
// of this system's pages) when what was typed holds 8-bit text that is
// UTF-8, else ISO-8859-1 (plain ASCII reads the same in both)
std::string typed_charset()
{
    std::string named = form_get("_charset_").substr(0, CHARSET_FIELD_MAX);
    if (!named.empty() && charset_acceptable(named)) return named;
    std::vector<std::string_view> typed;
    for (const char* field : {"message", "subject", "to", "cc", "bcc", "message_html"})
        typed.push_back(form_get(field));
    for (int slot = 0; slot < SEND_ATTACH_SLOTS; slot++) typed.push_back(upload_name(slot));
    typed.push_back(user_info.real_name);
    bool eight_bit = false;
    for (std::string_view t : typed) {
        if (!utf8_valid(t)) return "ISO-8859-1";
        eight_bit = eight_bit || has_8bit(t);
    }
    return eight_bit ? "UTF-8" : "ISO-8859-1";
}

}  // namespace

// send_charset - the charset the compose form declared, else the charset
// of the page the text was typed on
std::string send_charset()
{
    std::string ct = form_get("content_type").substr(0, CONTENT_TYPE_SCAN_MAX);
    std::string low = ct;
    lower_text(low);
    size_t at = low.find("charset=");
    if (at == std::string::npos) return typed_charset();
    std::string cs = ct.substr(at + 8);
    if (!cs.empty() && cs[0] == '"') cs = cs.substr(1, cs.find('"', 1) == std::string::npos ? std::string::npos
                                                                                           : cs.find('"', 1) - 1);
    cs = cs.substr(0, cs.find_first_of("; \t"));
    cs = cs.substr(0, CHARSET_FIELD_MAX);
    return charset_acceptable(cs) ? cs : typed_charset();
}

// mime_name_encode - a file name for a quoted parameter: encoded words of
// the send charset on one line when it holds 8-bit bytes
std::string mime_name_encode(std::string_view name)
{
    if (!has_8bit(name)) return std::string(name);
    std::string out;
    size_t column = 0;
    encoded_words(name, send_charset(), column, out, std::string::npos);
    return out;
}

// mime_header_encode - a header value with its 8-bit words encoded
std::string mime_header_encode(std::string_view text, size_t column)
{
    if (!has_8bit(text) && text.find('\x1b') == std::string_view::npos) return std::string(text);
    const std::string charset = send_charset();
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c) || c == ',' || c == '<' || c == '>') {
            out += c;
            column++;
            i++;
            continue;
        }
        size_t end;
        std::string_view content;
        if (c == '"') {  // a quoted string: its content is the unit
            size_t close = text.find('"', i + 1);
            end = close == std::string_view::npos ? text.size() : close + 1;
            content = text.substr(i + 1, (close == std::string_view::npos ? text.size() : close) - i - 1);
        } else {
            end = text.find_first_of(" \t,<>\"", i);
            if (end == std::string_view::npos) end = text.size();
            content = text.substr(i, end - i);
        }
        std::string_view unit = text.substr(i, end - i);
        bool needs = (has_8bit(content) || content.find('\x1b') != std::string_view::npos) &&
                     unit.find('@') == std::string_view::npos;
        if (!needs) {
            out += unit;
            column += unit.size();
            i = end;
            continue;
        }
        // adjacent words needing encoding go into one run, blanks inside it
        size_t run_end = end;
        std::string run(content);
        while (c != '"' && run_end < text.size()) {
            size_t next = text.find_first_not_of(" \t", run_end);
            if (next == std::string_view::npos || next == run_end || text[next] == '"') break;
            size_t wend = text.find_first_of(" \t,<>\"", next);
            if (wend == std::string_view::npos) wend = text.size();
            std::string_view w = text.substr(next, wend - next);
            if (!has_8bit(w) || w.find('@') != std::string_view::npos) break;
            run += text.substr(run_end, wend - run_end);
            run_end = wend;
        }
        bool jp = run.find("\x1b$") != std::string::npos;
        encoded_words(run, jp ? std::string("ISO-2022-JP") : charset, column, out);
        i = run_end;
    }
    return out;
}

// hdr_fold_list - an address list header value folded after its commas,
// so a list of any length keeps its lines short
std::string hdr_fold_list(std::string_view value, size_t column)
{
    std::string out;
    size_t col = column;
    bool quoted = false;
    size_t start = 0;
    for (size_t k = 0; k <= value.size(); k++) {
        if (k < value.size()) {
            if (value[k] == '"') quoted = !quoted;
            if (quoted || value[k] != ',') continue;
        }
        std::string_view item = value.substr(start, k - start + (k < value.size() ? 1 : 0));
        size_t nl = item.rfind('\n');
        size_t width = nl == std::string_view::npos ? item.size() : item.size() - nl - 1;
        if (!out.empty() && col + width > ENCODED_WORD_MAX + 1 && item.starts_with(' ')) {
            out += "\r\n";
            col = 0;
        }
        out += item;
        col = nl == std::string_view::npos ? col + width : width;
        start = k + 1;
    }
    return out;
}

// send_wrap_width - the setting `send_wrap`; 0 or unset is the default
int send_wrap_width()
{
    int w = ini_int(INI_SEND_WRAP);
    return w == 0 ? SEND_WRAP_DEFAULT : w;
}

// make_date - the Date value of a message sent now
std::string make_date()
{
    const std::string& given = form_get("send_date");
    if (!given.empty()) return hdr_value_clean(given);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    std::string base = text_format("%s, %d %s %d %02d:%02d:%02d", days[t.tm_wday], t.tm_mday, months[t.tm_mon],
                                   t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    const std::string& zone = ini_get(INI_TIMEZONE);
    if (!zone.empty()) return hdr_value_clean(base + " " + zone);
    long off = t.tm_gmtoff / 60;
    if (off == 0) return base + " GMT";
    long a = off < 0 ? -off : off;
    return base + text_format(" %c%02ld%02ld", off < 0 ? '-' : '+', a / 60, a % 60);
}

// make_message_id - a Message-id unique to this process and call
std::string make_message_id()
{
    static int counter = 0;
    return text_format("<%lx.%x.%d@%s>", (unsigned long)std::time(nullptr), (unsigned)getpid(), counter++,
                       mail_domain().c_str());
}

// valid_to_ok - the setting `valid_to` lets mail go to this address
bool valid_to_ok(std::string_view addr)
{
    const std::string& v = ini_get(INI_VALID_TO);
    return v.empty() || wild_list_match(v, addr) == 1;
}

// text_copy_unquoted - the text without its "quoted" parts, within n - 1
std::string text_copy_unquoted(std::string_view text, size_t n)
{
    std::string out;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted) out += c;
        if (n > 0 && out.size() >= n - 1) break;
    }
    return out;
}

// addr_tok - the next token of a recipient list from the cursor on
bool addr_tok(std::string_view text, std::string_view seps, size_t& cursor, std::string& token)
{
    while (cursor < text.size() && seps.find(text[cursor]) != std::string_view::npos) cursor++;
    if (cursor >= text.size()) return false;
    size_t start = cursor;
    bool quoted = false;
    int comment = 0;
    for (; cursor < text.size(); cursor++) {
        char c = text[cursor];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '(') comment++;
        else if (!quoted && c == ')' && comment > 0) comment--;
        else if (!quoted && !comment && seps.find(c) != std::string_view::npos) break;
    }
    token = std::string(text.substr(start, cursor - start));
    if (cursor < text.size()) cursor++;
    return true;
}

// addr_if_at - whether a token is an address (holds an at sign)
bool addr_if_at(const std::string& token) { return token.find('@') != std::string::npos; }

// hdr_value_clean - a value that stays one header line
std::string hdr_value_clean(std::string_view value)
{
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// hdr_control_clean - a value from a file others write for a header line:
// every control byte becomes a blank
std::string hdr_control_clean(std::string_view value)
{
    std::string out(value);
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return out;
}

// send_list_complete - bare names through the books or the mail domain; a
// completed list is never cut (an alias may stand for many addresses)
void send_list_complete(std::string& list)
{
    addr_list_complete(list, mail_domain(), [](std::string_view alias, std::string& value) {
        return seam_abook_lookup(alias, value);
    });
}

// send_list_unfit - the first item of a completed list that names no
// address ("" when every item does)
std::string send_list_unfit(std::string_view list)
{
    size_t cursor = 0;
    std::string item;
    // items are cut at commas outside quotes and comments, as completion cuts them
    while (addr_tok(list, ",", cursor, item)) {
        std::string t = text_copy_unquoted(item, 0);
        if (t.find_first_not_of(" \t") == std::string::npos && item.find('"') == std::string::npos) continue;
        if (t.find('@') == std::string::npos) return text_trim_space(item);
    }
    return {};
}
