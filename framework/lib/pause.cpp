// pause.cpp - waits scaled for tests (see pause.h)
#include "framework/lib/pause.h"

#include <cerrno>
#include <ctime>

namespace {
struct pause_state {
    int percent = 100;
    long long asked_us = 0;  // every wait asked for, before scaling
};
pause_state pause_st;
}  // namespace

// lib_pause_us - a wait between attempts, whole even if a signal comes
void lib_pause_us(long us)
{
    pause_st.asked_us += us > 0 ? us : 0;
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

// pause_asked_ms - the waits asked for since the last reset, unscaled
long long pause_asked_ms() { return pause_st.asked_us / 1000; }

// pause_reset - real-time waits again
void pause_reset() { pause_st = pause_state{}; }
