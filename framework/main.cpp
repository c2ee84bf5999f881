// main.cpp - the fendra CGI program: the layers register, lowest first, then
// the entry runs the request
#include "framework/entry.h"
#include "mailstore/mailstore.h"
#include "mailui/mailui.h"

int main(int argc, char** argv)
{
    framework_register();
    mailstore_register();
    mailui_register();
    return fendra_main(argc, argv);
}
