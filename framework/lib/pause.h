// pause.h - the one way code waits between attempts
//
// Retry intervals and settle pauses go through lib_pause_ms, so that a test
// can shorten all of them at once (pause_scale_set(0) makes them none) while
// the code under test keeps its order of steps.
//   lib_pause_ms(ms)          waits ms milliseconds times the scale
//   lib_pause_us(us)          the same in microseconds
//   pause_scale_set(percent)  100 is real time (the default), 0 no waiting
//   pause_asked_ms()          the waits asked for so far (unscaled), so a
//                             test sees a pause that buys nothing
//   pause_reset()             back to real time, nothing asked
#pragma once

void lib_pause_ms(int ms);
void lib_pause_us(long us);
void pause_scale_set(int percent);
long long pause_asked_ms();
void pause_reset();
