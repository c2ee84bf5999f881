// mailui.h - mail pages and user features
//
//   mailui_register()   registers this subsystem's command handlers and
//                       template hooks
//   pgp_init(dev), pgp_end()   the PGP engine at the start and end of a run
#pragma once

#include <string>

void mailui_register();

// The PGP engine's start (with the setting `randomdevice`) and end of a run.
void pgp_init(const std::string& random_device);
void pgp_end();
