// The identity burn after aging on real sessions of the station harness:
// the device manager's aging-burn lock shared by the four windows, the SN
// dialog through the operator prompts, the link flag of the connection
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "qvtest/station.h"
#include "session/agingburnsession.h"
#include "session/productionprovider.h"
#include "session/prompts.h"
#include "session/uploadsession.h"

namespace {

class StationBurn : public qvtest::StationTest {
  protected:
    void TearDown() override {
        SetOperatorPrompts({});
        SetProductionProvider(nullptr);
        StationTest::TearDown();
    }
    // A session after aging on a WKB line, its camera linked or not.
    CDevTestSession& Ready(int window, bool linked) {
        CDevTestSession& s = Session(window);
        s.bWKB = 1;
        s.m_run.bOldDevice = 1;
        s.m_bTestRunning = linked ? 1 : 0;
        return s;
    }
    // Runs the flow of each window on a thread of its own, together.
    std::vector<int> RunFlows(const std::vector<int>& windows) {
        std::vector<int> results(windows.size(), -7);
        std::atomic<size_t> done{0};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < windows.size(); ++i) {
            threads.emplace_back([&, i] {
                results[i] = Session(windows[i]).BurnAndVerifyAfterAging();
                ++done;
            });
        }
        EXPECT_TRUE(RunUntil([&] { return done.load() == windows.size(); }, 60000));
        for (std::thread& t : threads) {
            t.join();
        }
        return results;
    }
    bool HasText(int window, const std::string& text) {
        const std::vector<std::string> texts = Cell(window).Texts(0);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(StationBurn, LinkLostWhileWaitingLeavesTheLockFree) {
    std::atomic<int> asked{0};
    OperatorPrompts prompts;
    prompts.serialEntry = [&](CDevTestSession&) {
        ++asked;
        return std::string();
    };
    SetOperatorPrompts(prompts);
    SetProductionProvider(&DefaultProductionProvider());
    Ready(0, false);
    Ready(1, true);
    EXPECT_EQ(RunFlows({0}), std::vector<int>{0});
    EXPECT_TRUE(HasText(0, "网络断开，检测退出"));
    EXPECT_EQ(SessionAgingBurnState(Session(0)).failed, 1);
    EXPECT_EQ(asked.load(), 0);
    // The next window gets the lock at once and asks for its SN.
    EXPECT_EQ(RunFlows({1}), std::vector<int>{0});
    EXPECT_EQ(asked.load(), 1);
    EXPECT_TRUE(HasText(1, "没有输入SN!!!"));
    EXPECT_EQ(Session(1).m_nServerCheckCode.load(), 20);
    const std::vector<std::string> notices = Cell(1).Results(2);
    EXPECT_NE(std::find(notices.begin(), notices.end(), "请扫码输入SN"), notices.end());
}

// What the burn found about the camera reaches the finished result that an
// older device uploads afterwards.
TEST_F(StationBurn, BurnMarksReachTheResultUpload) {
    OperatorPrompts prompts;
    prompts.tipsBox = [](CDevTestSession&, const TipsBoxArgs&) { return pl::IDCANCEL; };
    SetOperatorPrompts(prompts);
    SetProductionProvider(&DefaultProductionProvider());
    CDevTestSession& s = Ready(0, true);
    s.m_sDevSerial = "VRN0000000001";  // already burned: the operator stops
    EXPECT_EQ(RunFlows({0}), std::vector<int>{0});
    UploadFields upload;
    FillUploadFields(s, upload);
    EXPECT_EQ(upload.deviceBurned, 1);
    EXPECT_EQ(upload.snWritten, 0);
    EXPECT_EQ(upload.snUsed, 0);
}

TEST_F(StationBurn, FourWindowsAskForTheirSerialsOneAfterAnother) {
    std::atomic<int> open{0}, most{0}, asked{0};
    OperatorPrompts prompts;
    prompts.serialEntry = [&](CDevTestSession&) {
        const int now = ++open;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --open;
        ++asked;
        return std::string("12");  // too short: each stops after its scan
    };
    SetOperatorPrompts(prompts);
    SetProductionProvider(&DefaultProductionProvider());
    for (int w = 0; w < 4; ++w) {
        Ready(w, true);
    }
    EXPECT_EQ(RunFlows({0, 1, 2, 3}), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(asked.load(), 4);
    EXPECT_EQ(most.load(), 1);
    for (int w = 0; w < 4; ++w) {
        EXPECT_TRUE(HasText(w, "SN输入长度不足")) << w;
    }
}

}  // namespace
