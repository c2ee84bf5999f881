// signals.cpp - the end of a run by a signal
//
// A signal may arrive anywhere, also inside malloc or stdio, so the handler
// does only what is safe there: it removes the lock files whose paths were
// recorded in advance (signal_lock_add) and ends with status 0.
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "framework/entry.h"
#include "framework/lib/lock.h"

namespace {
// Longest lock file path kept; a path is at most 511 characters.
constexpr size_t LOCK_FILE_PATH_MAX = 512;

struct lock_slot {
    char path[LOCK_FILE_PATH_MAX];
    volatile sig_atomic_t used;
};
lock_slot lock_slots[SIGNAL_LOCKS_MAX];
}

// signal_locks_unlink - removes the held lock files (safe in a handler)
void signal_locks_unlink()
{
    for (lock_slot& s : lock_slots)
        if (s.used) unlink(s.path);
}

// signal_exit - removes the held lock files and ends the run
void signal_exit(int)
{
    signal_locks_unlink();
    _exit(0);
}

// signal_lock_add - records a lock file once this process holds it (never
// before: the handler must not remove a lock that another process holds)
void signal_lock_add(const std::string& path)
{
    if (path.size() >= LOCK_FILE_PATH_MAX) return;
    for (lock_slot& s : lock_slots)
        if (!s.used) {
            std::memcpy(s.path, path.c_str(), path.size() + 1);
            s.used = 1;
            return;
        }
}

// signal_lock_remove - forgets a lock file once it is released
void signal_lock_remove(const std::string& path)
{
    for (lock_slot& s : lock_slots)
        if (s.used && path == s.path) s.used = 0;
}

// signals_set - SIGPIPE ignored; the ending signals go to signal_exit,
// which removes the lock files the LOCK library reports as ours
void signals_set()
{
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = signal_exit;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGTRAP, SIGBUS, SIGQUIT, SIGHUP}) sigaction(sig, &sa, nullptr);
    // every lock this process takes is recorded before a signal can need it
    lock_files_hook(signal_lock_add, signal_lock_remove);
}

// signal_locks_reset - no lock file recorded (tests)
void signal_locks_reset()
{
    for (lock_slot& s : lock_slots) s.used = 0;
}
