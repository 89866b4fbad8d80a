// session_worker.cpp - see session_worker.h.
#include "session_worker.h"

namespace {

std::atomic<int (*)(const char*)> g_hook{nullptr};

}  // namespace

void PdSetSessionWorkerHookForTest(int (*hook)(const char* what)) {
    g_hook.store(hook);
}

int PdSessionWorkerHookResult(const char* what) {
    int (*hook)(const char*) = g_hook.load();
    return hook != nullptr ? hook(what) : 0;
}

SessionWorker::Result SessionWorker::Request(void* (*body)(void*), void* arg, const char* what,
                                             int* error) {
    *error = 0;
    int state = state_.load();
    for (;;) {
        int next = state == kIdle ? kRunning : kRequested;
        if (state_.compare_exchange_weak(state, next)) {
            break;
        }
    }
    if (state != kIdle) {
        return kAtWork;
    }
    // The previous worker has released the mark: it is on its way out.
    if (joinable_) {
        pthread_join(thread_, nullptr);
        joinable_ = false;
    }
    if (int refused = PdSessionWorkerHookResult(what); refused != 0) {
        state_.store(kIdle);
        *error = refused;
        return kStartFailed;
    }
    pthread_attr_t attr;
    int result = pthread_attr_init(&attr);
    if (result != 0) {
        state_.store(kIdle);
        *error = result;
        return kAttrFailed;
    }
    pthread_attr_setstacksize(&attr, kSessionWorkerStack);
    result = pthread_create(&thread_, &attr, body, arg);
    pthread_attr_destroy(&attr);
    if (result != 0) {
        state_.store(kIdle);
        *error = result;
        return kStartFailed;
    }
    joinable_ = true;
    return kStarted;
}

bool SessionWorker::Release() {
    int expected = kRunning;
    if (state_.compare_exchange_strong(expected, kIdle)) {
        return true;
    }
    // A request came while the worker was ending: it goes round again.
    // Requests that come after this store are seen on that round too.
    state_.store(kRunning);
    return false;
}

void SessionWorker::Join() {
    if (joinable_) {
        pthread_join(thread_, nullptr);
        joinable_ = false;
    }
}
