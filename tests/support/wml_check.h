// wml_check.h - a WML deck a phone can parse, for tests of the built program
//
//   wml_well_formed(area, deck)   true when xmllint reads the text as
//                                 well-formed XML (no network, no DTD)
#pragma once

#include <string>

#include "tests/support/cgi_run.h"

bool wml_well_formed(const cgi_area& area, const std::string& deck);
