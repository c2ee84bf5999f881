// register.cpp - the request frame's own command handlers
//
// The diagnostic pages and the template source view live in the frame; their
// modules add themselves here, as the other subsystems do in their
// register.cpp.
#include "framework/dispatch.h"
#include "framework/http_header.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/template.h"

// framework_register - the frame's handlers, by the names the chains use
void framework_register()
{
    handler_register("tpl_show_source", [](int) { return tpl_show_source(form_get("page")); });
    handler_register("cmd_showini", [](int) { return cmd_showini(); });
    handler_register("cmd_test_page", [](int) { return cmd_test_page(request_state.program_path); });
}
