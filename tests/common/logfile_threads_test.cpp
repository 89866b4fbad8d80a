// Four sessions writing the main log at once must leave whole lines.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/logfile.h"
#include "pl/path.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

// Four threads each write 1000 numbered lines through WriteChannelLog, then the file is read back
// and each line is taken apart. A torn or mixed line fails on its shape; a lost or doubled one
// fails on the two totals at the end.
TEST(LogFileThreads, ConcurrentLinesStayWholeAndUnmixed) {
    qvtest::TempDir tmp;
    SetLogDir(tmp.Path("logs"));
    // Keep this at 10 or less: the fixed offsets below expect a thread number of one digit.
    constexpr int kThreads = 4;
    constexpr int kLines = 1000;
    const std::string payload(100, 'x');  // long enough to interleave if it could
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i) {
                WriteChannelLog(t, (std::to_string(i) + " " + payload).c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::string path = GetLogFilePath();
    ASSERT_FALSE(path.empty());
    std::string text = qvtest::ReadFile(pl::NativePath(path)).value_or("");
    std::istringstream in(text);
    std::string line;
    std::set<std::string> seen;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // getline takes the LF away, so a whole line still ends in its CR.
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        ASSERT_GT(line.size(), 22u);
        ASSERT_EQ(line[0], '[');
        std::string body = line.substr(22);  // "<t> = <i> xxx..."
        ASSERT_EQ(body.substr(1, 3), " = ") << line;
        ASSERT_EQ(body.substr(body.size() - payload.size()), payload) << line;
        // The search starts at index 4, past the thread number and " = ", so "2 = 17 xxx" gives
        // the key "2 = 17".
        seen.insert(body.substr(0, body.find(' ', 4)));
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));  // every line once
}

}  // namespace
