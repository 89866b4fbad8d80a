// Daily log files: the line each writer leaves, the day change, the three
// folders, and lines that must be dropped without a fault.
#include "common/logfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "pl/clock.h"
#include "pl/path.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir_fixture.h"

namespace {

using qvtest::Gbk;

// 2024-06-03 09:00:00 in Asia/Shanghai (the ManualClock's default wall time).
constexpr char kStamp[] = "[2024-06-03 09:00:00] ";
// Names the file for the same day as kStamp, so the two have to change together.
constexpr char kDay[] = "2024-06-03.log";

// Gives each test a clock moved by hand and a log folder that does not exist yet, so stamps and
// file names can be compared exactly and the writers have to make the folder themselves.
class LogFileTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        pl::SetClock(&clock_);
        SetLogDir(tmp_.Path("logs"));
    }
    // The clock is a member and dies with the fixture, so the global pointer to it is cleared
    // first.
    void TearDown() override { pl::SetClock(nullptr); }
    std::string MainLog(const char* day = kDay) {
        // A missing file reads as a visible marker, so it cannot pass for an empty log.
        return qvtest::ReadFile(tmp_.Path(std::string("logs/") + day)).value_or("<missing>");
    }

    pl::ManualClock clock_;
};

TEST_F(LogFileTest, EveryWriterLeavesOneLine) {
    struct Case {
        const char* name;
        std::function<void()> write;
        std::string line;  // after the stamp, without CR LF
    };
    const std::string text = "开始检测SD卡";
    // Two number rows sit at the edges: the smallest int keeps its sign, and 0xFFFFFFFF must come
    // out as 4294967295, not -1. In the last row each LF gains a CR, so a CR LF already in the
    // text ends up as CR CR LF.
    const Case cases[] = {
        {"WriteLog", [&] { WriteLog(text); }, text},
        {"WriteLogText", [&] { WriteLogText(text.c_str()); }, text},
        {"WriteLogInt", [] { WriteLogInt(-2147483647 - 1); }, "-2147483648"},
        {"WriteLogPairText", [] { WriteLogPairText("name", "v"); }, "name = v"},
        {"WriteLogPair", [] { WriteLogPair("#", std::string("进入全屏.....")); },
         "# = 进入全屏....."},
        {"WriteLogPairStrText", [] { WriteLogPairStrText(std::string("a"), "b"); }, "a = b"},
        {"WriteLogPairStr", [] { WriteLogPairStr("a", ""); }, "a = "},
        {"WriteLogPairInt", [] { WriteLogPairInt("code", -1); }, "code = -1"},
        {"WriteSessionLogInt", [] { WriteSessionLogInt("错误码：", 0xFFFFFFFFu); },
         "错误码： = 4294967295"},
        {"WriteChannelLog", [&] { WriteChannelLog(2, text.c_str()); }, "2 = " + text},
        {"WriteSessionLog", [] { WriteSessionLog(3, std::string("x")); }, "3 = x"},
        {"WriteChannelLogInt", [] { WriteChannelLogInt(0, 200); }, "0 = 200"},
        {"empty text gives the stamp alone", [] { WriteLog(""); }, ""},
        {"null text counts as empty", [] { WriteLogText(nullptr); }, ""},
        {"embedded line breaks are translated as in text mode",
         [] { WriteLog("\r\n开始检测设备ID:\nnext"); }, "\r\r\n开始检测设备ID:\r\nnext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without the file keeps the comparison to the output of one writer.
        std::filesystem::remove(tmp_.Path(std::string("logs/") + kDay));
        c.write();
        EXPECT_EQ(Gbk(MainLog()), Gbk(kStamp + c.line + "\r\n"));
    }
    // Two brackets, 10 characters of date, a space, 8 of time and the closing space make 22.
    EXPECT_EQ(LogTimestamp().size(), 22u);
}

TEST_F(LogFileTest, NewFileAfterLocalMidnight) {
    // 09:00:00 plus 14:59:59 is the last second of the local day, and 1000 ms more crosses
    // midnight. In UTC it is only 15:59:59, so a file named by the UTC date would not change here.
    clock_.SetWall(pl::ManualClock::DefaultWall() + std::chrono::hours(14) +
                   std::chrono::minutes(59) + std::chrono::seconds(59));  // 23:59:59
    WriteLog("before");
    clock_.Advance(1000);
    WriteLog("after");
    EXPECT_EQ(MainLog(), "[2024-06-03 23:59:59] before\r\n");
    EXPECT_EQ(MainLog("2024-06-04.log"), "[2024-06-04 00:00:00] after\r\n");
}

TEST_F(LogFileTest, CollectLogHasNoStampAndNeedsTheMainFolder) {
    WriteCollectLog("first");  // main folder missing: dropped
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("logs")));
    // The order matters: this line makes the folder that WriteCollectLog needs as the parent of
    // Collect.
    WriteLog("creates the main folder");
    WriteCollectLog("id-1");
    WriteCollectLog("");
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path(std::string("logs/Collect/") + kDay)).value_or(""),
              "id-1\r\n\r\n");
    // The folder was set with a slash and the rest is joined with backslashes, so the returned
    // path is mixed and needs pl::NativePath before it is used with plain file calls.
    EXPECT_EQ(GetCollectLogFilePath(), tmp_.path() + "/logs\\Collect\\" + kDay);
}

TEST_F(LogFileTest, FourGLogFollowsTheWorkingFolder) {
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    Write4GLog("ICCID 8986");
    Write4GLogStr(std::string("IMEI"));
    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder is removed.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path(std::string("Pelmora_4Glog/") + kDay)).value_or(""),
              std::string(kStamp) + "ICCID 8986\r\n" + kStamp + "IMEI\r\n");
    // The configured log folder plays no part for the 4G writers.
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path(std::string("logs/") + kDay)));
}

TEST_F(LogFileTest, UnusableFolderDropsLinesQuietly) {
    // CI runs as root: a folder below a plain file can never be created.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("plain"), ""));
    SetLogDir(tmp_.Path("plain/logs"));
    WriteLog("lost");
    WriteCollectLog("lost");
    WriteChannelLogInt(1, 2);
    // An empty path is how an unusable folder shows to a caller.
    EXPECT_EQ(GetLogFilePath(), "");
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("plain")).value_or("?"), "");
    // Only one level is created: a missing parent drops the line too.
    SetLogDir(tmp_.Path("a/b"));
    WriteLog("lost");
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("a")));
}

TEST(LogFolderSetting, ReadFromQuorvexIniBesideTheProgram) {
    qvtest::TempDir tmp;
    pl::test::SetModuleFileName(tmp.path() + "\\Quorvex");
    // Without this, a folder set by an earlier test would still be in force and the ini file would
    // not be read.
    qvcommon::test::ForgetLogDir();
    ASSERT_TRUE(
        qvtest::WriteFile(tmp.Path("Quorvex.ini"), "[StationPaths]\r\nLogDir=station-logs\\\r\n"));
    // A relative value is placed beside the program, and its closing backslash is dropped.
    EXPECT_EQ(GetLogDir(), tmp.path() + "\\station-logs");
    pl::test::SetModuleFileName("");
}

// Trailing separators go, but never the second byte of a double-byte
// character that happens to be 0x5C.
TEST(LogFolderSetting, TrailingSeparatorsAreWholeCharacters) {
    qvtest::TempDir tmp;
    pl::test::SetModuleFileName(tmp.path() + "\\Quorvex");
    const struct {
        const char* value;
        std::string want;
    } cases[] = {
        {"\xB5\x5C", tmp.path() + "\\\xB5\x5C"},
        {"logs\\\xC4\x5C\\", tmp.path() + "\\logs\\\xC4\x5C"},
        {"/srv/\xB5\x5C", "/srv/\xB5\x5C"},
        {"/srv/a\\/", "/srv/a"},
    };
    // In the second row the bytes C4 5C are one character and stay, while the single backslash
    // after them goes. Values that begin with a slash are absolute and do not get the program's
    // folder in front. The last row loses both of its separators.
    for (const auto& c : cases) {
        SCOPED_TRACE(qvtest::Hex(c.value));
        ASSERT_TRUE(qvtest::WriteFile(tmp.Path("Quorvex.ini"),
                                      std::string("[StationPaths]\r\nLogDir=") + c.value + "\r\n"));
        // Comes after the new ini file is written, so the next GetLogDir reads this row's value.
        qvcommon::test::ForgetLogDir();
        EXPECT_EQ(GetLogDir(), c.want);
    }
    qvcommon::test::ForgetLogDir();
    pl::test::SetModuleFileName("");
}

TEST(LogFolderSetting, DefaultsBesideTheProgram) {
    qvtest::TempDir tmp;
    pl::test::SetModuleFileName(tmp.path() + "/Quorvex");
    qvcommon::test::ForgetLogDir();
    // There is no Quorvex.ini in this folder, so the built-in name applies.
    EXPECT_EQ(GetLogDir(), tmp.path() + "\\Pelmora_log");
    WriteLog("x");
    EXPECT_TRUE(std::filesystem::exists(tmp.Path("Pelmora_log")));
    pl::test::SetModuleFileName("");
}

}  // namespace
