// vcon_threads.cpp - see vcon_threads.h.
#include "vcon_threads.h"

#include "pd_alloc.h"

// Keeps thread handles in one growing array: Reserve makes room before a thread starts, Add stores
// it, and Reap or JoinAll joins it.
VconThreads::~VconThreads() {
    JoinAll();
    PdFree(threads_);
}

bool VconThreads::Reserve() {
    if (count_ < cap_) {
        return true;
    }
    size_t cap = cap_ == 0 ? 8 : cap_ * 2;
    // Capacity goes 8, 16, 32; threads_ and cap_ change only on success.
    auto* grown = static_cast<pthread_t*>(PdRealloc(threads_, cap * sizeof(pthread_t)));
    if (grown == nullptr) {
        return false;
    }
    threads_ = grown;
    cap_ = cap;
    return true;
}

void VconThreads::Add(pthread_t thread) {
    threads_[count_++] = thread;
}

void VconThreads::Reap() {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        // Nonzero means not joined; if the middle of three ended, kept goes 1, 1, 2.
        if (pthread_tryjoin_np(threads_[i], nullptr) != 0) {
            threads_[kept++] = threads_[i];
        }
    }
    count_ = kept;
}

void VconThreads::JoinAll() {
    for (size_t i = 0; i < count_; ++i) {
        pthread_join(threads_[i], nullptr);
    }
    count_ = 0;
}
