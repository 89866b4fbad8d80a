// The status box of the main window's flow written from four worker threads
// while the GUI thread runs: each line must arrive whole and each thread's
// lines in their order (the box is touched only on the GUI thread).
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "legacy/legacycontrols.h"
#include "pl/str.h"
#include "windowfixture.h"

namespace {

using wintest::MainWindowTest;

TEST_F(MainWindowTest, StatusLinesFromFourThreadsArriveWholeAndInOrder) {
    CQuorvexDlg& dlg = Open();
    CDevTestSession& s = dlg.Flow().Session();
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&s, t] {
            for (int i = 0; i < kLines; ++i) {
                s.ShowStatus(pl::str::Format("线程%d 第%d行 状态", t, i));
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    Settle(60000);
    const std::string text = dlg.GetDlgItemText(legacy::IDC_STATUS_BOX);
    std::map<int, int> next;
    int lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        int t = -1, i = -1;
        const std::string line = text.substr(start, end - start);
        ASSERT_EQ(std::sscanf(line.c_str(), "线程%d 第%d行", &t, &i), 2) << line;
        ASSERT_EQ(line, pl::str::Format("线程%d 第%d行 状态", t, i));
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
        ++lines;
    }
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
