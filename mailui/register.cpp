// register.cpp - this subsystem's command handlers, template hooks and the
// hooks of the lower layers it fills
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "mailstore/mail_hooks.h"
#include "mailui/mailui.h"
#include "mailui/send.h"
#include "mailui/send_seams.h"

// mailui_register - the pages and features register here as they land
void mailui_register()
{
    handler_register("r_send", r_send);
    handler_register("cmd_forward", cmd_forward);
    handler_register("cmd_doforward", cmd_doforward);
    mail_hooks.fwd_parent = forward_to_parent;
    send_seams.fld_add_sent_copy = sent_copy_file;
}
