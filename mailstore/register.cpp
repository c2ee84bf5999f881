// register.cpp - this subsystem's command handlers
#include "framework/dispatch.h"
#include "mailstore/mailstore.h"

void mailstore_register() {}
