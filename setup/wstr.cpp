// wstr.cpp - null-safe compares and path helpers of the wizard
//
// See wstr.h. The bounded copies stand on the frame's own bounded string
// functions.
#include "setup/wstr.h"

#include <cctype>
#include <cstring>

#include "framework/bounded_text.h"

// text_cmp_null - byte compare; an absent text differs from everything
int text_cmp_null(const char* a, const char* b)
{
    if (!a || !b) return 1;
    return strcmp(a, b);
}

// text_casecmp_null - upper-case compare; a mere beginning is not equal
int text_casecmp_null(const char* a, const char* b)
{
    if (!a || !b) return 1;
    for (;; a++, b++) {
        if (!*a && !*b) return 0;
        if (!*a || !*b) return 1;
        int x = toupper(static_cast<unsigned char>(*a));
        int y = toupper(static_cast<unsigned char>(*b));
        if (x != y) return x - y;
    }
}

// text_ncmp_null - 0 when both hold n characters and these agree
int text_ncmp_null(const char* a, const char* b, size_t n)
{
    if (n == 0) return 0;
    if (!a || !b) return 1;
    for (size_t i = 0; i < n; i++) {
        if (!a[i] || !b[i]) return 1;
        if (a[i] != b[i])
            return i + 1 == n ? static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])
                              : 1;
    }
    return 0;
}

// text_len_null - length of a text, 0 for none
size_t text_len_null(const char* t)
{
    return t ? strlen(t) : 0;
}

// text_copy_size - copy into a buffer of size bytes, always terminated
char* text_copy_size(char* dst, const char* src, size_t size)
{
    if (!dst || !src) return dst;
    if (size <= 1) {
        if (size == 1) dst[0] = '\0';
        return dst;
    }
    copy_bounded(dst, src, size - 1);
    return dst;
}

// text_append_size - append so that the buffer holds at most size - 1
char* text_append_size(char* dst, const char* src, size_t size)
{
    if (!dst || !src || size == 0) return dst;
    return append_bounded(dst, src, size - 1);
}

// path_safe_name - a name made fit for a file name
std::string path_safe_name(const char* name)
{
    std::string out;
    if (!name) return out;
    for (size_t i = 0; name[i] && i < WSTR_PATH_MAX; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80 && (isalnum(c) || strchr("._*-#:/@%", c))) out += static_cast<char>(c);
        else if (c == ' ') out += '_';
    }
    return out;
}

// path_join_safe - a directory and a cleaned name joined by one "/"
std::string path_join_safe(const char* dir, const char* name)
{
    std::string d = dir && *dir ? std::string(dir).substr(0, WSTR_PATH_MAX) : "";
    std::string s = name && *name ? path_safe_name(name) : "";
    if (d.empty()) return s;
    if (s.empty()) return d.back() == '/' ? d : d + "/";
    if (d.back() == '/' && s[0] == '/') d.pop_back();
    else if (d.back() != '/' && s[0] != '/') d += '/';
    // A drive prefix ("C:") takes the place of the separator.
    if (s.size() > 1 && s[1] == ':') d.pop_back();
    d += s;
    if (d.size() > WSTR_PATH_MAX) d.resize(WSTR_PATH_MAX);
    return d;
}

// path_strip_ext - a path cut at its last '.'
std::string path_strip_ext(const char* path)
{
    if (!path) return "";
    std::string p = std::string(path).substr(0, WSTR_PATH_MAX);
    size_t dot = p.rfind('.');
    if (dot == std::string::npos) return p;
    if (dot + 1 < p.size()) return p.substr(0, dot);
    // A final '.' stays when it is one of ".", ".." or follows another '.'.
    if (dot <= 1 || p[dot - 1] == '.') return p;
    return p.substr(0, dot);
}

// path_file_name - the last part of a path, optionally without extension
std::string path_file_name(const char* path, bool strip_ext)
{
    if (!path) return "";
    const char* last = path_last_part(path);
    std::string name = std::string(last).substr(0, WSTR_PATH_MAX);
    return strip_ext ? path_strip_ext(name.c_str()) : name;
}

// path_dir_name - a path up to and with its last '/'; "" when it has none
std::string path_dir_name(const char* path)
{
    if (!path) return "";
    const char* slash = strrchr(path, '/');
    if (!slash) return "";
    return std::string(path, static_cast<size_t>(slash - path) + 1).substr(0, WSTR_PATH_MAX);
}

// path_is_rooted - whether a path begins with "/"
int path_is_rooted(const char* path)
{
    return path && path[0] == '/';
}

// path_skip_drive - the first "/" of a path, past a drive prefix
const char* path_skip_drive(const char* path)
{
    if (!path) return nullptr;
    const char* slash = strchr(path, '/');
    return slash ? slash : path + strlen(path);
}

// path_strip_slash - a path without one trailing "/"
std::string path_strip_slash(const char* path)
{
    if (!path) return "";
    std::string p = std::string(path).substr(0, WSTR_PATH_MAX);
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

// path_add_slash - a path that ends in "/"
std::string path_add_slash(const char* path)
{
    std::string p = path ? std::string(path).substr(0, WSTR_PATH_MAX) : "";
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// path_last_part - the text behind the last "/"
const char* path_last_part(const char* path)
{
    if (!path) return nullptr;
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// text_cut_at_dot - a text ended at its first "."
std::string& text_cut_at_dot(std::string& text)
{
    size_t dot = text.find('.');
    if (dot != std::string::npos) text.resize(dot);
    return text;
}

// text_cut_eol - a text ended at its first CR or LF
std::string& text_cut_eol(std::string& text)
{
    size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos) text.resize(eol);
    return text;
}

// text_lower_ascii - the letters A to Z lower-cased
std::string& text_lower_ascii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
