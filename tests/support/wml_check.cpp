// wml_check.cpp - well-formed WML decks, checked by xmllint
#include "tests/support/wml_check.h"

#include <cstdlib>

// wml_well_formed - the deck parses as XML
bool wml_well_formed(const cgi_area& area, const std::string& deck)
{
    std::string path = area.path("deck.xml");
    write_file(path, deck);
    return std::system(("xmllint --noout --nonet " + path + " 2>/dev/null").c_str()) == 0;
}
