// pause.cpp - waits scaled for tests (see pause.h)
#include "framework/lib/pause.h"

#include <cerrno>
#include <ctime>

namespace {
struct pause_state {
    int percent = 100;
};
pause_state pause_st;
}  // namespace

// lib_pause_us - a wait between attempts, whole even if a signal comes
void lib_pause_us(long us)
{
    us = us * pause_st.percent / 100;
    if (us <= 0) return;
    timespec t{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// lib_pause_ms - the same in milliseconds
void lib_pause_ms(int ms) { lib_pause_us((long)ms * 1000); }

// pause_scale_set - how much of each wait is kept, in percent
void pause_scale_set(int percent) { pause_st.percent = percent < 0 ? 0 : percent; }

// pause_reset - real-time waits again
void pause_reset() { pause_st = pause_state{}; }
