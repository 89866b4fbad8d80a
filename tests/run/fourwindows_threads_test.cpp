// Four windows at once, each with its own camera: every run ends exactly
// once, the station total counts every run, one record per run.
#include <gtest/gtest.h>

#include "runfixture.h"

namespace {

class FourWindows : public runtest::RunTest {};

TEST_F(FourWindows, EveryRunEndsOnceAndIsCounted) {
    for (int w = 0; w < 4; ++w) {
        CDevTestSession& s = Session(w);
        s.SetStepBody(1, [](CDevTestSession& session) {
            session.m_nDevIDResult = session.m_nWndIndex % 2;  // odd windows fail
            if (session.m_nWndIndex % 2 == 1) {
                session.m_nLastResult = 1;
            }
            return StepEnd::Done;
        });
        PassLedAndSdCard(s);
    }
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) + Finishes(1) + Finishes(2) + Finishes(3) == 4; },
                         60000));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
        EXPECT_EQ(FinishResults(w), std::vector<bool>{w % 2 == 0}) << w;
    }
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 4);
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT count(*) FROM Record;"), "4\n");
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT count(*) FROM Record WHERE TestResult='success';"),
              "2\n");
    EXPECT_EQ(GuardRefusalsSinceSetUp(), 0);
}

}  // namespace
