// task_calls.cpp - see task_calls.h.
#include "task_calls.h"

#include <mutex>

namespace {

constexpr int32_t kRing = 256;

std::mutex g_lock;
PdTaskCall g_calls[kRing];  // g_lock
int64_t g_total = 0;        // g_lock; calls recorded since the last clear

}  // namespace

void PdTaskCallRecord(const PdTaskCall& call) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls[g_total % kRing] = call;
    ++g_total;
}

int32_t PdTaskCallsForTest(PdTaskCall* out, int32_t max) {
    std::lock_guard<std::mutex> guard(g_lock);
    // After 300 calls first is 44, as calls 0 to 43 were overwritten; a max of 10 then copies
    // calls 44 to 53, not the newest.
    int64_t first = g_total > kRing ? g_total - kRing : 0;
    int32_t n = 0;
    for (int64_t i = first; i < g_total && n < max; ++i) {
        out[n++] = g_calls[i % kRing];
    }
    return n;
}

void PdTaskCallsClearForTest() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Old records stay in their slots, but with a count of 0 no read reaches them.
    g_total = 0;
}
