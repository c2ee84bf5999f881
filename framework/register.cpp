// register.cpp - the request frame's own command handlers, and the hooks of
// the libraries below it
//
// The diagnostic pages and the template source view live in the frame; their
// modules add themselves here, as the other subsystems do in their
// register.cpp. The libraries report and read settings only through what
// the frame hands them here.
#include <cstdarg>

#include "framework/dispatch.h"
#include "framework/http_header.h"
#include "framework/lib/socket_lines.h"
#include "framework/lib/stats.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"

namespace {
// sock_error_deferred - a failed read of the mail connection, for the page
int sock_error_deferred(const char* fmt, ...)
{
    http_header();
    va_list ap;
    va_start(ap, fmt);
    std::string text = text_vformat(fmt, ap);
    va_end(ap);
    return f_error("%s", text.c_str());
}

// lib_hooks_fill - the libraries' reports and settings
void lib_hooks_fill()
{
    sockline_hooks = {sock_error_deferred,
                      emsg_cb,
                      emsg_debug,
                      lang_get,
                      [] { return ini_int(INI_POP_TIMEOUT); },
                      [] { return request_state.send_log; }};
    stats_hooks = {[] { return ini_get(INI_STATS_PATH); }, emsg_cb};
}
}  // namespace

// framework_register - the frame's handlers, by the names the chains use
void framework_register()
{
    lib_hooks_fill();
    handler_register("tpl_show_source", [](int) { return tpl_show_source(form_get("page")); });
    handler_register("cmd_showini", [](int) { return cmd_showini(); });
    handler_register("cmd_test_page", [](int) { return cmd_test_page(request_state.program_path); });
}
