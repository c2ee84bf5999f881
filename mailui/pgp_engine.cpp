// pgp_engine.cpp - the PGP engine as delivered: absent, so every operation
// fails and leaves the error text as it was
#include "mailui/pgp_engine.h"

int pgp_decrypt(const std::string&, const std::string&, const std::string&, const std::string&, std::string&)
{
    return 0;
}
