// wizard_drive.h - the setup wizard's customise flow run in the test's
// process with typed answers (header only: only the wizard's tests link
// the wizard)
//
//   wizard_fresh_answers()           the wizard and its log reset, the log
//                                    opened and an empty answer store with
//                                    its tables: the start of every case
//   customise_typed(typed, console)  a fresh answer store for the product
//                                    fendra, the flow run on the answers;
//                                    its result, and what it printed. The
//                                    caller ends with wizard_reset().
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "setup/flows.h"
#include "setup/wizard.h"
#include "setup/wlog.h"

inline ini_context* wizard_fresh_answers()
{
    wizard_reset();
    wlog_reset();
    inilog(".", "pksetup");
    ini_context* pk = &wiz.pkvalues;
    ini_init(pk, wlog_error, wlog_debug);
    ini_attach_tables(pk, pkvalues_table, pkvalues_replace);
    return pk;
}

inline int customise_typed(const std::string& typed, std::string& console)
{
    ini_context* pk = wizard_fresh_answers();
    for (auto [n, v] : {std::pair{"prod_name", "fendra"}, {"cgi_name", "fendra"}}) ini_add(pk, n, v);
    std::string text = typed;
    FILE* in = fmemopen(text.data(), text.size(), "r");
    wiz.in = in;
    ::testing::internal::CaptureStdout();
    int r = customise_product(pk);
    console = ::testing::internal::GetCapturedStdout();
    fclose(in);
    return r;
}
