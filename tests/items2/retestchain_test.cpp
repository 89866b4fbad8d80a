// A camera that keeps failing an item and is retested twice: the second
// retest starts from the first one's failed finish, before the first
// retest's thread has ended. Each retest still judges as a retest (its
// failure fails the camera) and the window stays busy until the last
// retest has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "pl/time.h"
#include "pl/win.h"
#include "qvtest/station.h"
#include "session/prompts.h"

namespace {

class RetestChain : public qvtest::StationTest {};

TEST_F(RetestChain, EveryRetestOfAFailingItemFailsTheCameraAndKeepsTheWindowBusy) {
    CDevTestSession& s = Session(0);
    s.SetStepBody(1, [](CDevTestSession& x) {
        x.m_nDevIDResult = 0;
        return StepEnd::Done;
    });
    s.SetStepBody(41, [](CDevTestSession& x) {
        x.m_nSDCardResult = 0;
        return StepEnd::Done;
    });
    std::atomic<int> ledRuns{0};
    std::atomic<int> judgedAsRetest{0};
    std::atomic<int> windowBusy{0};
    s.SetStepBody(17, [&](CDevTestSession& x) {
        if (ledRuns.fetch_add(1) > 0) {
            // A retest: long enough for the thread that started it to end.
            pl::Sleep(2000);
            judgedAsRetest += x.m_bRetesting.load() != 0 ? 1 : 0;
            windowBusy += x.m_bHaveTestFuncRun.load() != 0 ? 1 : 0;
        }
        x.ReportItem("LED灯检测失败!", false, x.m_nLedResult);
        return StepEnd::Done;
    });
    std::atomic<int> prompts{0};
    OperatorPrompts p;
    p.retest = [&](CDevTestSession&, const std::string&, bool) {
        return prompts.fetch_add(1) < 2 ? pl::IDOK : pl::IDCANCEL;
    };
    SetOperatorPrompts(p);

    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 3; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(ledRuns.load(), 3);
    EXPECT_EQ(judgedAsRetest.load(), 2);
    EXPECT_EQ(windowBusy.load(), 2);
    EXPECT_EQ(s.m_bRetesting.load(), 0);
    EXPECT_EQ(s.m_bHaveTestFuncRun.load(), 0);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 3);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 0);
}

}  // namespace
