// dispatch.h - the GET and POST command chains
//
// The chains are tables of command words, buttons and fields mapped to
// handler names, walked in a fixed order; the first test that matches runs
// its handler. Features register their handlers by name at start-up
// (framework_register, mailstore_register, mailui_register); a word whose
// handler is not registered behaves as an unrecognised word does. The
// session check is the handler "user_check" too: unregistered, it fails.
//   handler_register(name, fn)   make a handler available to the chains
//   handlers_register(table)     the same for a module's table of them
//   handler_find(name)           the handler, or nullptr
//   dispatch_get(entry)          the GET chain from its start, from the
//                                re-dispatch step or from the chaining step
//   dispatch_post()              the POST chain
// Both return the end of the request the matched row names.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// A handler gets the small variant flag its table row gives, and reports
// failure through the error text; the result is 1 or 0.
using cmd_handler = int (*)(int variant);

// A name that no table holds (nor the chains call by name) is a
// programmer's error: the run panics.
void handler_register(std::string_view name, cmd_handler fn);

// One row of a module's table of handlers.
struct handler_entry {
    const char* name;
    cmd_handler fn;
};
void handlers_register(std::span<const handler_entry> table);
cmd_handler handler_find(std::string_view name);
// Every handler name the tables hold and the chains call by name, once each.
std::vector<std::string> dispatch_handler_names();
// The names registered so far (with a handler), in their order.
std::vector<std::string> handlers_registered();
// Whether the chains supply a handler of that name themselves.
bool handler_builtin(std::string_view name);
// Forgets every registered handler; for tests.
void handlers_reset();
// Registers the request frame's own handlers (diagnostic and template pages).
void framework_register();

// How a request ends after its handler.
enum dispatch_end {
    END_TAIL,        // the ordinary tail
    END_LOGIN_TAIL,  // the tail after a POST login (then the purge)
    END_ERROR,       // the error end, exit status 1
    END_EXIT,        // release the lock and exit 0 at once
};

// Where the GET chain is entered.
enum get_entry {
    GET_START,       // from start-up
    GET_REDISPATCH,  // the command word is read from the query again
    GET_CHAINED,     // the command word is already set (`process`)
};

dispatch_end dispatch_get(get_entry from);
// A request value as the command word: at most 511 characters, and ended by
// a NUL byte as every word of the chains is ("%00list" is the empty word).
std::string command_word(std::string_view value);
dispatch_end dispatch_post();
// The POST chain after its first step, the parse of the body.
dispatch_end dispatch_post_parsed();
