// A camera lost between two steps: the next step that looks at the camera
// leaves by its own exit, so the failed list names the loss and an open
// battery dialog is ended.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "runfixture.h"
#include "session/prompts.h"

namespace {

class LinkLoss : public runtest::RunTest {};

// Lost right after the LED answer: the audio step still takes and gives back
// the shared audio token, and its wait puts the loss on the failed list.
TEST_F(LinkLoss, RunAudioStepListsTheLoss) {
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    s.SetStepBody(17, [this](CDevTestSession& session) {
        Record(17);
        session.m_nLedResult = 0;
        session.m_bTestRunning = 0;  // the window lost the camera meanwhile
        return StepEnd::Done;
    });
    Connect(0);
    ASSERT_TRUE(RunUntilIdle(0));
    const std::vector<std::string> status = Cell(0).Results(1);
    EXPECT_TRUE(Has(status, "获得音频测试令牌……"));
    EXPECT_TRUE(Has(status, "释放音频测试令牌……"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Calls(), (std::vector<int>{1, 17})) << "no step after the loss";
}

// Lost before the retest's battery-chip result: the battery dialog that may
// still be open is ended and the chip is left undecided, not passed.
TEST_F(LinkLoss, RetestBatteryStepEndsItsDialog) {
    std::mutex mutex;
    std::vector<int> aborted;
    OperatorPrompts prompts;
    prompts.abortBattery = [&](int window) {
        std::lock_guard<std::mutex> lock(mutex);
        aborted.push_back(window);
    };
    SetOperatorPrompts(prompts);
    CDevTestSession& s = Session(0);
    s.bLed = 0;
    s.bAudio = 0;
    s.bBatteryChip = 1;
    s.m_nBatteryChipResult = 0;
    s.m_nLastResult = 0;
    s.m_sDevSerial = "VRN10000000001";
    s.m_bTestRunning = 0;
    s.StartRetestThread();
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(aborted, std::vector<int>{0});
    }
    EXPECT_EQ(s.m_nBatteryChipResult.load(), -1);
    EXPECT_TRUE(Has(Cell(0).Texts(0), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

}  // namespace
