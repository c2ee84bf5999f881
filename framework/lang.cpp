// lang.cpp - the language file: messages and their translations
//
// The file holds pairs of lines, a message and its translation ("\n" and
// "\r" written as backslash escapes); lines beginning with '#' between
// pairs are comments and an empty message line ends the file. A
// translation is used only when it has the same % conversions as its
// message, so a translated format can never ask for other arguments.
#include <cstdio>
#include <utility>
#include <vector>

#include "framework/lib/io.h"
#include "framework/output.h"

namespace {

struct lang_record {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string path;
    bool loaded = false;
    bool off = false;
};
lang_record lang_state;

// up_to_crlf - the text of a line up to its first CR or LF
std::string up_to_crlf(const std::string& line)
{
    return line.substr(0, line.find_first_of("\r\n"));
}

// conversions - the type-bearing part of each % conversion of a format
std::vector<std::string> conversions(std::string_view f)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%') continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            i++;
            continue;
        }
        std::string conv;
        size_t j = i + 1;
        while (j < f.size() && std::string_view("-+ #0'").find(f[j]) != std::string_view::npos) j++;
        for (; j < f.size(); j++) {
            char c = f[j];
            if (c == '*') conv += '*';
            else if (std::string_view("hlLqjzt").find(c) != std::string_view::npos) conv += c;
            else if ((c >= '0' && c <= '9') || c == '.') continue;
            else {
                conv += c;
                break;
            }
        }
        out.push_back(conv);
        i = j;
    }
    return out;
}

}  // namespace

// lang_conversions_match - the translation asks for the same arguments
bool lang_conversions_match(std::string_view msg, std::string_view translation)
{
    return conversions(msg) == conversions(translation);
}

// lang_unescape - "\n" and "\r" escapes of a language file line
std::string lang_unescape(std::string_view line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 'r')) {
            out += line[i + 1] == 'n' ? '\n' : '\r';
            i++;
        } else {
            out += line[i];
        }
    }
    return out;
}

// lang_read - loads a language file once per run
int lang_read(const std::string& path)
{
    lang_record& L = lang_state;
    if (path.empty()) {
        L.off = true;
        return 0;
    }
    if (L.loaded && L.path == path) return 1;
    L.path = path;
    L.pairs.clear();
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        emsg("Could not open language file %s\n", path.c_str());
        L.off = true;
        return 0;
    }
    std::string line, next;
    while ((int)L.pairs.size() < LANG_PAIRS_MAX && read_line(f, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::string msg = up_to_crlf(line);
        if (msg.empty()) break;
        if (!read_line(f, next)) next.clear();
        L.pairs.emplace_back(lang_unescape(msg), lang_unescape(up_to_crlf(next)));
    }
    std::fclose(f);
    L.loaded = true;
    L.off = false;
    return 1;
}

// lang_find - the translation of a message, or the message itself
const char* lang_find(const char* msg)
{
    if (!msg) return nullptr;
    if (!*msg) return "";
    for (const auto& [m, t] : lang_state.pairs)
        if (m == msg) {
            if (!lang_conversions_match(m, t)) return msg;
            return t.c_str();
        }
    emsg_debug("No language translation for %s\n tried %d", msg, (int)lang_state.pairs.size());
    return msg;
}

// lang_get - the text to show for a message
const char* lang_get(const char* msg)
{
    if (lang_state.off) return msg;
    if (lang_state.loaded) {
        const char* t = lang_find(msg);
        return t && *t ? t : msg;
    }
    emsg("lang_get was called before lang_read\n");
    return msg;
}

// lang_disable - translation off for the rest of the run
void lang_disable() { lang_state.off = true; }

// lang_reset - no language file, as at the start of a process
void lang_reset() { lang_state = lang_record{}; }
