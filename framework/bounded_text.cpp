// bounded_text.cpp - bounded copies into fixed C buffers, case-blind compares
// and small text helpers
//
// Shared with pksetup: no settings, output or log code here (see
// bounded_text.h).
#include "framework/bounded_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// copy_bounded - at most n characters into a buffer of n + 1 bytes
char* copy_bounded(char* dst, const char* src, size_t n)
{
    if (!dst) return nullptr;
    dst[n] = '\0';
    if (!src) {
        dst[0] = '\0';
        return dst;
    }
    size_t len = strnlen(src, n);
    std::memcpy(dst, src, len);
    dst[len] = '\0';
    return dst + len + 1;
}

// append_bounded - appends so that the buffer of n + 1 bytes holds at most n
char* append_bounded(char* dst, const char* src, size_t n)
{
    if (!dst) return nullptr;
    size_t have = strnlen(dst, n);
    if (src) {
        size_t add = strnlen(src, n - have);
        std::memcpy(dst + have, src, add);
        have += add;
    }
    dst[have] = '\0';
    dst[n] = '\0';
    return dst;
}

// dup_text - a copy in memory of its own (free() it), nullptr for none
char* dup_text(const char* text) { return text ? strdup(text) : nullptr; }

// buf_printf - formats into a buffer keeping at most size - 2 characters;
// returns the length the whole text would have
int buf_printf(char* buf, size_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n;
    if (size < 2) {
        if (size) buf[0] = '\0';
        n = std::vsnprintf(nullptr, 0, fmt, ap);
    } else {
        n = std::vsnprintf(buf, size - 1, fmt, ap);
    }
    va_end(ap);
    return n;
}

namespace {
int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int byte_at(std::string_view t, size_t i) { return i < t.size() ? (unsigned char)t[i] : 0; }
}

// nocase_cmp - compare ignoring the case of ASCII letters
int nocase_cmp(std::string_view a, std::string_view b)
{
    return nocase_ncmp(a, b, std::max(a.size(), b.size()) + 1);
}

// nocase_ncmp - the same over at most n characters
int nocase_ncmp(std::string_view a, std::string_view b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        int x = fold(byte_at(a, i)), y = fold(byte_at(b, i));
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

// nocase_ncmp_locale - agreement of two texts ignoring case by the locale
int nocase_ncmp_locale(const char* a, const char* b, size_t n)
{
    if (!a || !b) return 1;
    for (size_t i = 0; i < n; i++) {
        int x = std::toupper((unsigned char)a[i]), y = std::toupper((unsigned char)b[i]);
        if (x != y) return 1;
        if (x == 0) break;
    }
    return 0;
}

// lower_text - lower case in place
std::string& lower_text(std::string& text)
{
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

// text_lower_inplace - lower case of a C text in place
char* text_lower_inplace(char* text)
{
    if (!text) return nullptr;
    for (char* p = text; *p; p++) *p = (char)std::tolower((unsigned char)*p);
    return text;
}

// path_slashes - backslashes of a path as slashes
std::string& path_slashes(std::string& path)
{
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// path_slashes - the same for a C text
char* path_slashes(char* path)
{
    if (!path) return nullptr;
    for (char* p = path; *p; p++)
        if (*p == '\\') *p = '/';
    return path;
}

// text_empty - no text or an empty one
bool text_empty(const char* text) { return !text || !*text; }

// cursor_append - adds a text at the end of a text being built
size_t cursor_append(std::string& cursor, std::string_view text)
{
    cursor += text;
    return text.size();
}

// line_continues - whether a settings line ends exactly in " /": a blank
// or tab after the slash makes it an ordinary line
bool line_continues(std::string_view line) { return line.ends_with(" /"); }

// text_eq_nocase - two names equal when letters are folded: each byte from
// 0x41 to 0x7F counts with its 0x20 bit set (so "[" equals "{"); bytes from
// 0x80 up, the letters of other scripts, compare as they are
bool text_eq_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    auto fold = [](unsigned char c) { return c >= 0x41 && c <= 0x7F ? (unsigned char)(c | 0x20) : c; };
    for (size_t i = 0; i < a.size(); i++)
        if (fold((unsigned char)a[i]) != fold((unsigned char)b[i])) return false;
    return true;
}
