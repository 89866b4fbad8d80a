// The flow's finishes and ID file while four windows count their cameras
// and write their ID lines at the same time: no count lost, every ID line
// whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "legacy/legacyflow.h"
#include "pl/time.h"
#include "qvtest/files.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"
#include "windowfixture.h"

namespace {

// Must stay even: each thread passes on even rounds and fails on odd ones, and the expected totals
// assume an equal split, 20 and 20 of 40.
constexpr int kRounds = 40;

class LegacyFinishLoad : public wintest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        char cwd[PATH_MAX] = {};
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        // The ID file is written under a relative SaveIdDir, so the working directory decides
        // where it lands. It belongs to the whole process, which is why TearDown puts it back.
        ASSERT_EQ(::chdir(tmp_.Path(".").c_str()), 0);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    std::string oldCwd_;
};

TEST_F(LegacyFinishLoad, CountersAndIdLinesWithFourWindows) {
    // Today's date as the begin time keeps the counters from being started afresh for a new day
    // during the test.
    CQuorvexDlg& dlg = Open("[IPCChecParam]\r\nsBeginTime=" + pl::FormatLocalTime("%Y-%m-%d") +
                            "\r\nnTotalNum=0\r\nnSuccessNum=0\r\nnFailNum=0\r\n");
    LegacyFlow& flow = dlg.Flow();
    CDevTestSession& s = flow.Session();
    s.m_sDevSerial = "FLOW0000000000000001";
    s.iShowAreaIndex = 1;
    s.bPrint = 0;  // no label in this test
    s.bLabelID = 0;
    flow.SetConnected(false);  // no record store in this test

    std::vector<std::unique_ptr<CDevTestSession>> windows;
    for (int i = 0; i < 4; ++i) {
        windows.push_back(std::make_unique<CDevTestSession>(CDevTestSession::RequestsOnly{}));
    }
    // One for the flow's thread and four for the windows; each thread counts itself down as its
    // last step.
    std::atomic<int> running{5};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                flow.FinishPassed();
            } else {
                flow.FinishFailed();
            }
            flow.SaveIdAndRegisterSerial();
        }
        --running;
    });
    for (int w = 0; w < 4; ++w) {
        threads.emplace_back([&, w] {
            // A different text per window makes a torn or mixed line show up as an additional key
            // in the map below.
            const std::string line = "WINDOW" + std::to_string(w) + std::string(30, 'x');
            for (int round = 0; round < kRounds; ++round) {
                cfg::DailyCounts counts;
                cfg::AddToCounter(
                    round % 2 == 0 ? cfg::IPCChecParam::nSuccessNum : cfg::IPCChecParam::nFailNum,
                    1, counts);
                windows[w]->WriteIdRecord(line);
            }
            --running;
        });
    }
    // The test thread keeps settling the main window while the flow's finishes run on another
    // thread, and joins once all five have counted down.
    while (running.load() > 0) {
        Settle();
    }
    for (std::thread& t : threads) {
        t.join();
    }
    Settle();

    const std::string ini = qvtest::ReadFile(IniPath()).value_or("");
    // Five threads with 20 passes and 20 failures each give 5 * 40 / 2 = 100 for either counter; a
    // lost update would leave less.
    EXPECT_NE(ini.find("nSuccessNum=" + std::to_string(5 * kRounds / 2)), std::string::npos) << ini;
    EXPECT_NE(ini.find("nFailNum=" + std::to_string(5 * kRounds / 2)), std::string::npos) << ini;
    // The flow's last round is 39, an odd one, so its final finish is a failed one.
    EXPECT_EQ(flow.ResultState(), 1);

    const std::string ids =
        qvtest::ReadFile(tmp_.Path("SaveIdDir/" + pl::FormatLocalTime("%Y-%m-%d") + "_ID.txt"))
            .value_or("");
    std::map<std::string, int> lines;
    std::size_t start = 0;
    // Cuts the file at each line end; start moves two characters on, past the CR and LF, and so
    // ends at the file size if nothing follows the last one.
    for (std::size_t end; (end = ids.find("\r\n", start)) != std::string::npos; start = end + 2) {
        ++lines[ids.substr(start, end - start)];
    }
    EXPECT_EQ(start, ids.size()) << "nothing after the last line end";
    ASSERT_EQ(lines.size(), 5u) << "only whole lines";
    for (const auto& [line, count] : lines) {
        EXPECT_EQ(count, kRounds) << line;
    }
}

// Label serials drawn by the flow and four windows at once: one locked
// read-modify-write each, never one serial twice.
TEST_F(LegacyFinishLoad, LabelSerialsOfFlowAndWindowsAreDistinct) {
    CQuorvexDlg& dlg = Open("[VORNIPC_PrintInfo]\r\nPrintSN=\r\n");
    // Plain pointers: the flow owns the first session and `windows` the other four, and both
    // outlive the threads.
    std::vector<CDevTestSession*> sessions = {&dlg.Flow().Session()};
    std::vector<std::unique_ptr<CDevTestSession>> windows;
    for (int i = 0; i < 4; ++i) {
        windows.push_back(std::make_unique<CDevTestSession>(CDevTestSession::RequestsOnly{}));
        sessions.push_back(windows.back().get());
    }
    // Sized before the threads start, so each one appends to its own inner vector and the outer
    // one never moves.
    std::vector<std::vector<std::string>> drawn(sessions.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 100; ++n) {
                drawn[i].push_back(sessions[i]->NextPrintSn());
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<std::string> all;
    for (const auto& serials : drawn) {
        for (const std::string& serial : serials) {
            // Eight digits of date and four of running number.
            EXPECT_EQ(serial.size(), 12u);
            all.insert(serial);
        }
    }
    // Five sessions draw 100 serials each; the set drops duplicates, so a serial given out twice
    // would leave fewer than 500.
    EXPECT_EQ(all.size(), 500u);
    // All serials have the same width, so the last in text order is also the highest number.
    // Ending at 0500 after 500 draws means that no number was skipped.
    EXPECT_EQ(*all.rbegin(), pl::FormatLocalTime("%Y%m%d") + "0500");
}

}  // namespace
