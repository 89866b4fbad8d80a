// pd_clock.cpp - see pd_clock.h.
#include "pd_clock.h"

#include <time.h>

#include <atomic>

namespace {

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
