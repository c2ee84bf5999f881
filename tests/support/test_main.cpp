// test_main.cpp - the main of every test program: the layers register as in
// the programs (their hooks filled, their handlers known), then the tests run
#include <gtest/gtest.h>

#include "framework/dispatch.h"
#include "mailstore/mailstore.h"
#include "mailui/mailui.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    framework_register();
    mailstore_register();
    mailui_register();
    return RUN_ALL_TESTS();
}
