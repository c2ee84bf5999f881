// register.cpp - this subsystem's command handlers, template hooks and the
// hooks of the lower layers it fills
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "mailstore/mail_hooks.h"
#include "mailui/mailui.h"

// mailui_register - nothing yet: the pages register here as they land
void mailui_register() {}
