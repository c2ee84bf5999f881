// text_html.cpp - escaping and message text to HTML or WML
//
// One escaping engine serves the escaper family; each member is a set of
// rules for runs, control bytes and line ends. The link finders and the
// wrapper walk escaped text once from start to end, so their work grows
// with the length of the line whatever it holds.
#include "framework/text_html.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "framework/encoders.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/template.h"

TextView text_view;

// text_view_reset - back to the options of a fresh request (tests)
void text_view_reset() { text_view = TextView{}; }

namespace {

constexpr unsigned char ESC = 27, SO = 14, SI = 15;

enum ctl_rule { CTL_COPY, CTL_HASH, CTL_DROP };

struct EscRules {
    bool run_hash;  // inside a run every byte becomes "#"
    ctl_rule ctl;   // control bytes outside a run
    bool line_br;   // LF as the line break, CR dropped
};

struct EscOpts {
    bool wml, eight_bit, iso, swedish;
};

// esc_opts - the output mode and 8-bit settings of this call
EscOpts esc_opts()
{
    return {request_state.wml_mode, text_view.eight_bit, ini_bool(INI_ISO) != 0,
            ini_bool(INI_SWEDISH) != 0};
}

// markup_entity - the entity of a byte that the mode never copies raw
const char* markup_entity(unsigned char c, bool wml)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    default: break;
    }
    if (!wml) return nullptr;
    switch (c) {
    case '$': return "&#36;&#36;";
    case '\'': return "&apos;";
    case '`': return "&#96;";
    case '{': return "&#123;";
    case '|': return "&#124;";
    case '}': return "&#125;";
    case 127: return "&#127;";
    default: return nullptr;
    }
}

// swedish_entity - the named entity of the six Swedish letters of ISO 8859-1
const char* swedish_entity(unsigned char c)
{
    switch (c) {
    case 229: return "&aring;";
    case 228: return "&auml;";
    case 246: return "&ouml;";
    case 197: return "&Aring;";
    case 196: return "&Auml;";
    case 214: return "&Ouml;";
    default: return nullptr;
    }
}

// xml_forbidden - a control byte that no XML document may hold, raw or as a
// reference: a deck that holds one is not read at all
bool xml_forbidden(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }

// put_byte - one byte below 128, as its entity when it has one
void put_byte(std::string& out, unsigned char c, bool wml)
{
    if (wml && xml_forbidden(c)) return;
    const char* e = markup_entity(c, wml);
    if (e)
        out += e;
    else
        out += (char)c;
}

// put_high - a byte of 128 or above; a two-byte character is copied whole,
// but its second byte only when it would be copied raw on its own anyway
void put_high(std::string& out, std::string_view t, size_t& i, const EscOpts& o)
{
    unsigned char c = (unsigned char)t[i];
    const char* sw = o.swedish ? swedish_entity(c) : nullptr;
    if (o.eight_bit) {
        out += (char)c;
    } else if (sw) {
        out += sw;
    } else if (o.iso) {
        char b[8];
        std::snprintf(b, sizeof b, "&#%d;", c);
        out += b;
    } else {
        out += (char)c;
        if (i + 1 < t.size()) {
            unsigned char n = (unsigned char)t[i + 1];
            if (n >= 0x80 || (n >= 0x20 && !markup_entity(n, o.wml) && n != 127)) {
                out += (char)n;
                i++;
            }
        }
    }
}

// run_step - follows the ISO-2022-JP state; true when byte i is in a run
bool run_step(std::string_view t, size_t i, bool& run)
{
    unsigned char c = (unsigned char)t[i];
    unsigned char next = i + 1 < t.size() ? (unsigned char)t[i + 1] : 0;
    if (c == ESC && next == '$') {
        run = true;
    } else if (c == ESC && next == '(') {
        run = false;
    } else if (c == SO) {
        run = true;
    } else if (c == SI && run) {
        run = false;
        return true;
    }
    return run;
}

// plain_table - the bytes that are copied as they are outside a run, so that
// the engine copies them in bulk
// (8-bit bytes are plain too when they are copied as they are: with
// u_eight_bit, or when neither `iso` nor `swedish` rewrites them, since the
// byte a two-byte character takes along would be copied raw anyway)
const bool* plain_table(bool wml, bool controls_plain, bool high_plain)
{
    static bool tables[2][2][2][256];
    static bool ready;
    if (!ready) {
        for (int m = 0; m < 2; m++)
            for (int k = 0; k < 2; k++)
                for (int h = 0; h < 2; h++)
                    for (int c = 0; c < 256; c++) {
                        bool ctl = c < 32 && k && c != ESC && c != SO && c != SI &&
                                   !(m && xml_forbidden((unsigned char)c));
                        bool text = c >= 32 && c < 128 && !markup_entity((unsigned char)c, m);
                        tables[m][k][h][c] = ctl || text || (h && c >= 128);
                    }
        ready = true;
    }
    return tables[wml][controls_plain][high_plain];
}

// jis_raw_step - whether byte i of a run goes out unchanged: on an
// ISO-2022-JP page, in HTML, inside a run begun by ESC "$" "B" or "@", for
// the bytes the browser reads in pairs as two-byte characters; `raw` follows
// the run (a line end or any other byte ends what is copied unchanged)
bool jis_raw_step(std::string_view t, size_t i, bool& raw)
{
    unsigned char c = (unsigned char)t[i];
    if (c == ESC) {
        raw = t.substr(i).starts_with("\x1b$B") || t.substr(i).starts_with("\x1b$@");
        return false;
    }
    if (raw && (c < 0x21 || c > 0x7e)) raw = false;
    return raw;
}

// escape_into - the escaping engine shared by the family
void escape_into(std::string& out, std::string_view t, const EscRules& r, const EscOpts& o)
{
    const bool jis = text_view.jis_page && !o.wml;
    bool raw = false;
    const bool* plain = plain_table(o.wml, r.ctl == CTL_COPY && !r.line_br,
                                    o.eight_bit || (!o.iso && !o.swedish));
    bool run = false;
    for (size_t i = 0; i < t.size(); i++) {
        if (!run) {
            size_t j = i;
            while (j < t.size() && plain[(unsigned char)t[j]]) j++;
            out.append(t.data() + i, j - i);
            if (j == t.size()) break;
            i = j;
        }
        unsigned char c = (unsigned char)t[i];
        if (c >= 0x80) {
            put_high(out, t, i, o);
        } else if (run_step(t, i, run)) {
            if (jis && jis_raw_step(t, i, raw))
                out += (char)c;
            else if (r.run_hash)
                out += '#';
            else
                put_byte(out, c, o.wml);
        } else if (r.line_br && (c == '\n' || c == '\r')) {
            if (c == '\n') out += o.wml ? "<br/>" : "<br>";
        } else if (c < 32 && r.ctl != CTL_COPY) {
            if (r.ctl == CTL_HASH) out += '#';
            i++;  // the byte after it goes too
        } else {
            put_byte(out, c, o.wml);
        }
    }
}

// url_escape_byte - one byte of a link value, percent-encoded when it could
// change what the link means or end what it stands in
void url_escape_byte(std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    bool enc = c < 32 || c == 127 || c == '#' || c == ' ' || c == '"' || c == '%' || c == '\'' ||
               c == '+' || c == '&' || c == '<' || c == '>';
    if (!enc) {
        out += (char)c;
        return;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// append_link_param - escaped text as a link parameter: its entities back to
// the bytes they stand for, then percent-encoded
void append_link_param(std::string& out, std::string_view t)
{
    static const struct {
        std::string_view ent;
        char c;
    } ents[] = {{"&amp;", '&'}, {"&lt;", '<'},    {"&gt;", '>'},    {"&quot;", '"'},
                {"&#34;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}, {"&#36;&#36;", '$'}};
    for (size_t i = 0; i < t.size(); i++) {
        unsigned char c = (unsigned char)t[i];
        if (c == '&')
            for (const auto& e : ents)
                if (t.substr(i).starts_with(e.ent)) {
                    c = (unsigned char)e.c;
                    i += e.ent.size() - 1;
                    break;
                }
        url_escape_byte(out, c);
    }
}

}  // namespace

// html_escape - text from outside made safe for a page of the output mode
std::string html_escape(std::string_view text)
{
    EscOpts o = esc_opts();
    EscRules r{o.wml, o.wml ? CTL_HASH : CTL_COPY, false};
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    escape_into(out, text, r, o);
    return out;
}

// html_escape_body - a line of message text for the message page
std::string html_escape_body(std::string_view text)
{
    if (text_view.asis) return std::string(text);
    EscOpts o = esc_opts();
    EscRules r{false, o.wml ? CTL_DROP : CTL_COPY, false};
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    escape_into(out, text, r, o);
    if (text_view.font) out += o.wml ? "<br/>" : "<br>";
    return out;
}

// html_escape_br - template sources and bodies shown with their line breaks
std::string html_escape_br(std::string_view text)
{
    EscOpts o = esc_opts();
    EscRules r{false, CTL_COPY, true};
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    escape_into(out, text, r, o);
    return out;
}

// html_escape_n - the first n characters, markup characters only
std::string html_escape_n(std::string_view text, size_t n)
{
    bool wml = request_state.wml_mode;
    text = text.substr(0, std::min(n, HTML_ESCAPE_N_MAX));
    std::string out;
    for (char ch : text) {
        unsigned char c = (unsigned char)ch;
        const char* e = c == '\'' ? (wml ? "&apos;" : nullptr)
                        : (c == '<' || c == '>' || c == '&' || c == '"') ? markup_entity(c, false)
                                                                         : nullptr;
        if (e)
            out += e;
        else
            out += ch;
    }
    return out;
}

// html_quot - escaped text made safe inside a double-quoted attribute
std::string html_quot(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// url_escape - a value placed in a link keeps its meaning and cannot end the
// attribute, the parameter or the header line it stands in
std::string url_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) url_escape_byte(out, (unsigned char)ch);
    return out;
}

// percent_keep - a text for a URL or a cookie with only the bytes it may hold
// as they are
std::string percent_keep(std::string_view text, std::string_view keep)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c && keep.find((char)c) != std::string_view::npos);
        if (plain) {
            out += (char)c;
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// text_to_html - one line of a message body for the message page
std::string text_to_html(std::string_view line)
{
    if (text_view.asis) return std::string(line);
    std::string s = html_escape_body(line);
    int w = text_view.wrap_width;
    if (w >= 0 && s.size() > (size_t)w) s = text_wrap(s, w);
    if (!ini_bool(INI_NO_REF_ENCODE)) url_linkify(s), mail_linkify(s);
    return s;
}

// text_add_links - web and mail addresses of escaped text as links
std::string text_add_links(std::string_view text)
{
    std::string out(text);
    if (ini_bool(INI_NO_REF_ENCODE)) return out;
    url_linkify(out);
    mail_linkify(out);
    return out;
}

namespace {

// wrap_blank - a character a line may be broken at
bool wrap_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// wrap_line_end - length of the line end at i: LF or CR in plain view, the
// break tag in font view; 0 for none
size_t wrap_line_end(std::string_view t, size_t i, bool font)
{
    if (!font) return t[i] == '\n' || t[i] == '\r';
    std::string_view r = t.substr(i);
    return r.starts_with("<br>") ? 4 : r.starts_with("<br/>") ? 5 : 0;
}

// wrap_special - a character the walk must look at on its own
bool wrap_special(char c, bool font)
{
    return c == '&' || c == '\n' || c == '\r' || (font && c == '<');
}

}  // namespace

// wrap_walk - the wrapping walk of text_wrap over a text that needs it
std::string wrap_walk(std::string_view t, size_t w, bool font)
{
    const char* le = !font ? "\n" : request_state.wml_mode ? "<br/>" : "<br>";
    std::string out;
    out.reserve(t.size() + t.size() / 8);
    size_t bound = 0, col = 0, i = 0;
    bool resume = false;
    while (i < t.size()) {
        char c = t[i];
        if (size_t e = c == '&' ? html_entity_len(t, i) : 0) {  // never split
            out.append(t.substr(i, e));
            col += e, i += e;
            resume = false;
            continue;
        }
        if (size_t e = wrap_line_end(t, i, font)) {  // a new line begins after it
            out.append(t.substr(i, e));
            bound = i, i += e, col = 0;
            resume = false;
            continue;
        }
        if (col <= w || resume) {
            // plain characters up to the width go in one piece
            size_t j = i + 1;
            while (j < t.size() && col + (j - i) <= w && !wrap_special(t[j], font)) j++;
            out.append(t.substr(i, j - i));
            col += j - i, i = j;
            resume = false;
            continue;
        }
        // past the width: go back to the last blank after the bound
        size_t p = i;
        for (size_t k = i; k > bound; k--)
            if (wrap_blank(t[k])) {
                p = k;
                break;
            }
        out.resize(out.size() - (i - p));
        out += le;
        bound = i = p;
        col = 1;
        resume = true;
    }
    return out;
}

// html_entity_len - the entity at i: "&", a name or number, ";"
size_t html_entity_len(std::string_view text, size_t i)
{
    constexpr size_t longest = 10;  // "&#x10FFFF;" and every named one fit
    if (i >= text.size() || text[i] != '&') return 0;
    for (size_t k = i + 1; k < text.size() && k - i < longest; k++) {
        char c = text[k];
        if (c == ';') return k > i + 1 ? k - i + 1 : 0;
        bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!name && c != '#') return 0;
    }
    return 0;
}

// text_wrap - line breaks at the user's wrap width
std::string text_wrap(std::string_view text) { return text_wrap(text, text_view.wrap_width); }

// text_wrap - line breaks at width w ("<br>" in font view)
std::string text_wrap(std::string_view text, int w)
{
    if (w < 0 || text.size() <= (size_t)w) return std::string(text);
    if (w == 1) {
        std::string out(text);
        if (text.ends_with('.')) out += "<p>";
        return out;
    }
    if (text.find((char)ESC) != std::string_view::npos ||
        text.find((char)SO) != std::string_view::npos)
        return std::string(text);
    return wrap_walk(text, (size_t)w, text_view.font);
}

namespace {

// url_stop - the character at i ends a web address
bool url_stop(std::string_view t, size_t i)
{
    switch (t[i]) {
    case ESC: case SO: case SI: case '<': case '>': case ',': case '(': case ')':
    case '\n': case '\r': case ' ': case '\t': case '"':
        return true;
    case '&': {
        std::string_view r = t.substr(i);
        return r.starts_with("&#34;") || r.starts_with("&gt;") || r.starts_with("&lt;") ||
               r.starts_with("&quot;");
    }
    default:
        return false;
    }
}

// url_scheme_at - length of the scheme word that begins at i, or 0
size_t url_scheme_at(std::string_view t, size_t i)
{
    std::string_view r = t.substr(i);
    if (r.starts_with("https:")) return 6;
    if (r.starts_with("http:")) return 5;
    if (r.starts_with("ftp:")) return 4;
    return 0;
}

// url_link - appends the link of a web address; false (nothing appended)
// when the link would be longer than a link may be
bool url_link(std::string& out, std::string_view addr)
{
    size_t at = out.size();
    bool newpage = !ini_is_set(INI_URL_NEWPAGE) || ini_bool(INI_URL_NEWPAGE);
    out += newpage ? "<a target=\"newpage\" " : "<a ";
    out += ini_get(INI_INLINE_OPTIONS);
    out += " href=\"";
    if (ini_bool(INI_NO_CMD_URL)) {
        out += addr;
    } else {  // the address travels as one parameter of the redirect command
        out += request_state.cgi_url;
        out += "?cmd=url&amp;url=";
        append_link_param(out, addr);
    }
    out += "\">";
    out += addr;
    out += "</a>";
    if (out.size() - at <= URL_LINK_MAX) return true;
    out.resize(at);
    return false;
}

}  // namespace

// url_linkify - web addresses in escaped text as links
void url_linkify(std::string& text)
{
    if (text.find(':') == std::string::npos) return;  // no scheme: nothing to do
    std::string_view t = text;
    std::string out;
    size_t done = 0, i = 0;
    size_t run_at = 0;  // the run state is known up to here
    bool run = false;
    while (i < t.size()) {
        size_t colon = t.find(':', i), len = 0;
        if (colon == std::string_view::npos) break;
        for (size_t back : {5, 4, 3})  // "https", "http", "ftp" before it
            if (!len && colon >= i + back && url_scheme_at(t, colon - back) == back + 1)
                i = colon - back, len = back + 1;
        if (!len) {
            i = colon + 1;
            continue;
        }
        // an address inside an ISO-2022-JP run is part of the run, never a link
        for (; run_at < i; run_at++) run_step(t, run_at, run);
        if (run || (i > 0 && (unsigned char)t[i - 1] >= 0x80)) {
            i += len;
            continue;
        }
        size_t e = i;
        while (e < t.size() && !url_stop(t, e)) e++;
        if (t[e - 1] == '.') e--;
        size_t kept = out.size();
        out.append(t.substr(done, i - done));
        if (url_link(out, t.substr(i, e - i)))
            done = e;
        else
            out.resize(kept);
        i = e;
    }
    if (done == 0) return;
    out.append(t.substr(done));
    text = std::move(out);
}

namespace {

// mail_delim - a character that parts a mail address from its neighbours
bool mail_delim(unsigned char c)
{
    switch (c) {
    case ESC: case '<': case '>': case ',': case '(': case ')':
    case '\n': case '\r': case ' ': case '\t': case ':':
        return true;
    default:
        return false;
    }
}

// MailWalk - what the backward search for an address start would meet,
// kept while walking forward so that each address costs only its length
struct MailWalk {
    size_t floor = 0;             // nothing before this is part of an address
    size_t hit = std::string::npos;  // nearest delimiter or "&l" seen
    bool hit_amp = false;
    size_t amp_quote = std::string::npos;  // quote mode: the quote before
    bool amp_quoted = false;
    size_t last_quote = std::string::npos, prev_quote = std::string::npos;
    size_t term_from = 0, term_at = 0;  // cache of the next address end
    bool no_close = false;              // no "</a>" left after an "href="
};

// escaped_stop_ends - whether an escaped ">" or quote ends at i; they part
// an address from what stands before it as the raw characters would
bool escaped_stop_ends(std::string_view t, size_t i)
{
    return (i >= 3 && t.substr(i - 3, 4) == "&gt;") || (i >= 5 && t.substr(i - 5, 6) == "&quot;");
}

// escaped_stop_at - "&gt;" (which belongs to the address), or an escaped
// "<" or quote (which do not), at k
bool escaped_stop_at(std::string_view t, size_t k)
{
    std::string_view r = t.substr(k);
    return r.starts_with("&gt;") || r.starts_with("&lt;") || r.starts_with("&quot;");
}

// mail_note - what the byte at i means for the start of a later address
void mail_note(MailWalk& w, std::string_view t, size_t i)
{
    unsigned char c = (unsigned char)t[i];
    if (c == '"') w.prev_quote = w.last_quote, w.last_quote = i;
    if (mail_delim(c) || (c == ';' && escaped_stop_ends(t, i))) {
        w.hit = i, w.hit_amp = false;
    } else if (c == '&' && i + 1 < t.size() && t[i + 1] == 'l') {
        w.hit = i, w.hit_amp = true;
        w.amp_quoted = i > w.floor && t[i - 1] == '"';
        w.amp_quote = w.prev_quote;
    }
}

// mail_start - where the address around the "@" at i begins
size_t mail_start(const MailWalk& w, std::string_view t)
{
    if (w.hit == std::string::npos || w.hit < w.floor) return w.floor;
    size_t k = w.hit;
    if (w.hit_amp) {
        if (!w.amp_quoted) return k;
        if (w.amp_quote == std::string::npos || w.amp_quote < w.floor) return w.floor;
        return w.amp_quote;
    }
    if (t[k] == '<') return k;
    // the end of a run, ESC "(" and its letter, stays out of the address
    if (t[k] == '(' && k > w.floor && (unsigned char)t[k - 1] == ESC && k + 1 < t.size() &&
        std::isalpha((unsigned char)t[k + 1]))
        return k + 2;
    return k + 1;
}

// mail_end - one past the last character of the address around i
size_t mail_end(MailWalk& w, std::string_view t, size_t i)
{
    if (i + 1 < w.term_from || i + 1 > w.term_at) {
        size_t k = i + 1;
        while (k < t.size() && !mail_delim((unsigned char)t[k]) && t[k] != '"' &&
               !(t[k] == '&' && escaped_stop_at(t, k)))
            k++;
        w.term_from = i + 1, w.term_at = k;
    }
    size_t k = w.term_at;
    if (t.substr(k).starts_with("&gt;")) return k + 4;
    return k;
}

// link_close - the "</a>" after i that lies outside double quotes
size_t link_close(std::string_view t, size_t i)
{
    bool quoted = false;
    for (; i < t.size(); i++) {
        if (t[i] == '"') quoted = !quoted;
        if (!quoted && t.substr(i).starts_with("</a>")) return i;
    }
    return std::string::npos;
}

// mail_link - appends the link of a mail address
void mail_link(std::string& out, std::string_view addr)
{
    const std::string& prefix = tpl_compose_link_prefix();
    if (prefix.empty()) {
        out += "<a href=\"mailto:";
        out += addr;
    } else {  // the address travels as the "to" parameter of the compose page
        out += "<a href=\"";
        out += prefix;
        append_link_param(out, addr);
    }
    out += "\">";
    out += addr;
    out += "</a>";
}

}  // namespace

// mail_walk_byte - a byte that changes the walk's state; the others pass
const std::array<bool, 256> mail_walk_bytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; c++)
        t[c] = mail_delim((unsigned char)c) || c == 'h' || c == '@' || c == '"' || c == '&' ||
               c == ';' || c == SO || c == SI;
    return t;
}();

inline bool mail_walk_byte(unsigned char c) { return mail_walk_bytes[c]; }

// mail_linkify - mail addresses in escaped text as links
void mail_linkify(std::string& text)
{
    if (text.find('@') == std::string::npos) return;  // no address: nothing to do
    std::string_view t = text;
    std::string out;
    MailWalk w;
    size_t done = 0;
    bool run = false;
    for (size_t i = 0; i < t.size(); i++) {
        if (!mail_walk_byte((unsigned char)t[i])) continue;
        // A link made already is passed whole, whatever run state the walk
        // is in (links hold no run bytes), so no link lands inside another.
        if (!w.no_close && t[i] == 'h' && t.substr(i).starts_with("href=")) {
            size_t close = link_close(t, i + 5);
            w.no_close = close == std::string::npos;
            if (!w.no_close) {
                i = close + 3;
                w.floor = close + 4;
                continue;
            }
        }
        bool in_run = run_step(t, i, run);
        if (t[i] != '@' || in_run) {
            mail_note(w, t, i);
            continue;
        }
        if (i > 0 && (unsigned char)t[i - 1] >= 0x80) continue;
        if (i + 1 >= t.size() || t[i + 1] == '@') continue;
        size_t s = mail_start(w, t), e = mail_end(w, t, i);
        if (e > i + 2 && t[e - 1] == '.') e--;
        if (s >= i || e <= i + 1 || t[i + 1] == '@' || e - s > MAIL_ADDR_MAX) continue;
        out.append(t.substr(done, s - done));
        mail_link(out, t.substr(s, e - s));
        done = e;
        w.floor = e;
        i = e - 1;
    }
    if (done == 0) return;
    out.append(t.substr(done));
    text = std::move(out);
}

namespace {
bool qp_soft;
}

// qp_hex_value - the byte of two hexadecimal digits, -1 when not digits
int qp_hex_value(char high, char low)
{
    int h = hex_digit(high), l = hex_digit(low);
    if (h < 0 || l < 0) return -1;
    return h * 16 + l;
}

// qp_decode_line - one line of a quoted-printable body decoded
std::string qp_decode_line(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    qp_soft = false;
    size_t n = line.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)line[i];
        if (c >= 0x80) {
            out += (char)c;
            if (i + 1 < n && line[i + 1] != '=') out += line[++i];
            continue;
        }
        if (c != '=') {
            out += (char)c;
            continue;
        }
        size_t k = i + 1;
        while (k < n && (line[k] == '\n' || line[k] == '\r')) k++;
        if (k == n) {  // soft line break
            qp_soft = true;
            break;
        }
        if (k > i + 1) continue;  // "=" before an inner line end: dropped
        int v = i + 2 < n ? qp_hex_value(line[i + 1], line[i + 2]) : -1;
        if (v < 0) {
            out += '=';  // not an escape: kept as written
        } else {
            out += (char)v;
            i += 2;
        }
    }
    return out;
}

// qp_line_end - what follows the last decoded line
const char* qp_line_end() { return qp_soft ? "" : "\n"; }
