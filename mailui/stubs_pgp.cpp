// stubs_pgp.cpp - the PGP engine as delivered: absent; start and end do
// nothing and every other operation fails
#include "mailui/mailui.h"

void pgp_init(const std::string&) {}
void pgp_end() {}
int pgp_decrypt(const std::string&, const std::string&, const std::string&, const std::string&, std::string&)
{
    return 0;
}
