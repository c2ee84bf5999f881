// stubs_pgp.cpp - stand-in until the PGP layer lands: start and end do nothing
#include "mailui/mailui.h"

void pgp_init(const std::string&) {}
void pgp_end() {}
