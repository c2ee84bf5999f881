// output_format.cpp - printf-style formatting into texts of any length
//
// text_vformat formats like vsnprintf but into a std::string; with `escape`
// it walks the format itself so that each "%s" argument can be HTML-escaped
// on its way into a page while the format's own text stays as written.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/lib/format.h"
#include "framework/output.h"
#include "framework/text_html.h"

namespace {

// one_conv - formats a single conversion with a ready argument
template <class T>
void one_conv(std::string& out, const std::string& piece, int width, int prec, int stars, T v)
{
    char small[128];
    int n;
    if (stars == 2)
        n = std::snprintf(small, sizeof small, piece.c_str(), width, prec, v);
    else if (stars == 1)
        n = std::snprintf(small, sizeof small, piece.c_str(), width >= 0 ? width : prec, v);
    else
        n = std::snprintf(small, sizeof small, piece.c_str(), v);
    if (n < 0) return;
    if ((size_t)n < sizeof small) {
        out.append(small, (size_t)n);
        return;
    }
    std::string big((size_t)n, '\0');
    if (stars == 2)
        std::snprintf(big.data(), (size_t)n + 1, piece.c_str(), width, prec, v);
    else if (stars == 1)
        std::snprintf(big.data(), (size_t)n + 1, piece.c_str(), width >= 0 ? width : prec, v);
    else
        std::snprintf(big.data(), (size_t)n + 1, piece.c_str(), v);
    out += big;
}

// string_conv - a "%s" argument, cut to its precision, then escaped
void string_conv(std::string& out, const char* arg, bool left, int width, int prec)
{
    std::string_view raw = arg ? arg : "(null)";
    if (prec >= 0 && (size_t)prec < raw.size()) raw = raw.substr(0, (size_t)prec);
    // The line-break texts are the one markup callers pass as arguments.
    bool line_break = raw == "<br>" || raw == "<br/>";
    std::string text = line_break ? std::string(raw) : html_escape(raw);
    if (width > 0 && (size_t)width > raw.size() && !left) out.append((size_t)width - raw.size(), ' ');
    out += text;
    if (width > 0 && (size_t)width > raw.size() && left) out.append((size_t)width - raw.size(), ' ');
}

struct conv_parts {
    std::string piece = std::string(1, '%');  // "%" flags width precision length conversion
    std::string length;
    char conv = 0;
    bool left = false;
    int stars = 0;
    bool width_star = false, prec_star = false;
    int width = -1, prec = -1;
};

// parse_conv - reads one conversion starting after the '%'
const char* parse_conv(const char* p, conv_parts& c)
{
    while (*p && std::strchr("-+ #0'", *p)) {
        if (*p == '-') c.left = true;
        c.piece += *p++;
    }
    if (*p == '*') {
        c.width_star = true;
        c.stars++;
        c.piece += *p++;
    } else {
        while (*p >= '0' && *p <= '9') {
            c.width = (c.width < 0 ? 0 : c.width * 10) + (*p - '0');
            c.piece += *p++;
        }
    }
    if (*p == '.') {
        c.piece += *p++;
        c.prec = 0;
        if (*p == '*') {
            c.prec_star = true;
            c.stars++;
            c.piece += *p++;
        } else {
            while (*p >= '0' && *p <= '9') {
                c.prec = c.prec * 10 + (*p - '0');
                c.piece += *p++;
            }
        }
    }
    while (*p && std::strchr("hlLqjzt", *p)) c.length += *p++;
    c.piece += c.length;
    c.conv = *p;
    if (*p) c.piece += *p++;
    return p;
}

// integer_conv - an integer argument of the conversion's length modifier
void integer_conv(std::string& out, const conv_parts& c, int w, int pr, va_list* ap)
{
    bool is_signed = c.conv == 'd' || c.conv == 'i';
    const std::string& l = c.length;
    if (l == "l") {
        if (is_signed) one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, long));
        else one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, unsigned long));
    } else if (l == "ll" || l == "q" || l == "j") {
        if (is_signed) one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, long long));
        else one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, unsigned long long));
    } else if (l == "z" || l == "t") {
        one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, size_t));
    } else {
        if (is_signed) one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, int));
        else one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, unsigned));
    }
}

// escaped_vformat - the walk behind text_vformat with escaping
std::string escaped_vformat(const char* fmt, va_list* ap)
{
    std::string out;
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        conv_parts c;
        p = parse_conv(p + 1, c);
        int w = c.width, pr = c.prec;
        if (c.width_star) w = va_arg(*ap, int);
        if (c.prec_star) pr = va_arg(*ap, int);
        if (c.width_star && w < 0) {
            c.left = true;
            w = -w;
        }
        switch (c.conv) {
        case 's': string_conv(out, va_arg(*ap, const char*), c.left, w, pr); break;
        case 'c': one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, int)); break;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
            integer_conv(out, c, w, pr, ap);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (c.length == "L") one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, long double));
            else one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, double));
            break;
        case 'p': one_conv(out, c.piece, w, pr, c.stars, va_arg(*ap, void*)); break;
        default: out += c.piece; break;  // unknown or "%n": shown, never acted on
        }
    }
    return out;
}

}  // namespace

// text_vformat - printf-style formatting of any length, optionally escaping
std::string text_vformat(const char* fmt, va_list ap, bool escape)
{
    if (!fmt) return {};
    if (!escape) return str_vformat(fmt, ap);
    va_list copy;
    va_copy(copy, ap);
    std::string s = escaped_vformat(fmt, &copy);
    va_end(copy);
    return s;
}

// text_format - text_vformat with the arguments given directly
std::string text_format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = str_vformat(fmt, ap);
    va_end(ap);
    return s;
}
