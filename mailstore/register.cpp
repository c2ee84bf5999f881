// register.cpp - this subsystem's command handlers
#include "framework/dispatch.h"
#include "mailstore/mailstore.h"

void mailstore_register()
{
    // The chains reach the session check by name, as every other handler.
    handler_register("user_check", [](int) { return user_check(); });
}
