// Windows that finish at the same time: the station totals count every
// camera once, and the label lock lets one window print and confirm a label
// at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "finishfixture.h"

namespace {

using finishtest::FinishTest;

class FinishThreads : public FinishTest {};

// Guards the counters against lost updates: four sessions finish 50
// cameras each at once, and the INI keys hold the true station totals.
TEST_F(FinishThreads, CountersAreStationTotals) {
    constexpr int kCameras = 50;
    std::atomic<int> done{0};
    for (int w = 0; w < 4; ++w) {
        CDevTestSession& s = Session(w);
        s.m_sDevSerial = "VRN2000000000" + std::to_string(w);
        pl::StartWorker("Finishes", [&s, &done, w] {
            for (int i = 0; i < kCameras; ++i) {
                if ((i + w) % 3 == 0) {
                    s.FinishFailed();  // not connected: no prompt
                } else {
                    s.FinishPassed();
                }
            }
            ++done;
        });
    }
    ASSERT_TRUE(RunUntil([&] { return done.load() == 4; }, 600000));
    int failed = 0;
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < kCameras; ++i) {
            failed += (i + w) % 3 == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), failed);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 4 * kCameras - failed);
    EXPECT_EQ(Sql("Recode_TestInfo.db", "SELECT count(*) FROM Record;"),
              std::to_string(4 * kCameras) + "\n");
    EXPECT_TRUE(LabelLockFree());
}

// Guards the label lock: while one window's label prompt is open, the other
// window's label is not printed.
TEST_F(FinishThreads, SecondPrintWaitsForTheFirstLabelPrompt) {
    WriteIni({"[NewParam]", "lablePrintIndex=1"});
    std::atomic<int> open{-1};
    std::atomic<int> answered{0};
    std::atomic<bool> release{false};
    SetLabelTipsPrompt([&](int window, const std::string&) {
        open = window;
        while (!release.load()) {
            pl::Sleep(20);
        }
        release = false;
        open = -1;
        ++answered;
        return pl::IDOK;
    });
    for (int w = 0; w < 2; ++w) {
        InstallItems(Session(w));
    }
    Connect(0);
    Connect(1);
    ASSERT_TRUE(RunUntil([&] { return open.load() != -1; }, 60000));
    RunUntil([] { return false; }, 5000);  // the other window meanwhile
    int prints = 0;
    for (const std::string& call : production_.Calls()) {
        prints += call.rfind("PrintLabel ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(prints, 1) << "the second label printed while the first prompt was open";
    release = true;
    ASSERT_TRUE(RunUntil([&] { return answered.load() == 1 && open.load() != -1; }, 60000));
    release = true;
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) + Finishes(1) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    ASSERT_TRUE(RunUntilIdle(1));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(FinishResults(1), std::vector<bool>{true});
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 2);
}

}  // namespace
