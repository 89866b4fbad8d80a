// pd_clock.cpp - see pd_clock.h.
#include "pd_clock.h"

#include <time.h>

#include <atomic>

namespace {

// Gives the time from a fixed value when one is set, else from the system; 0 means unset.
std::atomic<int64_t> g_fixed{0};

}  // namespace

int64_t PdWallSeconds() {
    int64_t fixed = g_fixed.load(std::memory_order_relaxed);
    if (fixed != 0) {
        return fixed;
    }
    return static_cast<int64_t>(time(nullptr));
}

void PdSetWallClockForTest(int64_t seconds) {
    g_fixed.store(seconds);
}

void PdPauseMs(int64_t ms) {
    // Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec pause = {static_cast<time_t>(ms / 1000),
                             static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}
