// mail_header.cpp - header-line matching and folding for mail messages
//
// The mail code matches each header line with hdr_match and appends the
// folded lines that follow (those beginning with a blank or tab) with
// hdr_cont_append, which goes to the buffer the last match filled.
#include "framework/mail_header.h"

#include <cctype>

#include "framework/encoders.h"

namespace {
std::string* cont_buffer;  // the buffer the last match filled

// lower_prefix - the first HDR_VALUE_MAX characters of a line, lower-cased
std::string lower_prefix(std::string_view line)
{
    std::string l(line.substr(0, HDR_VALUE_MAX));
    for (char& c : l) c = (char)std::tolower((unsigned char)c);
    return l;
}

}  // namespace

// hdr_match - whether a line is the named header, its value into buf
int hdr_match(std::string_view name, std::string& buf, std::string_view line)
{
    if (!lower_prefix(line).starts_with(name)) return 0;
    size_t from = name.size() + 1;
    buf = from < line.size() ? std::string(line.substr(from, HDR_VALUE_MAX)) : std::string();
    cont_buffer = &buf;
    return 1;
}

// hdr_cont_reset - no continuation buffer
void hdr_cont_reset() { cont_buffer = nullptr; }

// hdr_cont_append - a folded line added to the last matched value
int hdr_cont_append(std::string_view line)
{
    if (!cont_buffer) return 0;
    std::string& b = *cont_buffer;
    if (b.size() < HDR_VALUE_MAX) b += line.substr(0, HDR_VALUE_MAX - b.size());
    return 1;
}

// hdr_get_dup - a header's non-empty value into the holder
int hdr_get_dup(std::string_view name, std::string& holder, std::string_view line)
{
    static std::string buf;
    int hit = hdr_match(name, buf, line) && !buf.empty();
    if (hit) holder = buf;
    cont_buffer = nullptr;
    return hit;
}

// append_dup - the held text joined with more, when both fit
int append_dup(std::string& holder, std::string_view text)
{
    if (holder.size() + text.size() > HDR_VALUE_MAX) return 0;
    holder += text;
    return 1;
}

// base64_decode_str - the decoded bytes of a base64 text, at most
// BASE64_STR_MAX of them; empty for a text outside the alphabet
std::string base64_decode_str(std::string_view text)
{
    std::string out;
    if (b64_decode(text, out) < 0) return {};
    if (out.size() > BASE64_STR_MAX) out.resize(BASE64_STR_MAX);
    return out;
}

// addr_extract - the address a mail server is handed for a display text:
// the part in the last "<...>", else the text without its "(comment)"
std::string addr_extract(std::string_view text)
{
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    text.remove_prefix(start);
    if (text.find('@') == std::string_view::npos) return "";
    std::string out;
    size_t lt = text.rfind('<');
    size_t open = text.find('('), close = text.find(')');
    if (lt != std::string_view::npos) {
        std::string_view rest = text.substr(lt + 1);
        out = std::string(rest.substr(0, rest.find('>')));
    } else if (open != std::string_view::npos && close != std::string_view::npos) {
        out = std::string(text.substr(0, open));
        out += text.substr(close + 1);
        if (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty()) out = std::string(text);
    } else {
        out = std::string(text);
    }
    if (out.size() > ADDR_EXTRACT_MAX) out.resize(ADDR_EXTRACT_MAX);
    return out;
}

// addr_bracket - the address as MAIL FROM and RCPT TO carry it ("" stays "")
std::string addr_bracket(std::string_view addr)
{
    if (addr.empty()) return "";
    if (addr.find('<') != std::string_view::npos) return std::string(addr);
    return "<" + std::string(addr.substr(0, ADDR_BRACKET_MAX)) + ">";
}
