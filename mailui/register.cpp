// register.cpp - this subsystem's command handlers, template hooks and the
// hooks of the lower layers it fills
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/state.h"
#include "mailstore/mail_hooks.h"
#include "mailui/mailui.h"
#include "mailui/spell_words.h"

namespace {
// mailui_state_reset - this layer's records as a new process has them
void mailui_state_reset() { spell_words_reset(); }
}  // namespace

// mailui_register - the pages' handlers and this layer's resets
void mailui_register()
{
    handler_register("spell_test", spell_test);
    state_reset_add(mailui_state_reset);
}
