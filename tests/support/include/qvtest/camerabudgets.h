// qvtest/camerabudgets.h: one budget for every camera request of a test.
#pragma once

#include <cstdint>

#include "common/camerarequest.h"

namespace qvtest {

// Sets the connect, send and receive budgets of camera requests to `ms`
// (Set, in a fixture's SetUp) and puts back the tuning found before
// (Restore, in its TearDown).
class CameraBudgets {
  public:
    // For tests that never wait for a budget to run out: long enough to
    // outlast a loaded machine, where the thread under test or the simulator
    // may not be scheduled for several hundred milliseconds, and free where
    // every request is answered or refused at once.
    static constexpr std::uint32_t kLoadedMachineMs = 5000;

    void Set(std::uint32_t ms) {
        saved_ = qvcommon::GetCameraHttpTuning();
        qvcommon::CameraHttpTuning tuning = saved_;
        tuning.budgets.connectMs = tuning.budgets.sendMs = tuning.budgets.receiveMs = ms;
        qvcommon::SetCameraHttpTuning(tuning);
    }
    void Restore() { qvcommon::SetCameraHttpTuning(saved_); }

  private:
    qvcommon::CameraHttpTuning saved_;
};

}  // namespace qvtest
