// stubs_accounts.h - what the user record calls of modules still to come
//
// Each has a weak stand-in in stubs_accounts.cpp, so the real one takes its
// place when it lands; the stand-ins do the least that keeps a record sound.
#pragma once

#include <string>

// the user variables of the request (clear_uvars, form, query); each
// returns the number of variables it set
int uvars_clear();
int uvars_from_form();
int uvars_from_query();
