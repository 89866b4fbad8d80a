// Per-thread record of plcore (private to the library): the thread's parker,
// its exit hooks and the pl::Mutex objects it holds. One thread_local object
// holds all three so that their order at thread end is fixed: hooks first
// (they may still wait), then abandonment of held mutexes, then the parker.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pl/clock.h"

namespace pl::detail {

struct MutexCore;

struct ThreadState {
    ThreadState() = default;
    ~ThreadState() { RunThreadExit(); }
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

    // Runs the exit hooks (last registered first) and abandons every mutex
    // the thread still holds. Idempotent; pl threads call it before they
    // signal their end, other threads through the destructor.
    void RunThreadExit();

    Parker parker;
    std::vector<std::function<void()>> exitHooks;
    std::vector<std::shared_ptr<MutexCore>> heldMutexes;  // only this thread touches it
};

ThreadState& CurrentThreadState();

// Defined with the mutex (sync.cpp): hands each still-held mutex over as abandoned.
void AbandonHeldMutexes(std::vector<std::shared_ptr<MutexCore>>& held);

}  // namespace pl::detail
