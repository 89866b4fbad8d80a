// pd_clock.h - the wall clock of the library's media: seconds since 1970,
// which tests may fix so that heads built from it compare byte for byte;
// and the short pause of the library's polling loops. Any thread.
#ifndef PEERDOCK_PD_CLOCK_H
#define PEERDOCK_PD_CLOCK_H

#include <cstdint>

// Seconds since 1970: the system's, or the test's fixed value.
int64_t PdWallSeconds();

// Test hook: a fixed value (0 = the system's clock again).
void PdSetWallClockForTest(int64_t seconds);

// Sleeps the calling thread for ms milliseconds.
void PdPauseMs(int64_t ms);

#endif  // PEERDOCK_PD_CLOCK_H
