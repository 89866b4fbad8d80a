// Console log: thresholds, the exact line form, whole lines under threads,
// and a host whose standard output reader has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pd_log.h"
#include "pd_test_util.h"
#include "peerdock.h"

namespace {

class LogTest : public ::testing::Test {
  protected:
    void TearDown() override { P2PSDKSetLogLevel(6); }
};

void LogOneOfEach() {
    PD_LOGE("an error %d", 1);
    PD_LOGI("some info %s", "here");
    PD_LOGT("a trace");
}

TEST_F(LogTest, ThresholdDecidesWhichLevelsPrint) {
    struct Row {
        int32_t threshold;
        std::vector<std::string> lines;
    };
    const std::string e = "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] an error 1";
    const std::string i = "[  INFO]MM-DD hh:mm:ss.mmm [DUD2UZ] some info here";
    const std::string t = "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] a trace";
    const Row rows[] = {
        {0, {}}, {2, {}}, {3, {e}}, {5, {e}}, {6, {e, i}}, {7, {e, i, t}}, {99, {e, i, t}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("threshold " + std::to_string(row.threshold));
        P2PSDKSetLogLevel(row.threshold);
        pdtest::LogCapture log;
        LogOneOfEach();
        EXPECT_EQ(log.Lines(), row.lines);
    }
}

TEST_F(LogTest, ThresholdZeroOpensNoConsole) {
    PdLogResetConsoleForTest();
    P2PSDKSetLogLevel(0);
    pdtest::LogCapture log;
    LogOneOfEach();
    EXPECT_FALSE(PdLogConsoleOpened());
    EXPECT_EQ(log.Text(), "");
    P2PSDKSetLogLevel(3);
    PD_LOGE("now");
    EXPECT_TRUE(PdLogConsoleOpened());
}

// The prefix is checked byte by byte, with the time stamp matching the
// clock (TZ is set for the test run).
TEST_F(LogTest, LinePrefixHasTheExactForm) {
    pdtest::LogCapture log;
    char before[32];
    FormatLogTime(before);
    PD_LOGE("P2PSDK--->Device(nil)");
    const std::string& text = log.Text();
    std::regex form(
        R"(^\[ ERROR\](\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d\d\d) \[DUD2UZ\] P2PSDK--->Device\(nil\)\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, form)) << text;
    EXPECT_EQ(text.substr(8, 5), std::string(before, 5));  // same month and day
}

TEST_F(LogTest, LongMessageStaysOneWholeLine) {
    pdtest::LogCapture log;
    std::string big(5000, 'z');
    PD_LOGE("%s", big.c_str());
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] " + big);
}

// Texts logged as values (a peer's, a server's) cannot start a line of
// their own: their control characters are shown escaped, while the line
// feeds of the message's own text stay, and so does every other conversion.
TEST_F(LogTest, ControlCharactersOfValuesAreShownEscaped) {
    P2PSDKSetLogLevel(7);
    struct Row {
        std::string logged;
        std::string expected;
    };
    const std::string forged = "x\r\n[ ERROR]01-01 10:00:00.000 [DUD2UZ] forged";
    pdtest::LogCapture log;
    PD_LOGI("settings:%s", forged.c_str());
    PD_LOGE("Not Support AlarmMsgType:%s", "a\tb\x1b[31mc\x7f");
    PD_LOGI("Err Response:use the default TaviSvrLists!\n%s\n", "HTTP/1.0 404\r\n\r\nbody");
    PD_LOGT("P2PADNS Got TaviList:%.*s", 5, "1.2\n3.4");
    PD_LOGT("[%-6s|%5.2s|%c] %d %u %lu %ld %lld %hu %08x %x %p %%", "ab", "\nxyz", 'q', -3, 4u, 5ul,
            -6l, -7ll, static_cast<unsigned short>(8), 0xbeefu, 0x1fu, nullptr);
    EXPECT_EQ(log.Text().find("\n[ ERROR]01-01"), std::string::npos);
    const std::vector<std::string> expected = {
        "[  INFO]MM-DD hh:mm:ss.mmm [DUD2UZ] settings:x\\r\\n[ ERROR]01-01 10:00:00.000 "
        "[DUD2UZ] forged",
        "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] Not Support AlarmMsgType:a\\tb\\x1b[31mc\\x7f",
        "[  INFO]MM-DD hh:mm:ss.mmm [DUD2UZ] Err Response:use the default TaviSvrLists!",
        "PLAIN: HTTP/1.0 404\\r\\n\\r\\nbody",
        "PLAIN: ",
        "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] P2PADNS Got TaviList:1.2\\n3",
        "[ TRACE]MM-DD hh:mm:ss.mmm [DUD2UZ] [ab    |  \\nx|q] -3 4 5 -6 -7 8 0000beef 1f (nil) %",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST_F(LogTest, FourThreadsNeverInterleaveInsideALine) {
    constexpr int kThreads = 4;
    constexpr int kLines = 1000;
    pdtest::LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Long enough that a torn write would show.
            std::string filler(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                PD_LOGE("thread %d line %d %s", t, i, filler.c_str());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex body(
        R"(^\[ ERROR\]MM-DD hh:mm:ss\.mmm \[DUD2UZ\] thread (\d) line (\d+) ([a-d])+$)");
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, body)) << line;
        EXPECT_EQ(match[3].str()[0], 'a' + std::stoi(match[1].str())) << line;
        seen.insert(match[1].str() + "/" + match[2].str());
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

// A host started as "host | head -1" must survive the reader's exit: the
// log write meets EPIPE, never SIGPIPE.
TEST_F(LogTest, ClosedPipeDoesNotKillTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    PdLogSetFdForTest(fds[1]);
    PD_LOGE("nobody reads this");
    PdPrintPlain("nor this");
    EXPECT_EQ(PdLogWriteRaw(fds[1], "x\n", 2), -1);
    PdLogSetFdForTest(-1);
    close(fds[1]);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
}

TEST_F(LogTest, PlainTextsHaveNoPrefixAndIgnoreTheThreshold) {
    P2PSDKSetLogLevel(0);
    pdtest::LogCapture log;
    PdPrintPlain("P2PInfo List Init Err");
    EXPECT_EQ(log.Text(), "P2PInfo List Init Err\n");
}

}  // namespace
