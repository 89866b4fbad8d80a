// pd_alloc.cpp - the heap seam with its fault hook.
#include "pd_alloc.h"

#include <atomic>
#include <cstdlib>

namespace {

// Allocations left before the injected failure; 0 = no fault armed.
std::atomic<long> g_fail_countdown{0};

// Takes one allocation off the countdown: armed with 2, the first call moves it to 1 and passes,
// the second moves it to 0 and fails.
bool InjectedFailure() {
    long left = g_fail_countdown.load(std::memory_order_relaxed);
    while (left > 0) {
        // A failed exchange reloads left, so racing threads each take a different count.
        if (g_fail_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return left == 1;
        }
    }
    return false;
}

}  // namespace

void* PdMalloc(size_t size) {
    if (InjectedFailure()) {
        return nullptr;
    }
    // malloc(0) may return null, which callers would read as failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* PdCalloc(size_t count, size_t size) {
    if (InjectedFailure()) {
        return nullptr;
    }
    return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

void* PdRealloc(void* block, size_t size) {
    // As with a real failure, block stays valid and the caller's.
    if (InjectedFailure()) {
        return nullptr;
    }
    return std::realloc(block, size == 0 ? 1 : size);
}

void PdFree(void* block) {
    std::free(block);
}

void PdAllocFailNth(long n) {
    g_fail_countdown.store(n < 0 ? 0 : n, std::memory_order_relaxed);
}

long PdAllocFailNthLeft() {
    return g_fail_countdown.load(std::memory_order_relaxed);
}
