// register.cpp - this subsystem's command handlers and template hooks
#include "framework/dispatch.h"
#include "mailui/mailui.h"
#include "mailui/send.h"

void mailui_register()
{
    handler_register("r_send", r_send);
    handler_register("cmd_forward", cmd_forward);
    handler_register("cmd_doforward", cmd_doforward);
}
