// main.cpp - the fendra CGI program: the layers register, lowest first, then
// the entry runs the request
#include <unistd.h>

#include <cstdio>

#include "framework/entry.h"
#include "mailstore/mailstore.h"
#include "mailui/mailui.h"

int main(int argc, char** argv)
{
    framework_register();
    mailstore_register();
    mailui_register();
    int status = fendra_main(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    return status;  // the leak check runs at exit
#else
    // Every file and lock is settled by now: the destructors of the loaded
    // index, the templates and the tables only give memory back to a process
    // that is ending, a tenth of a large folder's login.
    std::fflush(nullptr);
    _exit(status);
#endif
}
