// panic.h - the end of a run in a state that cannot happen
//
// A programmer's error (a handler registered under a name no dispatch table
// holds, an end or a settings position out of range) is not a user's error:
// fendra_panic logs "PANIC: " and the text, answers a plain error page that
// shows nothing of it, removes the lock files this process holds, and exits
// with PANIC_EXIT_STATUS, so that tests and the web server's log see it.
#pragma once

// The exit status of a panic (EX_SOFTWARE).
constexpr int PANIC_EXIT_STATUS = 70;

[[noreturn]] void fendra_panic(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// panic_on_memory_exhaustion - from now on an allocation that cannot be
// served ends the run through the panic path (its page, the locks removed)
// instead of aborting with the locks left behind.
void panic_on_memory_exhaustion();
