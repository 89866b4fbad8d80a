// modules_clock_driver.h - moves a test's manual clock while the GUI thread
// sits in a pumping wait of the main window's flow (such a wait paces itself
// in real time and reads its time-out from the clock): 20 ms of clock time
// every 2 ms of real time, until the driver goes out of scope.
#pragma once

#include <atomic>
#include <thread>

#include <unistd.h>

#include "pl/clock.h"

namespace legacytest {

class ClockDriver {
  public:
    explicit ClockDriver(pl::ManualClock& clock)
        : clock_(clock), thread_([this, &clock] {
              while (!stop_.load()) {
                  clock.Advance(20);
                  ::usleep(2000);
              }
          }) {}
    // The constructing thread drives the clock again afterwards.
    ~ClockDriver() {
        stop_ = true;
        thread_.join();
        clock_.Advance(0);
    }
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

  private:
    pl::ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace legacytest
