// register.cpp - this subsystem's command handlers and template hooks
#include "framework/dispatch.h"
#include "mailui/list_page.h"
#include "mailui/mailui.h"

// mailui_register - the pages' handlers and the engine's hooks they fill
void mailui_register() { list_page_register(); }
