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
