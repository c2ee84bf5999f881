// register.cpp - the request frame's own command handlers
//
// The diagnostic pages and the template source view live in the frame; their
// modules add themselves here, as the other subsystems do in their
// register.cpp.
#include "framework/dispatch.h"

void framework_register() {}
