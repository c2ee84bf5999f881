// dispatch.h - the GET and POST command chains
//
// The chains are tables of command words, buttons and fields mapped to
// handler names. Features register their handlers by name at start-up
// (mailstore_register, mailui_register); a word whose handler is not
// registered behaves as an unrecognised word does.
//   handler_register(name, fn)   make a handler available to the chains
//   handler_find(name)           the handler, or nullptr
#pragma once

#include <string_view>

// A handler gets the small variant flag its table row gives, and reports
// failure through the error text; the result is 1 or 0.
using cmd_handler = int (*)(int variant);

void handler_register(std::string_view name, cmd_handler fn);
cmd_handler handler_find(std::string_view name);
