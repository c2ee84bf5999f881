// net_fwd.cpp - the NET client's forwarding operation and its address helpers
//
// net_fwd_index sends a message through the SMTP channel of a NET record:
// the recipients come from a LIST of address texts, the body from a LIST of
// lines. The address helpers pick the local part and the domain out of a
// text and compare addresses by name or by dotted address.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "framework/lib/list.h"
#include "framework/lib/net.h"

namespace {

// is_addr_char - a character of an address part
bool is_addr_char(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '.'; }

// cut - a text held to the address functions' length
std::string cut(std::string s)
{
    if (s.size() > NET_ADDR_MAX) s.resize(NET_ADDR_MAX);
    return s;
}

// data_line - one body line as SMTP DATA needs it: a leading dot doubled
std::string data_line(std::string_view line)
{
    return (!line.empty() && line[0] == '.' ? "." : "") + std::string(line);
}

// send_body - the header lines and the body lines, then the closing dot
int send_body(NET* n, const std::vector<std::string>& to, LIST* body, const std::string& from)
{
    if (net_cmd(n, NET_SMTP, "DATA") != 1 || net_write(n, NET_SMTP, "to: ") != 1) return 0;
    for (size_t i = 0; i < to.size(); i++)
        if (net_printf_line(n, NET_SMTP, "   %s%s", to[i].c_str(), i + 1 < to.size() ? "," : "") != 1) return 0;
    if (net_printf_line(n, NET_SMTP, "from: %s", from.c_str()) != 1) return 0;
    list_rewind(body);
    while (const char* item = static_cast<const char*>(list_next(body))) {
        // A line end inside an item starts a line of its own, dot-stuffed too.
        std::string_view rest = item;
        for (;;) {
            size_t end = rest.find_first_of("\r\n");
            if (net_write_line(n, NET_SMTP, data_line(rest.substr(0, end))) != 1) return 0;
            if (end == std::string_view::npos) break;
            if (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') end++;
            rest.remove_prefix(end + 1);
        }
    }
    return net_cmd(n, NET_SMTP, ".") == 1;
}

}  // namespace

// addr_local_part - the local part of the first address in a text
std::optional<std::string> addr_local_part(const std::string& text)
{
    size_t at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    size_t start = at;
    while (start > 0 && is_addr_char(text[start - 1])) start--;
    size_t end = at;
    size_t second = text.find('@', at + 1);
    if (second != std::string::npos) end = second;
    if (end == start) return std::nullopt;
    return cut(text.substr(start, end - start));
}

// addr_domain_part - the domain after the last of at most two '@'; the text is cut after it
std::optional<std::string> addr_domain_part(std::string& text)
{
    size_t at = text.find('@');
    if (at == std::string::npos) return std::nullopt;
    size_t second = text.find('@', at + 1);
    if (second != std::string::npos) at = second;
    size_t end = at + 1;
    while (end < text.size() && is_addr_char(text[end])) end++;
    text.resize(end);
    return cut(text.substr(at + 1));
}

// addr_normal - "local@domain" of a text, or none
std::optional<std::string> addr_normal(const std::string& text)
{
    std::string copy = text;
    auto local = addr_local_part(copy);
    auto domain = addr_domain_part(copy);
    if (!local || !domain || domain->empty()) return std::nullopt;
    return cut(*local + "@" + *domain);
}

// addr_ip_to_name - a dotted IPv4 address as its host name (else unchanged)
std::string addr_ip_to_name(const std::string& text)
{
    in_addr a;
    if (text.empty() || !std::isdigit((unsigned char)text[0]) || inet_pton(AF_INET, text.c_str(), &a) != 1)
        return text;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    char host[NI_MAXHOST];
    if (getnameinfo((sockaddr*)&sa, sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) return text;
    return cut(host);
}

// addr_name_to_ip - a host name as the dotted address of its first IPv4 address
std::string addr_name_to_ip(const std::string& text)
{
    if (text.empty() || std::isdigit((unsigned char)text[0])) return text;
    addrinfo hints = {}, *res = nullptr;
    hints.ai_family = AF_INET;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &res) != 0 || !res) return text;
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &((sockaddr_in*)res->ai_addr)->sin_addr, buf, sizeof buf);
    freeaddrinfo(res);
    return buf;
}

// addr_by_name - "local@host name" of a text
std::string addr_by_name(const std::string& text)
{
    std::string copy = text;
    auto local = addr_local_part(copy);
    auto domain = addr_domain_part(copy);
    return cut(local.value_or("") + "@" + (domain ? addr_ip_to_name(*domain) : ""));
}

// addr_by_ip - "local@dotted address" of a text
std::string addr_by_ip(const std::string& text)
{
    std::string copy = text;
    auto local = addr_local_part(copy);
    auto domain = addr_domain_part(copy);
    return cut(local.value_or("") + "@" + (domain ? addr_name_to_ip(*domain) : ""));
}

// addr_same - whether two texts name the same mailbox
int addr_same(const std::string& a, const std::string& b)
{
    std::string ca = a, cb = b;
    auto la = addr_local_part(ca), lb = addr_local_part(cb);
    auto da = addr_domain_part(ca), db = addr_domain_part(cb);
    if (!la || !lb || !da || !db) return 0;
    if (strncasecmp(la->c_str(), lb->c_str(), la->size()) != 0) return 0;
    std::string x = *da, y = *db;
    bool xd = !x.empty() && std::isdigit((unsigned char)x[0]), yd = !y.empty() && std::isdigit((unsigned char)y[0]);
    if (xd != yd) {
        x = addr_name_to_ip(x);
        y = addr_name_to_ip(y);
    }
    return strncasecmp(x.c_str(), y.c_str(), x.size()) == 0 ? 1 : 0;
}

// net_fwd_index - send a message to a list of addresses through the SMTP channel
int net_fwd_index(NET* n, LIST* addrs, LIST* body)
{
    if (!n || !addrs || !body) return 0;
    list_count(addrs);  // an uninitialised list ends the run here
    list_count(body);
    if (!net_get_port(n, NET_SMTP)) return 0;
    bool opened = false;
    if (!net_check(n, NET_SMTP)) {
        if (net_open(n) != 0) {
            if (n->err) n->err("%s", "NET: Failed to opened SMTP server");
            return 0;
        }
        opened = true;
    }
    if (n->log) n->log("%s", "NET: Sending Message......");
    const char* user = net_get_user(n) ? net_get_user(n) : "";
    const char* pop = net_get_host(n, NET_POP) ? net_get_host(n, NET_POP) : "";
    std::string from = std::string(user) + "@" + pop;
    std::vector<std::string> to;
    int accepted = 0;
    if (net_cmd(n, NET_SMTP, "MAIL FROM: %s", from.c_str()) == 1) {
        list_rewind(addrs);
        while (const char* item = static_cast<const char*>(list_next(addrs))) {
            auto addr = addr_normal(item);
            if (!addr) continue;
            to.push_back(*addr);
            if (net_cmd(n, NET_SMTP, "RCPT TO: %s", addr->c_str()) == 1) accepted++;
            else if (n->err) n->err("%s", ("NET: Could not send Message to: {" + *addr + "}").c_str());
        }
    }
    int ok = accepted > 0 && send_body(n, to, body, from);
    if (opened && !net_quit(n) && n->err) n->err("%s", "NET: Failed to Quit SMTP server correctly");
    if (!accepted && n->err) n->err("%s", "NET:  failed in net_fwd_index");
    return ok;
}
