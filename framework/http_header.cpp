// http_header.cpp - the CGI response header and the file path helpers
//
// The header is written once per run through gprintf (so it is counted and
// copied to "out.log" like page text): the cache lines, the Content-type
// line and the prepared Set-cookie lines, then the empty line.
#include "framework/http_header.h"

#include <cctype>
#include <algorithm>
#include <cstring>

#include "framework/lib/format.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"

namespace {
// The header lines of every HTML page of a session: the message page's
// content is the mail of strangers, and compose pages quote it. No other
// site learns a page's address (it holds the token); the session's own
// forms still name their origin, which the change gate asks for (a page
// sent with "no-referrer" makes its forms' Origin "null").
const char* const session_page_lines =
    "Referrer-Policy: same-origin\n"
    "X-Content-Type-Options: nosniff\n"
    "Content-Security-Policy: " SESSION_PAGE_CSP_TEXT "\n";

struct header_record {
    std::string cookies[HTTP_COOKIE_SLOTS];
    http_text_fn charset = nullptr;
    std::string extra;  // lines a page adds, each ending in a line feed
};
header_record hdr_state;

// lower - a lower-cased copy
std::string lower(std::string_view s)
{
    std::string l(s);
    for (char& c : l) c = (char)std::tolower((unsigned char)c);
    return l;
}

// cookie_has_attribute - whether one of the cookie's attributes (the pieces
// after its name=value, up to a '=' of their own) has the name; words
// inside the value, a domain or a path never count
bool cookie_has_attribute(std::string_view cookie, std::string_view name)
{
    size_t semi = cookie.find(';');
    while (semi != std::string_view::npos) {
        cookie.remove_prefix(semi + 1);
        semi = cookie.find(';');
        std::string_view attr = cookie.substr(0, std::min(semi, cookie.find('=')));
        while (!attr.empty() && attr.front() == ' ') attr.remove_prefix(1);
        while (!attr.empty() && attr.back() == ' ') attr.remove_suffix(1);
        if (lower(attr) == name) return true;
    }
    return false;
}

// cookie_line_safe - a Set-cookie line with the attributes every cookie
// carries (Secure when this request came by HTTPS); empty when the line may
// not be sent
std::string cookie_line_safe(std::string_view line)
{
    if (text_has_control(line) || !lower(line).starts_with("set-cookie: ")) return {};
    std::string l(line);
    while (!l.empty() && (l.back() == ' ' || l.back() == ';')) l.pop_back();
    std::string_view cookie = std::string_view(l).substr(12);
    bool http_only = cookie_has_attribute(cookie, "httponly");
    bool same_site = cookie_has_attribute(cookie, "samesite");
    bool secure = cookie_has_attribute(cookie, "secure");
    if (!http_only) l += "; HttpOnly";
    if (!same_site) l += "; SameSite=Lax";
    if (request_state.scheme == "https://" && !secure) l += "; Secure";
    return l;
}

// cookie_masked - a cookie line as the log may show it: the value hidden
std::string cookie_masked(std::string_view line)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::string(line);
    size_t semi = line.find(';', eq);
    std::string out(line.substr(0, eq + 1));
    out += "*****";
    if (semi != std::string_view::npos) out += line.substr(semi);
    return out;
}

// cookie_write - the safe lines of one prepared cookie text
void cookie_write(int slot)
{
    static const char* const traces[HTTP_COOKIE_SLOTS] = {"Serve cookie1: %s", "Serve Cookie2 %s",
                                                          "Serve Cookie3 %s"};
    const std::string& text = hdr_state.cookies[slot];
    if (text.empty()) return;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = std::string_view(text).substr(pos, nl == std::string::npos ? nl : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        std::string safe = cookie_line_safe(line);
        if (safe.empty()) continue;
        gprintf("%s\n", safe.c_str());
        if (log_word("cookie")) emsg_debug(traces[slot], cookie_masked(safe).c_str());
    }
}

// charset_suffix - the charset part of the Content-type line, when sound
std::string charset_suffix()
{
    if (!hdr_state.charset) return {};
    std::string s = hdr_state.charset();
    size_t at = lower(s).find("charset=");
    if (at == std::string::npos) return {};
    std::string name = s.substr(at + 8);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (!charset_acceptable(name)) return {};
    return "; charset=\"" + name + "\"";
}

}  // namespace

// charset_acceptable - a charset name fit for the Content-type line
bool charset_acceptable(std::string_view name)
{
    if (name.empty() || name.size() > CHARSET_MAX) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && !std::strchr("._:+-", c)) return false;
    return true;
}

// http_header - the response header, once per run
int http_header()
{
    RequestState& rs = request_state;
    if (rs.query_mode || rs.header_written) return 1;
    rs.header_written = true;
    if (rs.wml_mode) gprintf("Cache-Control: no-cache\n");
    bool cache_posts = !ini_is_set(INI_CACHE_POSTS) || ini_bool(INI_CACHE_POSTS);
    if (rs.is_post && !cache_posts) gprintf("Pragma: no-cache\nCache-Control: no-cache\n");
    // no page of a session is kept: after logout the back button shows no
    // mail; and every page of a session, whatever it shows, runs no script,
    // names no page it came from, and is framed only by this site
    if (rs.no_store) {
        gprintf("Cache-Control: no-store\n");
        if (!rs.wml_mode) gputs(session_page_lines);
    }
    // The charset belongs to the Content-type line even when the content
    // type text carries a second header line after it.
    std::string type = content_type_get(), more;
    if (size_t nl = type.find('\n'); nl != std::string::npos) {
        more = type.substr(nl);
        type.resize(nl);
    }
    gprintf("Content-type: %s%s%s\n", type.c_str(), charset_suffix().c_str(), more.c_str());
    for (int slot = 0; slot < HTTP_COOKIE_SLOTS; slot++) cookie_write(slot);
    gputs(hdr_state.extra);
    gprintf("\n");
    return 1;
}

// cookie_text_set - prepares the Set-cookie lines of a slot (1 to 3)
void cookie_text_set(int slot, std::string_view text)
{
    if (slot >= 1 && slot <= HTTP_COOKIE_SLOTS) hdr_state.cookies[slot - 1] = std::string(text);
}

// cookie_text - the prepared Set-cookie lines of a slot
const std::string& cookie_text(int slot)
{
    static const std::string none;
    return slot >= 1 && slot <= HTTP_COOKIE_SLOTS ? hdr_state.cookies[slot - 1] : none;
}

// http_header_add - a header line of the page's own (no line end inside)
void http_header_add(std::string_view line)
{
    if (text_has_control(line)) return;
    if (hdr_state.extra.find(line) != std::string::npos) return;
    hdr_state.extra += line;
    hdr_state.extra += '\n';
}

// http_hook_charset - the page charset supplier of the message code
void http_hook_charset(http_text_fn fn) { hdr_state.charset = fn; }

// tpl_file_path - a file in the template directory
std::string tpl_file_path(const std::string& name)
{
    std::string dir = tpl_dir();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + name;
}

// work_file_path - a file under a directory, else the work area
std::string work_file_path(std::string_view dir, std::string_view name)
{
    std::string p(dir.substr(0, PATH_MAX_TEXT));
    if (p.empty()) p = ini_get(INI_WORKAREA);
    if (p.empty()) p = ini_get(INI_TEMPLATES);
    if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
    p += name;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// http_header_reset - header state of a new process
void http_header_reset()
{
    hdr_state = header_record{};
    diag_reset();
}
