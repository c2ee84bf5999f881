// rules_page.h - the filter rules page and the save of its form
//
//   cmd_rules()        the page "rules": one row per rule and four empty
//                      rows for new ones (the rules block)
//   cmd_saverules()    the posted rows become the rule table, in row order:
//                      a row whose field is "(No Rule)" is dropped, every
//                      other row is checked (a known field and action, an
//                      existing folder for Move and Copy, an address for
//                      Forward); one refused row saves nothing and the page
//                      says which row and why. user.dat is written, then
//                      the rules page again with "Rules saved"
//   rules_page_register()   the two handlers
#pragma once

#include <string>

int cmd_rules(int);
int cmd_saverules(int);
void rules_page_register();
