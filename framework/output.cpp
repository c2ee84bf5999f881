// output.cpp - page output, errors and the log (placeholder)
#include "framework/output.h"

#include <cstdarg>
#include <cstdio>

#include "framework/request.h"

namespace {
std::string error_text;
long bytes_out;
bool debug_flag;

std::string vformat(const char* fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), n + 1, fmt, ap);
    return s;
}
}

int gputs(std::string_view text)
{
    bytes_out += (long)text.size();
    return (int)std::fwrite(text.data(), 1, text.size(), stdout);
}

int gprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return gputs(s);
}

long page_bytes_written() { return bytes_out; }

int f_error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    error_text += s + request_state.br;
    if (error_text.size() > ERROR_TEXT_MAX) error_text.resize(ERROR_TEXT_MAX);
    return 1;
}

const std::string& error_text_get() { return error_text; }
void error_text_clear() { error_text.clear(); }
void error_var_set() {}

int emsg_do(int, std::string_view) { return 1; }

int emsg(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    gputs(s);
    return 1;
}

int emsg_cb(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    gputs(s);
    return 1;
}

int emsg_debug(const char*, ...) { return 1; }
int trace_noop(const char*, ...) { return 0; }
void debug_set(bool on) { debug_flag = on; }
bool debug_on() { return debug_flag; }

std::string content_type_get() { return request_state.wml_mode ? "text/vnd.wap.wml" : "text/html"; }

int lang_read(const std::string&) { return 0; }
const char* lang_get(const char* msg) { return msg; }
void lang_disable() {}
