// pl/clock.h: the one replaceable clock of the station, and the per-thread
// parker through which every blocking wait of pl passes.
//
// Who calls it: GetTickCount, Sleep, the waits of pl/sync.h and the window
// queues read time and block through GetClock(). Tests install a ManualClock
// with SetClock(&clock) before they start the threads under test and remove
// it (SetClock(nullptr)) after those threads are done; countdowns, search
// intervals and day changes then run instantly and in a fixed order.
//
// Invariants:
//  (1) NowMs() never decreases on the real clock (CLOCK_MONOTONIC, ms).
//  (2) A thread blocks in pl only inside Clock::Park of the clock current at
//      that moment; Parker::Unpark() of that thread ends the park early, and a
//      wake-up given before the park starts is not lost (a "permit").
//  (3) ManualClock: time moves only through Advance, SetNowMs and the waits
//      of its driving thread. Advance(ms) steps through the registered
//      deadlines in order (ties in the order the threads parked), sets the
//      time to each deadline in turn and wakes that thread, then waits (in
//      real time, at most the settle time-out) until the woken thread has
//      parked again or ended before it takes the next deadline. A periodic
//      loop of Sleep(1000) therefore runs exactly ten times in Advance(10000).
//  (4) The driving thread (the thread that built the clock or last called
//      Advance/SetNowMs) cannot be woken by anyone else, so a timed wait on
//      it advances the clock itself: first through every earlier deadline of
//      other threads (waking each as in (3)), then to its own deadline.
//  (5) A clock must outlive every wait that runs on it. Replacing the clock
//      wakes the threads parked on the old one; their timed waits then end as
//      timed out and infinite waits go on with the new clock.
#pragma once

// No <chrono>: in C++20 it holds the literal "\u00b5s", which the GBK
// execution character set of the station's targets cannot encode. The
// clock types come with <condition_variable> (libstdc++'s bits/chrono.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace pl {

// A deadline that never comes (an INFINITE wait).
inline constexpr std::uint64_t kNoDeadline = UINT64_MAX;

namespace detail {
struct ManualClockState;
}

// One per thread (Parker::Current()). Only pl's waits and clocks use it.
class Parker {
  public:
    Parker() = default;
    ~Parker();
    Parker(const Parker&) = delete;
    Parker& operator=(const Parker&) = delete;

    // The calling thread's parker; valid until the thread ends.
    static Parker& Current();

    // Ends the current or the next park of the owning thread.
    void Unpark();

    // For Clock implementations: block until Unpark() (consuming the permit)
    // or until the steady-clock time passes. Returns true when unparked.
    bool Wait();
    bool WaitUntil(std::chrono::steady_clock::time_point until);
    // Consumes a pending permit without blocking.
    bool TryConsume();
    // True while the owning thread is blocked in Wait or WaitUntil. A clock
    // has registered the park by then, so time moved on reaches the thread.
    bool Waiting() const { return waiting_.load(std::memory_order_acquire); }

  private:
    friend struct detail::ManualClockState;
    friend class ManualClock;
    std::mutex mu_;
    std::condition_variable cv_;
    bool permit_ = false;
    std::atomic<bool> waiting_{false};
    // Guarded by the ManualClock state's mutex.
    std::shared_ptr<detail::ManualClockState> settleFor_;
    bool registered_ = false;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic milliseconds (the source of GetTickCount).
    virtual std::uint64_t NowMs() = 0;
    // Wall-clock time (the source of GetLocalTime and the log stamps).
    virtual std::chrono::system_clock::time_point Wall() = 0;
    // Blocks the calling thread (whose parker is `self`) until it is unparked,
    // the clock reaches deadlineMs (kNoDeadline: never), or spuriously. The
    // caller re-checks its condition and the time after every return.
    virtual void Park(Parker& self, std::uint64_t deadlineMs) = 0;
    // SetClock replaced this clock: wake every thread parked on it.
    virtual void WakeAll() {}
};

// The current clock (the real one unless a test installed another).
Clock& GetClock();
// Installs a clock; nullptr restores the real clock. Not owned.
void SetClock(Clock* clock);

// Parks the calling thread on the current clock (see Clock::Park).
void ParkCurrentThread(std::uint64_t deadlineMs);

class ManualClock : public Clock {
  public:
    // 10 000 000 ms: far from 0 so "no tick yet" tests in callers stay meaningful.
    static constexpr std::uint64_t kDefaultStartMs = 10'000'000;
    // 2024-06-03 09:00:00 in Asia/Shanghai (01:00:00 UTC).
    static std::chrono::system_clock::time_point DefaultWall();

    explicit ManualClock(std::uint64_t startMs = kDefaultStartMs);
    ManualClock(std::uint64_t startMs, std::chrono::system_clock::time_point wall);
    // Uninstalls itself when it is still the current clock.
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::uint64_t NowMs() override;
    std::chrono::system_clock::time_point Wall() override;
    void Park(Parker& self, std::uint64_t deadlineMs) override;
    void WakeAll() override;

    // Moves the monotonic and the wall time forward by ms (see invariant 3).
    void Advance(std::uint64_t ms);
    // Sets the monotonic time only (the wall time stays); a later time wakes
    // the sleepers it passes, in order, as Advance does.
    void SetNowMs(std::uint64_t ms);
    // Sets the wall time only; nobody is woken.
    void SetWall(std::chrono::system_clock::time_point wall);

    // Threads currently parked with a finite deadline.
    std::size_t SleeperCount();
    // Blocks (in real time, at most `limit`) until at least n threads are
    // parked with a finite deadline; true when they are. Tests call it before
    // Advance so that a worker has computed its deadline first.
    bool WaitForSleepers(std::size_t n,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    // The longest real time Advance waits for a woken thread to park again.
    void SetSettleTimeout(std::chrono::milliseconds limit);

  private:
    std::shared_ptr<detail::ManualClockState> state_;
};

}  // namespace pl
