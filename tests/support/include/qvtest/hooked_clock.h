// qvtest/hooked_clock.h: a pl::ManualClock that runs a hook once, at its
// next wall-clock reading, and notes when one watched thread has finished
// or waits in pl (parks, as on a lock). A test puts a moment between a
// thread's reading of the date and what it does with it: the hook moves the
// date on and starts a second thread, and waits until that one is done or
// blocked.
#pragma once

// std::chrono comes with pl/clock.h's thread headers: <chrono> itself does
// not build in the tests compiled to GBK.
#include <pl/clock.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace qvtest {

class HookedClock : public pl::ManualClock {
  public:
    explicit HookedClock(std::chrono::system_clock::time_point wall = DefaultWall())
        : ManualClock(kDefaultStartMs, wall) {}

    std::chrono::system_clock::time_point Wall() override {
        const auto now = ManualClock::Wall();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lk(mu_);
            hook = std::exchange(hook_, nullptr);
        }
        if (hook) {
            hook();
        }
        return now;
    }
    void Park(pl::Parker& self, std::uint64_t deadlineMs) override {
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (std::this_thread::get_id() == watched_) {
                parked_ = true;
            }
        }
        cv_.notify_all();
        ManualClock::Park(self, deadlineMs);
    }

    void OnNextWall(std::function<void()> hook) {
        std::lock_guard<std::mutex> lk(mu_);
        hook_ = std::move(hook);
    }
    // Called by the thread to watch, first thing.
    void WatchThisThread() {
        std::lock_guard<std::mutex> lk(mu_);
        watched_ = std::this_thread::get_id();
    }
    // Called by the watched thread when it has done its work.
    void WatchedDone() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
    }
    // Real time, until the watched thread has finished or waits in pl.
    void WaitForWatchedToFinishOrPark() {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return done_ || parked_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::function<void()> hook_;
    std::thread::id watched_;
    bool parked_ = false;
    bool done_ = false;
};

}  // namespace qvtest
