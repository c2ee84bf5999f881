// fuzz_env.cpp - what the fuzz targets share: the real frame, set up once
// (no page on standard output, no log file, no translation), options taken
// from the first byte of an input, and the checks of their outputs
#include "tests/fuzz/fuzz_env.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "framework/lib/io.h"

#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"

// LLVMFuzzerInitialize - the frame as a run without a page or a log has it
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    request_state.log_path = "/dev/null";
    request_state.cgi_url = "/f";
    log_startup_end();
    lang_disable();
    return 0;
}

std::string_view fuzz_options(const uint8_t* data, size_t size)
{
    uint8_t o = size ? data[0] : 0;
    request_state.wml_mode = o & 1;
    ini_set(INI_ISO, o & 2 ? "true" : "");
    ini_set(INI_SWEDISH, o & 4 ? "true" : "");
    ini_set(INI_NO_CMD_URL, o & 8 ? "true" : "");
    // A compose link prefix, as a page's common variables leave it.
    if (o & 16 && tpl_compose_link_prefix().empty()) tpl_set_common_vars();
    if (!(o & 16)) tpl_common_reset();
    text_view.eight_bit = o & 32;
    text_view.font = o & 64;
    text_view.wrap_width = o & 128 ? (int)(o % 13) : -1;
    return size ? std::string_view((const char*)data + 1, size - 1) : std::string_view();
}

namespace {

std::string& temp_dir_made()
{
    static std::string dir;
    return dir;
}

void temp_dir_remove()
{
    if (!temp_dir_made().empty()) dir_remove_tree(temp_dir_made());
}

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

std::string fuzz_temp_dir()
{
    std::string& dir = temp_dir_made();
    if (dir.empty()) {
        // in memory where the machine has it: the targets flush files
        char t[] = "/dev/shm/fendra-fuzz-XXXXXX";
        if (access("/dev/shm", W_OK) != 0) std::memcpy(t, "/tmp/fendra-fuzz-XXXXXX", sizeof t);
        if (!mkdtemp(t)) std::abort();
        dir = t;
        std::atexit(temp_dir_remove);
    }
    return dir;
}
