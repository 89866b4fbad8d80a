// The operator panel's pan/tilt fast check moves the heads of every ticked
// window's camera through the real requests.
#include <gtest/gtest.h>

#include "runfixture.h"

namespace {

class PanelPtz : public runtest::RunTest {};

TEST_F(PanelPtz, FastCheckMovesEveryTickedCamera) {
    for (int w = 0; w < 4; ++w) {
        CDevTestSession& s = Session(w);
        s.SetDeviceAddress(Camera(w).Address(), Camera(w).PortText());
        s.m_bTestRunning = w != 2 ? 1 : 0;  // window 2 has no camera under test
        Camera(w).Log().Clear();
    }
    manager_->StartPtzFastCheck();
    auto moved = [&](int w) {
        return Session(w).m_bYTWaitEnded.load() == 1 && Camera(w).Log().Count() == 17;
    };
    ASSERT_TRUE(RunUntil([&] { return moved(0) && moved(1) && moved(3); }, 60000));
    EXPECT_EQ(Camera(2).Log().Count(), 0u);
    EXPECT_EQ(Session(2).m_bYTWaitEnded.load(), 0);
    EXPECT_EQ(GuardRefusalsSinceSetUp(), 0);
    for (int w : {0, 1, 3}) {
        // Session threads and the panel's threads are done before teardown.
        Session(w).m_bTestRunning = 0;
    }
}

}  // namespace
