// loaded_budgets.h - camera request budgets for a loaded CI machine.
//
// The session fixture's 300 ms budgets are met easily on an idle machine,
// but a 2-core runner under the sanitizers sometimes takes longer for one
// loopback round trip, and the module reads then fail with a time-out the
// test never meant. No test here waits for a budget to run out (a refused
// or failing request is answered at once), so long budgets cost nothing.
// SessionTest's TearDown puts the default tuning back.
#pragma once

#include "common/camerarequest.h"

namespace customtest {

inline void UseLoadedMachineBudgets() {
    qvcommon::CameraHttpTuning tuning = qvcommon::GetCameraHttpTuning();
    tuning.budgets.connectMs = 5000;
    tuning.budgets.sendMs = 5000;
    tuning.budgets.receiveMs = 5000;
    qvcommon::SetCameraHttpTuning(tuning);
}

}  // namespace customtest
