// qvtest/manual_clock.h: installs a pl::ManualClock for the life of the
// object (a test or a fixture member), so countdowns and intervals run at
// once. Build it on the test's main thread before starting workers, and let
// the workers end before it goes away.
#pragma once

#include <pl/clock.h>

namespace qvtest {

class ScopedManualClock {
  public:
    explicit ScopedManualClock(std::uint64_t startMs = pl::ManualClock::kDefaultStartMs)
        : clock_(startMs) {
        pl::SetClock(&clock_);
    }
    ~ScopedManualClock() { pl::SetClock(nullptr); }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

    pl::ManualClock& clock() { return clock_; }
    pl::ManualClock* operator->() { return &clock_; }

  private:
    pl::ManualClock clock_;
};

}  // namespace qvtest
