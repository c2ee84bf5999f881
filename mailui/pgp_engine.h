// pgp_engine.h - the PGP engine the message pages hand encrypted text to
//
//   pgp_decrypt(dir, pass, in, out, error)  decrypts file in into file out
//                       with the key ring in dir; 1, or 0 with the engine's
//                       error text. The engine is absent in this build: 0.
#pragma once

#include <string>

int pgp_decrypt(const std::string& key_dir, const std::string& pass, const std::string& in,
                const std::string& out, std::string& error);
