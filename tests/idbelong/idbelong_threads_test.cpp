// The four windows append to the day's 4G list at once: every line arrives
// whole, none is lost, each ends in CR LF.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "production/idbelongsettings.h"
#include "qvtest/files.h"
#include "records_fixture.h"

namespace records {
namespace {

// Four threads save 100 lines each without any lock of their own, then the file is cut at each CR
// LF and the pieces are checked. Every line carries its window and number, so 400 pieces that all
// differ mean none was lost or doubled.
class FourGListThreads : public RecordsTest {};

TEST_F(FourGListThreads, FourWindowsNeverMixLines) {
    std::vector<std::thread> windows;
    for (int w = 0; w < 4; ++w) {
        // w is captured by value, because the loop changes it while the threads already run.
        windows.emplace_back([w] {
            for (int i = 0; i < 100; ++i) {
                Save4GIccidLine("W" + std::to_string(w) + "\tline " + std::to_string(i) +
                                "\t89860000000000000000\t860000000000000");
            }
        });
    }
    for (std::thread& t : windows) {
        t.join();
    }
    const std::string text =
        qvtest::ReadFile(Work("Save4GICCIDDir/2024-06-03_4GICCID.txt")).value_or("");
    std::map<std::string, int> seen;
    size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // The ending is a tab and 15 digits, 16 characters, so nothing may follow it within a
        // piece.
        EXPECT_EQ(line.size() - line.rfind("\t860000000000000"), 16u) << line;
        ++seen[line];
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(lines, 400);
    EXPECT_EQ(seen.size(), 400u);
}

}  // namespace
}  // namespace records
