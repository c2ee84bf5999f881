// register.cpp - the request frame's own command handlers
//
// The diagnostic pages and the template source view live in the frame; their
// modules add themselves here, as the other subsystems do in their
// register.cpp.
#include "framework/dispatch.h"
#include "framework/request_vars.h"
#include "framework/template.h"

void framework_register()
{
    handler_register("tpl_show_source", [](int) { return tpl_show_source(form_get("page")); });
}
