// pass_worker.h - the worker thread of a periodic task (the hole and relay
// tasks): a pass at once, then one per period until stopped. The stop wakes
// the sleep, so it never waits out a period.
//
// Start and Stop are called by the task's owner (its Init, Deinit and
// Free), never by the pass; the pass runs on the worker thread. The thread
// has a stack of 1 MiB. A worker whose join failed is still running: its
// task must then stay alive.
#ifndef PEERDOCK_PASS_WORKER_H
#define PEERDOCK_PASS_WORKER_H

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pd_log.h"

class PdPassWorker {
  public:
    using Pass = void (*)(void* ctx);
    using Period = int64_t (*)();  // ms, read before every sleep

    // Starts the thread ("Enter <name> worker" in the trace): 0, or the
    // error number of the thread's creation (nothing started).
    int Start(const char* name, Pass pass, Period period, void* ctx) {
        name_ = name;
        pass_ = pass;
        period_ = period;
        ctx_ = ctx;
        running_.store(true);
        pthread_attr_t attr;
        int rc = pthread_attr_init(&attr);
        if (rc != 0) {
            return rc;
        }
        pthread_attr_setstacksize(&attr, kStack);
        rc = pthread_create(&thread_, &attr, &PdPassWorker::Main, this);
        pthread_attr_destroy(&attr);
        started_ = rc == 0;
        return rc;
    }

    // Clears running, wakes the sleep and joins: 0 when stopped (or never
    // started), else the join's error.
    int Stop() {
        if (!started_) {
            return 0;
        }
        {
            std::lock_guard<std::mutex> guard(wake_lock_);
            running_.store(false);
        }
        wake_.notify_all();
        int rc = pthread_join(thread_, nullptr);
        if (rc == 0) {
            started_ = false;
        }
        return rc;
    }

  private:
    static constexpr size_t kStack = 1024 * 1024;

    static void* Main(void* arg) {
        auto* self = static_cast<PdPassWorker*>(arg);
        PD_LOGT("Enter %s worker", self->name_);
        while (self->running_.load()) {
            self->pass_(self->ctx_);
            if (!self->Sleep()) {
                break;
            }
        }
        PD_LOGT("Exit %s worker", self->name_);
        return nullptr;
    }

    // Sleeps one period, or less when the stop wakes it: true while running.
    bool Sleep() {
        std::unique_lock<std::mutex> guard(wake_lock_);
        wake_.wait_for(guard, std::chrono::milliseconds(period_()),
                       [this] { return !running_.load(); });
        return running_.load();
    }

    const char* name_ = "";
    Pass pass_ = nullptr;
    Period period_ = nullptr;
    void* ctx_ = nullptr;
    pthread_t thread_{};
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::mutex wake_lock_;  // pairs with wake_
    std::condition_variable wake_;
};

#endif  // PEERDOCK_PASS_WORKER_H
