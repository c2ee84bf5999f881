// register.cpp - this subsystem's command handlers, template hooks and the
// hooks of the lower layers it fills
#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/state.h"
#include "mailstore/mail_hooks.h"
#include "mailui/mailui.h"
#include "mailui/pgp_engine.h"
#include "mailui/pgp_pages.h"
#include "mailui/screening.h"

namespace {

// register_keys - the PGP key pages, and the engine's start and end of a run
void register_keys()
{
    static constexpr struct {
        const char* name;
        cmd_handler fn;
    } handlers[] = {
        {"cmd_keylist", cmd_keylist},       {"cmd_r_keylist", cmd_r_keylist},
        {"cmd_f_keymake", cmd_f_keymake},   {"cmd_r_keymake", cmd_r_keymake},
        {"pgp_key_sig_button", pgp_key_sig_button}, {"pgp_key_del_button", pgp_key_del_button},
        {"r_keyadd", r_keyadd},             {"cmd_item_pgp", cmd_item_pgp},
        {"cmd_kconf", cmd_kconf},           {"cmd_savekconf", cmd_savekconf},
    };
    for (const auto& h : handlers) handler_register(h.name, h.fn);
    run_hooks.pgp_init = pgp_init;
    run_hooks.pgp_end = pgp_end;
    state_reset_add(pgp_pages_reset);
    state_reset_add(pgp_engine_reset);
}

}  // namespace

// mailui_register - the pages' handlers and the hooks they fill
void mailui_register() { register_keys(); }
