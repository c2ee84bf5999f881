// mailstore.h - accounts, sessions and the mail cache
//
// What the request frame calls of this subsystem:
//   mailstore_register()  registers this subsystem's command handlers
//   user_write()          writes user.dat back when changed and locked
//   user_unlock()         releases the user lock
//   pop_close()           QUIT on an open POP3 connection
#pragma once

void mailstore_register();
int user_write();
void user_unlock();
void pop_close();
