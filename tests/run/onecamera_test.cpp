// One whole camera through the real session: connection, device
// information from the simulator, the prologue, the steps in table order,
// the dispatch and the finish, with its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pl/time.h"
#include "qvtest/gbk.h"
#include "qvtest/station.h"

namespace {

using qvtest::StationTest;

class OneCamera : public StationTest {
  protected:
    // Stand-ins for the three enabled items: each records its call and
    // passes, unless told to fail.
    void InstallStandIns(CDevTestSession& s) {
        s.SetStepBody(1, [this](CDevTestSession& session) {
            calls_.push_back(1);
            session.m_nDevIDResult = failDevId_ ? 1 : 0;
            if (failDevId_) {
                session.m_nLastResult = 1;
            }
            return StepEnd::Done;
        });
        s.SetStepBody(17, [this](CDevTestSession& session) {
            calls_.push_back(17);
            // Waits for the operator's verdict, or the loss of the camera.
            while (waitLed_ && session.m_bLedDone.load() == 0) {
                if (session.m_bTestRunning.load() == 0) {
                    return StepEnd::LinkLost;
                }
                pl::Sleep(20);
            }
            session.m_nLedResult = 0;
            return StepEnd::Done;
        });
        s.SetStepBody(41, [this](CDevTestSession& session) {
            calls_.push_back(41);
            session.m_nSDCardResult = 0;
            return StepEnd::Done;
        });
    }
    int Count(const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }

    std::vector<int> calls_;  // written by the test thread of window 0 only
    bool failDevId_ = false;
    bool waitLed_ = false;
};

// Guards the road of one camera from connection to records.
TEST_F(OneCamera, PassesEndToEnd) {
    CDevTestSession& s = Session(0);
    InstallStandIns(s);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(calls_, (std::vector<int>{1, 17, 41}));

    const std::vector<std::string> info = Cell(0).Results(5);
    EXPECT_EQ(info, (std::vector<std::string>{"窗口号:1", "ID: VRN10000000001", "版本:V3.2.1.1",
                                              "型号:QV-SIM1"}));
    EXPECT_EQ(Count(Cell(0).Results(1), "==========第[ 1 ]次测试=========="), 1);
    // The passed finish shows its result when the record is stored and again at its end.
    EXPECT_EQ(Cell(0).Results(3), std::vector<std::string>(2, "检测合格 ID:VRN10000000001"));
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 1);

    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT DevID, DevModel, TestResult FROM Record;"),
              "VRN10000000001|QV-SIM1|success\n");
    EXPECT_EQ(Decrypt(LastSnLogLine()), "ZEVRN10000000001");

    int deviceInfo = 0;
    for (const camsim::Request& r : Camera(0).Log().Snapshot()) {
        deviceInfo += r.method == "GET" && r.target == "/NetSDK/System/deviceInfo";
    }
    EXPECT_EQ(deviceInfo, 1);
    EXPECT_EQ(GuardRefusalsSinceSetUp(), 0);
}

}  // namespace
