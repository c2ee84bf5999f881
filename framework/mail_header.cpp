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

// addr_first_bare - the bare address of the first address in a header value
std::string addr_first_bare(std::string_view text)
{
    size_t at = text.find('@');
    if (at == std::string_view::npos) return "";
    size_t lt = text.rfind('<', at);
    size_t gt = text.find('>', at);
    if (lt != std::string_view::npos && gt != std::string_view::npos)
        return std::string(text.substr(lt + 1, gt - lt - 1));
    auto stop = [](char c) {
        return c == ' ' || c == '\t' || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' ||
               c == '"' || c == ';' || c == '\r' || c == '\n';
    };
    size_t b = at, e = at;
    while (b > 0 && !stop(text[b - 1])) b--;
    while (e < text.size() && !stop(text[e])) e++;
    return std::string(text.substr(b, e - b));
}
