// stubs_session.cpp - stand-in until the session code lands
#include "mailstore/mailstore.h"

void user_unlock() {}
void pop_close() {}
