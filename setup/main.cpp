// main.cpp - pksetup, the console wizard of the web mail CGI
#include "setup/wizard.h"

int main(int argc, char** argv)
{
    return pksetup_main(argc, argv);
}
