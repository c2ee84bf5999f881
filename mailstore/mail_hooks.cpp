// mail_hooks.cpp - the record through which the fetch reaches later features
#include "mailstore/mail_hooks.h"

mail_hooks_rec mail_hooks;

// mail_hooks_reset - every hook empty
void mail_hooks_reset() { mail_hooks = mail_hooks_rec{}; }
