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
//   dispatch_commands()          every command of the tables: how it is
//                                asked for, its handler and its kind
// Both return the end of the request the matched row names.
//
// Every row declares its command showing (the cookie alone may ask for
// it), changing (it runs only through the change gate, change_gate.h) or
// opening (it runs without a session: a login, the manager's pages).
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

// What a command does to what the user keeps.
enum cmd_kind {
    CMD_SHOWS,    // shows a page; writes nothing but the session's own times
    CMD_CHANGES,  // changes mail, settings, books, keys ...: through the gate
    CMD_OPENS,    // runs without a session, with credentials of its own
};

// How a command of the tables is asked for.
enum command_way {
    WAY_GET_WORD,       // `cmd` in the URL (a GET, or a POST with `cmd` in its URL)
    WAY_POST_WORD,      // `cmd` in the form
    WAY_POST_PRESSED,   // a field or submit button of that name in the form
    WAY_POST_PREFIX,    // a form name that begins with the name
    WAY_POST_NUMBERED,  // a numbered button: the name followed by a number
};

struct dispatch_command {
    command_way way;
    std::string name;
    std::string handler;
    cmd_kind kind;
};
std::vector<dispatch_command> dispatch_commands();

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
