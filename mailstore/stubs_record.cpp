// stubs_record.cpp - stand-in until the user record lands
#include "mailstore/mailstore.h"

int user_write() { return 1; }
