// config_page.h - the user's settings page and its save
//
//   cmd_config()       the page "config" (or `page`) filled from the record
//   cmd_saveconfig()   the posted form into the record, the remembered-login
//                      cookies, user.dat written, then frame, page or list
//   config_register()  the two handlers
#pragma once

int cmd_config(int);
int cmd_saveconfig(int);
void config_register();
