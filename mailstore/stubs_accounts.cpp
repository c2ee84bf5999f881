// stubs_accounts.cpp - weak stand-ins for what the user record calls of
// modules still to come
#include "mailstore/stubs_accounts.h"

#include <cstdlib>

#define STAND_IN __attribute__((weak))

STAND_IN std::string tcode_make(long n) { return "1" + std::to_string(n) + "1"; }
STAND_IN long tcode_check(std::string& code)
{
    if (code.size() < 3 || code.front() != '1' || code.back() != '1') return 0;
    code.pop_back();
    return std::atol(code.c_str() + 1);
}
STAND_IN int uvars_clear() { return 0; }
STAND_IN int uvars_from_form() { return 0; }
STAND_IN int uvars_from_query() { return 0; }
