// mailui.h - mail pages and user features
//
//   mailui_register()   registers this subsystem's command handlers and
//                       template hooks, and fills the hooks of the layers
//                       below that its modules serve (the PGP engine's
//                       start and end of a run: run_hooks.pgp_init and
//                       pgp_end; the list page as the handler "do_list")
#pragma once

void mailui_register();
