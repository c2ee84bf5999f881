// entry.cpp - program entry (placeholder)
#include "framework/entry.h"

#include <cstdio>
#include <cstring>

#include "mailstore/mailstore.h"
#include "mailui/mailui.h"

int fendra_main(int argc, char** argv)
{
    mailstore_register();
    mailui_register();
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "-version") == 0) {
            std::printf("Version: %s v%s \n", "Pelmora", "2.8a");
            return 0;
        }
    return 0;
}
