// fuzz_env.cpp - the few frame functions the text modules call, so that the
// fuzz targets build from those modules alone: settings in a small table,
// no page, no log, no template variables.
#include "tests/fuzz/fuzz_env.h"

#include <cctype>
#include <optional>

#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"

namespace {
std::optional<std::string> values[INI_TABLE_SIZE];
const std::string empty_text;
}

const std::string& ini_get(int pos) { return values[pos] ? *values[pos] : empty_text; }
bool ini_is_set(int pos) { return values[pos].has_value(); }
int ini_bool(int pos) { return ini_get(pos) == "true" || ini_get(pos) == "1"; }
int ini_int(int pos) { return std::atoi(ini_get(pos).c_str()); }
void ini_set(int pos, std::string_view text) { values[pos] = std::string(text); }
void ini_reset()
{
    for (auto& v : values) v.reset();
}

const std::string& tpl_compose_link_prefix()
{
    static const std::string prefix = "/f?cmd=send&amp;utoken=T&amp;to=";
    static const std::string none;
    return ini_bool(INI_VAR1) ? prefix : none;
}
void var_set(std::string_view, std::string_view) {}
void var_set(std::string_view, const char*) {}
int emsg(const char*, ...) { return 1; }
int emsg_debug(const char*, ...) { return 1; }
const char* lang_get(const char* msg) { return msg; }

std::string_view fuzz_options(const uint8_t* data, size_t size)
{
    uint8_t o = size ? data[0] : 0;
    request_state.wml_mode = o & 1;
    ini_set(INI_ISO, o & 2 ? "true" : "");
    ini_set(INI_SWEDISH, o & 4 ? "true" : "");
    ini_set(INI_NO_CMD_URL, o & 8 ? "true" : "");
    ini_set(INI_VAR1, o & 16 ? "true" : "");  // a compose link is set
    text_view.eight_bit = o & 32;
    text_view.font = o & 64;
    text_view.wrap_width = o & 128 ? (int)(o % 13) : -1;
    return size ? std::string_view((const char*)data + 1, size - 1) : std::string_view();
}

namespace {

bool entity_at(std::string_view s, size_t i) { return html_entity_len(s, i) > 0; }

// break_tag_len - a line or paragraph break that the converters write at i
size_t break_tag_len(std::string_view s, size_t i)
{
    for (std::string_view tag : {"<br>", "<br/>", "<p>"})
        if (s.substr(i).starts_with(tag)) return tag.size();
    return 0;
}

}  // namespace

bool fuzz_markup_free(std::string_view s, bool allow_breaks)
{
    size_t i = 0;
    while (i < s.size()) {
        if (size_t t = allow_breaks ? break_tag_len(s, i) : 0) {
            i += t;
            continue;
        }
        char c = s[i++];
        if (c == '<' || c == '>' || c == '"') return false;
        if (c == '&' && !entity_at(s, i - 1)) return false;
    }
    return true;
}

bool fuzz_links_well_formed(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '<') {
            if (s.substr(i).starts_with("<a ")) {
                // a link tag: quoted values, no "<" before its ">"
                bool quoted = false;
                size_t k = i + 3;
                for (; k < s.size() && (quoted || s[k] != '>'); k++) {
                    if (s[k] == '"') quoted = !quoted;
                    if (s[k] == '<') return false;
                }
                if (k == s.size()) return false;
                i = k + 1;
                continue;
            }
            size_t t = s.substr(i).starts_with("</a>") ? 4 : break_tag_len(s, i);
            if (!t) return false;
            i += t;
            continue;
        }
        if (c == '>' || c == '"') return false;
        if (c == '&' && !entity_at(s, i)) return false;
        i++;
    }
    return true;
}
