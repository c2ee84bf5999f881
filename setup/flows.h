// flows.h - the wizard's flows, started by the menu
//
// Each flow takes `pkvalues` and returns 1 for success and 0 for failure;
// the install flow returns -1 to hand over to the upgrade flow, the
// upgrade flow -2 to hand over to the install flow.
//
//   pkinstall_main(pk)    install the product from the working directory
//   pkupgrade_main(pk)    upgrade an installed product
//   customise_product(pk) edit the page look and the footer text
//   remove_product(pk)    remove an installed product
//   write_product_ini(pk, product, target)  the CGI's settings file
//   tpl_write_headers()   "-header": stamp the header line of templates
//   tpl_write_checksums() "-checksum": stamp their checksum line
#pragma once

#include <string>

#include "setup/ini.h"

int pkinstall_main(ini_context* pk);
int pkupgrade_main(ini_context* pk);
int customise_product(ini_context* pk);
int remove_product(ini_context* pk);
bool remove_users(ini_context* pk, const std::string& workarea);
int write_product_ini(ini_context* pk, const char* product, const char* target);
std::string product_ini_text(ini_context* pk, const char* product, const std::string& tmpl);
int tpl_write_headers();
int tpl_write_checksums();
