// mailui.h - mail pages and user features
//
//   mailui_register()   registers this subsystem's command handlers and
//                       template hooks
//   pgp_init(dev), pgp_end()   the PGP engine at the start and end of a run
//   pgp_decrypt(dir, pass, in, out, error)  decrypts file in into file out
//                       with the key ring in dir; 1, or 0 (the engine is
//                       absent in this build: always 0)
#pragma once

#include <string>

void mailui_register();

// The PGP engine's start (with the setting `randomdevice`) and end of a run.
void pgp_init(const std::string& random_device);
void pgp_end();
int pgp_decrypt(const std::string& key_dir, const std::string& pass, const std::string& in,
                const std::string& out, std::string& error);
