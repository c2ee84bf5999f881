// output.cpp - page text, the deferred and immediate user errors
//
// Page text is written whole, however long, and counted; with `outlog` a
// copy goes to "out.log" in the work area. The deferred error text collects
// the messages of f_error for the end of the request; emsg writes its error
// into the page at once. Both escape their "%s" arguments for the page.
#include "framework/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/http_header.h"
#include "framework/lib/io.h"
#include "framework/output_internal.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"

namespace {

// A page text longer than this is logged as a large allocation, as the
// administrator's log has always shown.
constexpr size_t GPRINTF_LARGE = 12500;
constexpr size_t GPRINTF_EXTRA = 25000;

struct output_record {
    std::string error_text;
    long bytes_out = 0;
};
output_record out_state;

// outlog_copy - appends a page text to "out.log" in the work area
void outlog_copy(std::string_view text)
{
    if (!file_append(work_file_path("", "out.log"), text, 0600)) emsg_debug("Error: Can't open out.log");
}

// cut_message - a message cut to the longest the log and error text take
std::string cut_message(std::string s)
{
    if (s.size() > LOG_MESSAGE_MAX) s.resize(LOG_MESSAGE_MAX);
    return s;
}

}  // namespace

// gputs - a ready page text to standard output
int gputs(std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        size_t n = std::fwrite(text.data() + done, 1, text.size() - done, stdout);
        if (n == 0) break;
        done += n;
    }
    out_state.bytes_out += (long)done;
    if (request_state.outlog || ini_bool(INI_OUTLOG)) outlog_copy(text);
    return (int)done;
}

// gprintf - formatted page text, written whole
int gprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = text_vformat(fmt, ap);
    va_end(ap);
    if (s.size() > GPRINTF_LARGE) emsg_debug("gprintf mallocing %d", (int)(s.size() + GPRINTF_EXTRA));
    return gputs(s);
}

// page_bytes_written - the page byte count of this run
long page_bytes_written() { return out_state.bytes_out; }

// server_paths_hidden - a text for the page without the server's own
// directories: a path under the work area, the temporary area or the
// template directory is shown from there on (the log keeps the whole path)
static std::string server_paths_hidden(std::string text)
{
    for (std::string dir : {ini_get(INI_WORKAREA), ini_get(INI_TEMP_AREA), tpl_dir()}) {
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        if (dir.size() < 2 || dir[0] != '/') continue;
        for (const std::string& d : {dir, html_escape(dir)}) {
            for (size_t at; (at = text.find(d)) != std::string::npos;) {
                size_t end = at + d.size();
                if (end < text.size() && text[end] == '/') ++end;
                text.erase(at, end - at);
            }
        }
    }
    return text;
}

// f_error - records a deferred user error
int f_error(const char* fmt, ...)
{
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    std::string raw = text_vformat(fmt, ap);
    std::string shown = server_paths_hidden(text_vformat(fmt, ap2, true));
    va_end(ap2);
    va_end(ap);
    if (raw.size() > LOG_MESSAGE_MAX) emsg_do(0, "FATAL, F_ERROR TOO LONG\n");
    emsg_do(1, cut_message(raw));
    std::string& e = out_state.error_text;
    e += cut_message(shown);
    e += request_state.br;
    if (e.size() > ERROR_TEXT_MAX) e.resize(ERROR_TEXT_MAX);
    return 1;
}

// error_text_get - the deferred error text ("" when none)
const std::string& error_text_get() { return out_state.error_text; }

// error_text_clear - forgets the deferred error text (the error_do step)
void error_text_clear() { out_state.error_text.clear(); }

// error_var_set - publishes the error text as the template variable "error",
// and as "pre_error" (the place the login and logout pages have for it)
// unless the page's own message stands there
void error_var_set()
{
    if (out_state.error_text.empty()) return;
    var_set("error", out_state.error_text);
    var_system_default("pre_error", out_state.error_text);
}

// emsg_v - an immediate error: escaped into the page, as given into the log
static int emsg_v(const char* fmt, va_list ap)
{
    va_list ap2;
    va_copy(ap2, ap);
    std::string raw = text_vformat(fmt, ap);
    std::string shown = server_paths_hidden(text_vformat(fmt, ap2, true));
    va_end(ap2);
    emsg_page(cut_message(shown));
    return emsg_log(0, cut_message(raw));
}

// emsg - an immediate error
int emsg(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = emsg_v(fmt, ap);
    va_end(ap);
    return r;
}

// emsg_cb - an immediate error under the name the callbacks use
int emsg_cb(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = emsg_v(fmt, ap);
    va_end(ap);
    return r;
}

// emsg_debug - an ordinary log line
int emsg_debug(const char* fmt, ...)
{
    if (!log_would_write(1)) return 1;
    va_list ap;
    va_start(ap, fmt);
    std::string raw = text_vformat(fmt, ap);
    va_end(ap);
    return emsg_log(1, cut_message(raw));
}

// trace_noop - a diagnostic that goes nowhere
int trace_noop(const char*, ...) { return 0; }

// emsg_do - a finished text as an immediate error (0) or ordinary line (1)
int emsg_do(int level, std::string_view text)
{
    if (level == 0) emsg_page(server_paths_hidden(html_escape(text)));
    return emsg_log(level, text);
}

// emsg_do - the same for a C text; a missing text is reported as such
int emsg_do(int level, const char* text)
{
    return emsg_do(level, std::string_view(text ? text : "emsg_do was passed a NULL\n"));
}

// emsg_page - writes an immediate error into the page
void emsg_page(std::string_view shown)
{
    http_header();
    const std::string& br = request_state.br;
    std::string body(shown);
    if (request_state.wml_mode) {
        gputs("<?xml version=\"1.0\"?>\n");
        gputs("<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" ");
        gputs("\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n");
        gprintf("<wml><p>Error: %s </p></wml>\n", body.c_str());
    } else {
        gprintf("%s Error: %s %s", br.c_str(), body.c_str(), br.c_str());
    }
}

// content_type_get - the page content type
std::string content_type_get()
{
    std::string t = ini_get(INI_CONTENT_TYPE);
    if (t.size() > CONTENT_TYPE_MAX) t.resize(CONTENT_TYPE_MAX);
    if (!t.empty()) return t;
    if (request_state.wml_mode) return "text/vnd.wap.wml\nCache-control: no-cache";
    return "text/html";
}

// output_reset - page and error state of a new process
void output_reset()
{
    out_state = output_record{};
    log_reset();
}
