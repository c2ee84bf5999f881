// register.cpp - this subsystem's command handlers, template hooks and the
// hooks of the lower layers it fills
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "mailstore/mail_hooks.h"
#include "mailui/list_page.h"
#include "mailui/mailui.h"

// mailui_register - the pages' handlers and the hooks they fill
void mailui_register() { list_page_register(); }
