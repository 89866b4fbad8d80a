// discover.cpp - the discovery thread's stand-in: an idle loop with the
// responder's stop rule (discover running cleared, then joined).
#include "discover.h"

#include "pd_log.h"
#include "udxa_internal.h"

namespace {

constexpr int64_t kWaitMs = 1000;

}  // namespace

// Waits in one-second steps until the session clears discover_running; the
// stop wakes the wait. Touches the session's flag and wait only.
void* DiscoverWorker(void* arg) {
    auto* udxa = static_cast<CUdxa*>(arg);
    PD_LOGT("Enter Discover Worker!!");
    while (udxa->WaitWhile(udxa->discover_running, kWaitMs)) {
    }
    PD_LOGT("Exit Discover Worker!!");
    return nullptr;
}
