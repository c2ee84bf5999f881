// mail_addr.cpp - bare addresses of recipient and sender texts
#include "framework/mail_addr.h"

// addr_extract - the address a mail server is handed for a display text
std::optional<std::string> addr_extract(std::string_view text)
{
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    if (text.find('@') == std::string_view::npos) return std::nullopt;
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

// addr_bracket - the address as MAIL FROM and RCPT TO carry it
std::string addr_bracket(std::string_view addr)
{
    if (addr.find('<') != std::string_view::npos) return std::string(addr);
    return "<" + std::string(addr.substr(0, ADDR_BRACKET_MAX)) + ">";
}

// addr_bracket - the same for an address that may be absent
std::string addr_bracket(const std::optional<std::string>& addr)
{
    return addr ? addr_bracket(std::string_view(*addr)) : std::string();
}
