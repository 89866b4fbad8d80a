// Writes through the key table: the canonical form of each key, refused
// texts, and a write that cannot reach the file (reported and logged with
// its section and key, never its value).
#include <gtest/gtest.h>

#include <functional>

#include "qvtest/files.h"
#include "settings/camerapassword.h"
#include "settings/listsections.h"
#include "settings/stationcounters.h"
#include "settings/stationini.h"
#include "settings/windowsignals.h"
#include "station_test.h"

namespace {

using namespace cfg;
using settingstest::StationTest;

// The calls go to different sections in turn and the whole file is compared once at the end, so a
// wrong spelling, a misplaced key or a stray line shows up in the same check.
TEST_F(StationTest, WritersPutTheCanonicalFormOfEachKey) {
    // The caller passes a plain bool and the key decides the spelling: true is written as "true"
    // here but as "1" for bYTCtrl, and false as "0" for bTestBluetooth.
    EXPECT_TRUE(WriteSwitch(IPCChecParam::bDevID, true));             // t/f
    EXPECT_TRUE(WriteSwitch(IPCChecParam::bTestBluetooth, false));    // 1/0
    EXPECT_TRUE(WriteSwitch(NewParam::bYTCtrl, true));                // integer
    EXPECT_TRUE(WriteSwitch(MultChannelSettings::Dev2_Check, true));  // 1/0 read as integer
    EXPECT_TRUE(WriteInt(IPCChecParam::iWifiRSSI, -45));
    EXPECT_TRUE(WriteInt(IPCChecParam::iBarcodeHeight, 42));  // a decimal text
    EXPECT_TRUE(WriteText(IPCChecParam::CurODMAPPLink, "https://app.example.invalid/x?a=1"));
    EXPECT_TRUE(WriteText(LablePrint::lable, 3, "标签D"));
    EXPECT_TRUE(SignalSettingsClosed());
    EXPECT_TRUE(ResetDeviceSonType());
    // Each key lands in its own section whatever the order of the calls: nClickParam and
    // deviceSonType are written last, yet join the sections opened earlier. Sections follow the
    // order of their first write, with a blank line between them.
    EXPECT_EQ(Ini(),
              "[IPCChecParam]\r\nbDevID=true\r\nbTestBluetooth=0\r\niWifiRSSI=-45\r\n"
              "iBarcodeHeight=42\r\nCurODMAPPLink=https://app.example.invalid/x?a=1\r\n"
              "nClickParam=1\r\n\r\n"
              "[NewParam]\r\nbYTCtrl=1\r\ndeviceSonType=0\r\n\r\n"
              "[MultChannelSettings]\r\nDev2_Check=1\r\n\r\n"
              "[LablePrint]\r\nlable3=标签D\r\n");
    EXPECT_TRUE(Logged().empty());
}

// Texts that would add lines, and writes in another form than the key's,
// change nothing.
TEST_F(StationTest, RefusedWritesLeaveTheFileAlone) {
    // The file starts with one known key, so an overwritten value and an added line are both
    // visible in the comparison.
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nsDevType=QV\r\n"));
    struct Case {
        const char* name;
        std::function<bool()> write;
        bool logged;
    };
    // The NUL case passes the length 3 because a std::string built from the bare literal would
    // stop at the NUL and hold just "a". The integer 1 is refused for a switch even though some
    // switches are stored as 1; those go through WriteSwitch.
    const Case cases[] = {
        {"line break in a value",
         [] {
             // Written raw, this value would end the sDevType line after "QV" and open a
             // [SystemSet] section with a key of its own.
             return WriteText(IPCChecParam::sDevType,
                              "QV\r\n[SystemSet]\r\nbSettingsDisable=false");
         },
         true},
        {"NUL in a value", [] { return WriteText(IPCChecParam::sDevType, std::string("a\0b", 3)); },
         true},
        {"text into a switch", [] { return WriteText(IPCChecParam::bDevID, "TRUE"); }, true},
        {"integer into a switch", [] { return WriteInt(IPCChecParam::bPrint, 1); }, true},
        {"switch into a text", [] { return WriteSwitch(IPCChecParam::sDevType, true); }, true},
        {"indexed key without index", [] { return WriteText(LablePrint::lable, "x"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows from case to case, so each case is judged by the difference and not by the
        // total.
        const std::size_t before = Logged().size();
        EXPECT_FALSE(c.write());
        EXPECT_EQ(Ini(), "[IPCChecParam]\r\nsDevType=QV\r\n");
        EXPECT_EQ(Logged().size(), before + (c.logged ? 1 : 0));
    }
}

// CI runs as root, so "cannot write" is a program folder below a regular
// file (ENOTDIR), not a file mode.
TEST_F(StationTest, FailedWriteIsReportedAndLoggedWithoutTheValue) {
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("blocker"), "a file, not a folder"));
    // From here on the station's file would lie below a regular file, so every case fails at the
    // same obstacle and none depends on what an earlier one wrote.
    test::SetProgramFolder(tmp_.Path("blocker"));

    // Distinctive enough that finding it in a log line can only mean the written value leaked, not
    // that a key name happened to match.
    const std::string value = "V9.9.9-unique-value";
    struct Case {
        const char* name;
        // Must yield true on success only. AppendListEntry and WriteCameraPassword return result
        // codes, so their cases compare with the success code and any other code becomes false.
        std::function<bool()> write;
        const char* logs;  // section and key
    };
    const Case cases[] = {
        {"text", [&] { return WriteText(IPCChecParam::sDeviceVersion, value); },
         "[IPCChecParam] sDeviceVersion"},
        {"integer", [] { return WriteInt(IPCChecParam::iWifiRSSI, -77); },
         "[IPCChecParam] iWifiRSSI"},
        {"switch", [] { return WriteSwitch(IPCChecParam::bPIR, true); }, "[IPCChecParam] bPIR"},
        {"indexed", [&] { return WriteText(LablePrint::lable, 2, value); }, "[LablePrint] lable2"},
        {"counter",
         [] {
             DailyCounts counts;
             return AddToCounter(IPCChecParam::nFailNum, 1, counts);
         },
         "[IPCChecParam] nFailNum"},
        {"day start",
         [] {
             // The date is passed in, so the case does not depend on the clock. Starting a day
             // also concerns the counters, yet exactly one line is expected, naming sBeginTime.
             DailyCounts counts;
             return StartDay("2024-06-03", counts);
         },
         "[IPCChecParam] sBeginTime"},
        {"settings signal", [] { return SignalSettingsClosed(); }, "[IPCChecParam] nClickParam"},
        {"sub-type reset", [] { return ResetDeviceSonType(); }, "[NewParam] deviceSonType"},
        {"list append",
         [&] { return AppendListEntry(Maker::kList, "M777", value) == kListAppended; },
         "[Maker] M777"},
        {"camera password", [&] { return WriteCameraPassword(value) == kPasswordOk; },
         "[IPCChecParam] password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = Logged().size();
        EXPECT_FALSE(c.write());
        // An ASSERT, because back() on an empty log would be undefined, and because without a new
        // line the checks below would examine the previous case's entry.
        ASSERT_EQ(Logged().size(), before + 1);
        const std::string line = Logged().back();
        EXPECT_NE(line.find(c.logs), std::string::npos) << line;
        EXPECT_EQ(line.find(value), std::string::npos) << line;
    }
    // Searches the log files as well as the captured lines. The check after it proves the files
    // really received these entries; otherwise empty files would satisfy this one.
    EXPECT_EQ(AllLogFiles().find(value), std::string::npos);
    EXPECT_NE(AllLogFiles().find("[IPCChecParam] sDeviceVersion"), std::string::npos);
}

}  // namespace
