// stubs_accounts.cpp - weak stand-ins for what the user record calls of
// modules still to come
#include "mailstore/stubs_accounts.h"

#define STAND_IN __attribute__((weak))

STAND_IN int uvars_clear() { return 0; }
STAND_IN int uvars_from_form() { return 0; }
STAND_IN int uvars_from_query() { return 0; }
