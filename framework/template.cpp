// template.cpp - template pages: finding, copying and including them
//
// tpl_show finds the file of a page in the user's template set (the frames
// variant "<page>f" first in frames mode, then "<page>", then the same page
// in set 0), writes the HTTP header, sets the common variables and copies
// the file line by line through the directive splitter and the directive
// state (template_directive.cpp). The marker lines that the setup wizard
// stamps into distributed templates (a first line "||header: ..." and a
// last line "||checksum=...") serve its upgrades: no page shows them. A
// request carrying `process` loses its first page (never the error page);
// a request carrying `page` shows that page in place of any other but the
// error page. Only bare names select a file: a page or include name is
// refused unless it is made of letters, digits, "_", "-" and "." without
// "..".
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/http_header.h"
#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template_internal.h"
#include "framework/text_html.h"
#include "framework/hooks.h"

namespace {

// page_state - what tpl_show remembers between the pages of a request
struct page_state {
    bool suppressed = false;  // the one page a `process` request loses
    int include_depth = 0;
    std::string info_msg;
};
page_state pstate;

using file_ptr = std::unique_ptr<FILE, int (*)(FILE*)>;

file_ptr open_read(const std::string& path)
{
    return file_ptr(std::fopen(path.c_str(), "r"), std::fclose);
}

// header_state - where a file stands with the `add_header` insertion
struct header_state {
    bool armed = false;  // a piece holding "<head" has passed
    bool done = false;
};

// add_header_before - write `add_header` before the first non-empty piece
// after the one that opens the head
void add_header_before(const std::string& piece, header_state& h)
{
    const std::string& add = ini_get(INI_ADD_HEADER);
    if (add.empty() || h.done) return;
    if (h.armed && !piece.empty()) {
        gprintf("%s\n", add.c_str());
        h.done = true;
        return;
    }
    if (piece.find("<head") != std::string::npos) h.armed = true;
}

// template_line - the next line cut at its first LF and its first CR;
// false at the end of the file
bool template_line(FILE* f, std::string& line, bool& had_end)
{
    if (!read_line(f, line, &had_end)) return false;
    size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    return true;
}

// stamp_line - a marker line of the setup wizard, which tells upgrades the
// template's set, version and checksum and is no part of the page
bool stamp_line(std::string_view line)
{
    return line.starts_with("||header:") || line.starts_with("||checksum=");
}

// copy_lines - a template file to the page; an included file writes each
// piece on a line of its own
void copy_lines(FILE* f, bool included)
{
    header_state head;
    std::string line;
    bool had_end = false;
    while (template_line(f, line, had_end)) {
        if (stamp_line(line)) continue;
        tpl_sep_escape(line);
        for (auto piece = tpl_split_directive(line); piece; piece = tpl_split_next()) {
            add_header_before(*piece, head);
            std::string out = tpl_directive(*piece);
            if (!out.empty()) gputs(out);
            if (included) gputs("\n");
        }
        if (!included && had_end) gputs("\n");
    }
}

std::string page_ext() { return request_state.wml_mode ? "wml" : "tpl"; }

std::string page_path(const std::string& dir, const std::string& name)
{
    return dir + "/" + name + "." + page_ext();
}

// count_access - one "+" more in the page's access counter file
void count_access(const std::string& name)
{
    if (!ini_bool(INI_STATS)) return;
    const std::string& dir = ini_get(INI_STATS_PATH);
    std::string path = dir.empty() ? work_path("stat_" + name + "_tpl.s")
                                   : dir + "/" + name + "_tpl.s";
    if (!file_append(path, "+", 0666)) emsg_debug("Can't log stat access to %s", path.c_str());
}

// open_page - the file of a page: frames variant, the user's set, set 0
file_ptr open_page(const std::string& name)
{
    file_ptr f(nullptr, std::fclose);
    bool frame_page = name == "frame";
    if (tpl_frames_mode() && !frame_page) f = open_read(tpl_dir() + "/" + name + "f." + page_ext());
    if (f) return f;
    std::string path = page_path(tpl_dir(), name);
    if ((f = open_read(path))) return f;
    int set = session_hooks.user_tpl_set();
    if (set != 0) {
        if (!(tpl_frames_mode() && frame_page))
            emsg("Can't open %s from template set %d.. Reverting to main templates. File Error: %s\n",
                 path.c_str(), set, std::strerror(errno));
        session_hooks.user_tpl_set_change(0);
        path = page_path(ini_get(INI_TEMPLATES), name);
        if ((f = open_read(path))) return f;
    }
    int err = errno;
    gprintf("Cannot open {%s} check your templates setting in your .ini file is correct and that "
            "this file is readable by the web server user code \n",
            html_escape(path).c_str());
    gprintf("%s%s", std::strerror(err), request_state.br.c_str());
    return f;
}

// page_name - the name tpl_show shows, after the `page` override; false
// when nothing is to be shown
bool page_name(std::string_view asked, std::string& name)
{
    name.assign(asked);
    if (asked != "error")
        if (const std::string* page = form_find("page")) name = *page;
    // An empty `page` names the file ".tpl", as the override always did.
    if (name.empty() || tpl_name_ok(name)) return true;
    f_error("Invalid template file name %s", name.c_str());
    return false;
}

}  // namespace

// tpl_name_ok - a bare file name that cannot leave the template directory
bool tpl_name_ok(std::string_view name)
{
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// tpl_show - show a template page
int tpl_show(std::string_view page)
{
    if (page.empty()) {
        f_error("Null template file name");
        return 0;
    }
    if (form_find("process") && !pstate.suppressed && page != "error") {
        pstate.suppressed = true;
        return 0;
    }
    std::string name;
    if (!page_name(page, name)) return 0;
    http_header();
    tpl_set_common_vars();
    error_var_set();
    var_set("page", name);
    file_ptr f = open_page(name);
    if (!f) return 0;
    count_access(name);
    copy_lines(f.get(), false);
    request_state.page_shown = true;
    return 1;
}

// tpl_include - the include directive: copy another template file here
int tpl_include(std::string_view raw)
{
    std::string name(raw.starts_with("$") ? var_get(raw.substr(1)) : raw);
    std::string path = tpl_dir() + "/" + name;
    file_ptr f(nullptr, std::fclose);
    if (tpl_name_ok(name) && pstate.include_depth < TPL_INCLUDE_DEPTH_MAX) f = open_read(path);
    if (!f) {
        gprintf("Include file missing {%s} %s\n", html_escape(path).c_str(), request_state.br.c_str());
        return 0;
    }
    pstate.include_depth++;
    copy_lines(f.get(), true);
    pstate.include_depth--;
    return 1;
}

// tpl_show_source - command show_tpl: the text of a template, escaped
int tpl_show_source(std::string_view page)
{
    http_header();
    std::string name(page);
    if (name.empty()) return f_error("Null template file name"), 0;
    if (!tpl_name_ok(name)) return f_error("Invalid template file name %s", name.c_str()), 0;
    std::string path = page_path(tpl_dir(), name);
    file_ptr f = open_read(path);
    if (!f) {
        emsg("Can't open %s from template set %d Error: %s\n", path.c_str(), session_hooks.user_tpl_set(),
             std::strerror(errno));
        return 0;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    gputs(html_escape_br(text));
    return 1;
}

bool tpl_page_shown() { return request_state.page_shown; }

// tpl_frames_mode - pages in frames: a frames login, or the user's option
bool tpl_frames_mode() { return request_state.loginframe || session_hooks.user_frames(); }

void info_msg_set(std::string_view text) { pstate.info_msg.assign(text); }
const std::string& info_msg_get() { return pstate.info_msg; }

void tpl_reset()
{
    tpl_vars_reset();
    tpl_directive_reset();
    tpl_common_reset();
    pstate = page_state{};
    request_state.page_shown = false;
}
