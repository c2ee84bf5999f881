// panic.cpp - the end of a run in a state that cannot happen (see panic.h)
#include "framework/panic.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "framework/entry.h"
#include "framework/lib/format.h"
#include "framework/output.h"
#include "framework/output_internal.h"
#include "framework/request.h"

namespace {
// The page of a panic: plain, whatever state the templates are in.
constexpr const char* PANIC_PAGE =
    "<!DOCTYPE html>\n<html><head><title>Error</title></head><body>\n"
    "<h1>Error</h1>\n<p>The request could not be completed. It has been logged.</p>\n"
    "</body></html>\n";
// Memory kept back for the panic path to write its page and log line.
constexpr size_t PANIC_RESERVE = 256 * 1024;
std::unique_ptr<char[]> panic_reserve;

// out_of_memory - the new handler: the reserve makes room for the panic
void out_of_memory()
{
    static bool once;
    if (once) {  // the panic path itself found no memory: the bare minimum
        signal_locks_unlink();
        _exit(PANIC_EXIT_STATUS);
    }
    once = true;
    panic_reserve.reset();
    fendra_panic("out of memory");
}
}  // namespace

// panic_on_memory_exhaustion - allocation failures go to the panic path
void panic_on_memory_exhaustion()
{
    if (!panic_reserve) panic_reserve.reset(new char[PANIC_RESERVE]);
    std::set_new_handler(out_of_memory);
}

// fendra_panic - log, answer a plain error page, exit non-zero
void fendra_panic(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = "PANIC: " + str_vformat(fmt, ap);
    va_end(ap);
    // The log may not be known yet (the start-up buffer) or not writable:
    // the web server's error log gets the line too.
    log_startup_end();
    emsg_log(0, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!request_state.query_mode) {
        if (!request_state.header_written) std::fputs("Content-type: text/html\n\n", stdout);
        std::fputs(PANIC_PAGE, stdout);
    }
    std::fflush(nullptr);
    signal_locks_unlink();
    _exit(PANIC_EXIT_STATUS);
}
