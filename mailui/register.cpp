// register.cpp - this subsystem's command handlers and template hooks
#include "framework/dispatch.h"
#include "mailui/mailui.h"

void mailui_register() {}
