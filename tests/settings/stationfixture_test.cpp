// A real station's Quorvex.ini (GBK, CR LF, every section, hand-edited
// oddities) read through the key table, and a fixed sequence of writes on it
// compared byte for byte with the file it must give. The fixtures and their
// generator are in tests/settings/fixtures/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pl/profile.h"
#include "pl/str.h"
#include "qvtest/gbk.h"
#include "settings/checkoptions.h"
#include "settings/listsections.h"
#include "settings/rangerules.h"
#include "settings/stationini.h"
#include "station_test.h"

namespace {

using namespace cfg;
using qvtest::Gbk;

using settingstest::As;

// Runs the settings layer against one realistic station file and checks reads, lists and writes on
// it. StationFixture copies station.ini into the temporary folder before each test, so a test may
// change the file without affecting the next. Single keys are read through a table of KeyRead rows
// that Do carries out, whole list sections through a second table with their expected items. The
// write test makes a fixed set of changes and compares the file with station-written.ini, so its
// writes and that fixture have to be changed together. The last test edits the file between two
// reads to show that nothing stale is returned.
struct KeyRead {
    const char* what;
    const Key& key;
    int index;  // -1: a key without index
    Reader reader;
    As as;
    std::string expected;
};

// Picks the overload from the index: -1 calls the function for plain keys, 0 or more the one for
// indexed keys. The distinction matters because a plain key read with an index, or the reverse, is
// refused and logged.
std::string Do(const KeyRead& r) {
    switch (r.as) {
        case As::Text:
            return r.index < 0 ? ReadText(r.key, r.reader) : ReadText(r.key, r.index, r.reader);
        case As::Int:
            return std::to_string(r.index < 0 ? ReadInt(r.key, r.reader)
                                              : ReadInt(r.key, r.index, r.reader));
        case As::On:
            // The index is not passed on here, so a switch row has to be a plain key with index
            // -1.
            return IsOn(r.key, r.reader) ? "on" : "off";
    }
    // No row expects "?", so a kind without a branch above shows up as a failure.
    return "?";
}

class StationFixture : public settingstest::StationTest {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a fixture that cannot be
    // read gives one clear failure instead of a long list of wrong values.
    void SetUp() override {
        // The base step comes first because it points the settings layer at the temporary folder
        // and empties the captured log.
        StationTest::SetUp();
        ASSERT_TRUE(UseFixture("station.ini"));
    }
};

// Many rows read one stored value through two readers with different rules. bDevID is "TRUE": the
// settings window takes it as on, CCheckOptions as off. Lengths differ as well: the 4G revision
// read in 32 bytes keeps 31 characters, one place being left for the terminator, while the
// 1024-byte read gives it whole. A cut must not split a two-byte GBK character, which is why the
// 300-byte version text comes back as 254 bytes.
TEST_F(StationFixture, ReadsAsEachReaderSeesIt) {
    // clang-format off
    const KeyRead reads[] = {
        {"present text", IPCChecParam::DevIP, -1, kSession, As::Text, "SmartMode"},
        {"present port", IPCChecParam::DevPort, -1, kSession, As::Text, "8080"},
        {"non-number reads 0", IPCChecParam::iSearchInterval, -1, kDevMnger, As::Int, "0"},
        {"leading digits", IPCChecParam::nRemindQTY, -1, kSession, As::Int, "12"},
        {"integer switch 0", IPCChecParam::bBroadcastSearch, -1, kMainWnd, As::On, "off"},
        {"TRUE for the settings window", IPCChecParam::bDevID, -1, kSettingsWnd, As::On, "on"},
        {"TRUE for CCheckOptions", IPCChecParam::bDevID, -1, kCheckOptions, As::On, "off"},
        {"true for CCheckOptions", IPCChecParam::bLabelID, -1, kCheckOptions, As::On, "on"},
        {"True any case", IPCChecParam::bDevVersion, -1, kSession, As::On, "on"},
        {"300-byte value cut before a GBK lead byte", IPCChecParam::sDeviceVersion, -1, kSession,
         As::Text, std::string(254, 'V')},
        {"panel's own default", IPCChecParam::bScanCode, -1, kUserCtrl, As::On, "on"},
        {"digit switch \"1\"", IPCChecParam::bTest4G, -1, kSettingsWnd, As::On, "on"},
        {"digit switch as integer", IPCChecParam::bTest4G, -1, kSession, As::Int, "1"},
        {"\"01\" is no digit switch", IPCChecParam::bSDFormat, -1, kSettingsWnd, As::On, "off"},
        {"\"01\" is integer 1", IPCChecParam::bSDFormat, -1, kSession, As::Int, "1"},
        {"FALSE", IPCChecParam::bWiFiSignalCheck, -1, kWifiStep, As::On, "off"},
        {"key of another letter case", IPCChecParam::bOemInfraRed, -1, kSession, As::Text, "false"},
        {"non-zero switch -1", IPCChecParam::iAutoCheckPIR, -1, kSession, As::On, "on"},
        {"stored limit, Wi-Fi step", IPCChecParam::iWifiRSSI, -1, kWifiStep, As::Int, "-45"},
        {"missing limit, Wi-Fi step", IPCChecParam::iWifiRxRSSI, -1, kWifiStep, As::Int, "-9"},
        {"missing limit, settings window", IPCChecParam::iWifiRxRSSI, -1, kSettingsWnd, As::Int,
         "-100"},
        {"integer switch 2 is not 1", IPCChecParam::bUseExtendUID, -1, kSettingsWnd, As::On, "off"},
        {"two blanks kept", IPCChecParam::LabelPrinterModel, -1, kSettingsWnd, As::Text,
         "Gprinter  GP-9025T"},
        {"Chinese value", IPCChecParam::sRightstr, -1, kSession, As::Text, "型号"},
        {"maker code", IPCChecParam::CurMakerCode, -1, kSession, As::Text, "M001"},
        {"white light mode", NewParam::bOnOffModeWhiteLight, -1, kSettingsWnd, As::Int, "0"},
        {"bWKB settings window", NewParam::bWKB, -1, kSettingsWnd, As::On, "on"},
        {"bWKB session", NewParam::bWKB, -1, kSession, As::Int, "1"},
        {"\"yes\" reads 0", NewParam::bTUYA, -1, kSession, As::Int, "0"},
        {"sub-type", NewParam::deviceSonType, -1, kSession, As::Text, "5"},
        {"settings not locked by \"True\"", SystemSet::bSettingsDisable, -1, kSettingsWnd,
         As::On, "off"},
        {"exact true", SystemSet::bLanguagEnabled, -1, kSettingsWnd, As::On, "on"},
        {"TRUE is not exact", SystemSet::bYTParamEnabled, -1, kSettingsWnd, As::On, "off"},
        {"missing, on by default", SystemSet::bWLightSetEnabled, -1, kSettingsWnd, As::On, "on"},
        {"missing, off by default", SystemSet::bCAPSetEnabled, -1, kSettingsWnd, As::On, "off"},
        {"re-print allowed", SystemSet::bAllowSucRePrint, -1, kSession, As::On, "on"},
        {"panel shown", MultChannelSettings::ShowUserCtrl, -1, kMainWnd, As::On, "on"},
        {"window 2 off", MultChannelSettings::Dev2_Check, -1, kDevMnger, As::On, "off"},
        {"\"abc\" off for the panel", MultChannelSettings::Dev3_Check, -1, kUserCtrl, As::On,
         "off"},
        {"missing window 4, panel", MultChannelSettings::Dev4_Check, -1, kUserCtrl, As::On, "off"},
        {"missing window 4, manager", MultChannelSettings::Dev4_Check, -1, kDevMnger, As::On,
         "on"},
        {"2 is on for the manager", MultChannelSettings::ShowSucc, -1, kDevMnger, As::On, "on"},
        {"gain as text", AdvancedOEM::audioInputGain, -1, kAdvancedOemWnd, As::Text, "80"},
        {"gain as integer", AdvancedOEM::audioInputGain, -1, kSession, As::Int, "80"},
        {"missing gain as text", AdvancedOEM::audioOutputGain, -1, kAdvancedOemWnd, As::Text, ""},
        {"bproducttype is bProductType", AdvancedOEM::bProductType, -1, kSession, As::On, "on"},
        {"sensitivity in the window", AdvancedOEM::HDSensitivityIndex, -1, kAdvancedOemWnd,
         As::Int, "7"},
        {"light sensor, settings window", AdvancedOEM::bHavePR, -1, kSettingsWnd, As::Int, "1"},
        {"light sensor, customisation", AdvancedOEM::bHavePR, -1, kCustomStep, As::On, "on"},
        {"missing true switch", AdvancedOEM::bPIRThouch, -1, kCustomStep, As::On, "on"},
        {"AF index as integer", AFParamSet::CurTypeIndex, -1, kAdvancedOemWnd, As::Int, "5"},
        {"voice path", CustomVoicePar::Alarm0Path, -1, kSession, As::Text, "D:\\voice\\报警.wav"},
        {"stored supported 0", Capabilities::bSupportPTZ, -1, kCapabilitiesWnd, As::Int, "0"},
        {"missing supported, window", Capabilities::bSupportPIR, -1, kCapabilitiesWnd, As::Int,
         "1"},
        {"missing supported, session", Capabilities::bSupportPIR, -1, kSession, As::Int, "0"},
        {"motor beat", YTParamSet::CurMotorBeat, -1, kSession, As::Text, "(8)"},
        {"\"abc\" preset", YTParamSet::Preset1, -1, kSession, As::Int, "0"},
        {"4G revision in 32 bytes", FourGTest::Reversion, -1, kFourGTest, As::Text,
         "EC200UCNAAR02A08M08_SECOND_BUIL"},
        {"4G revision in 1024 bytes", FourGTest::Reversion, -1, kSettingsWnd, As::Text,
         "EC200UCNAAR02A08M08_SECOND_BUILD_0123456789"},
        {"missing operator heads", SIMOperator::SIMHead_CU, -1, kFourGTest, As::Text,
         "898601,898606,898609"},
        {"signal standard", SignalStanard::signalOut, -1, kSettingsWnd, As::Int, "-12"},
        {"\"01\" counts for the check", DeviceBelongCheck::DevBelongCheck, -1, kSession, As::Int,
         "1"},
        {"\"01\" shows no banner", DeviceBelongCheck::DevBelongCheck, -1, kUserCtrl, As::On,
         "off"},
        {"customer", CloudStorage::customerName, -1, kSession, As::Text, "客户甲"},
        {"MES link off for \"TRUE\"", SyncToMES::bSyncToMES, -1, kSettingsWnd, As::On, "off"},
        {"MES station", SyncToMES::CurStation, -1, kSettingsWnd, As::Text, "S3"},
        {"Chinese LP2P name", OEMDefaultSet::lp2pname, -1, kSettingsWnd, As::Text, "默认服务器"},
        {"empty platform address", ServerSet::QMRSeverAddr, -1, kProduction, As::Text, ""},
        {"label path 1", VORNIPC_PrintInfo::PrintType, -1, kLabelFamily1, As::Int, "2"},
        {"ID head in 32 bytes", DLW::DLW_Head, -1, kSession, As::Text,
         "4401234567890123456789012345678"},
        {"ID log name 2", IDCollect::idLogName, 2, kProduction, As::Text, "idlog2"},
        {"ID collect 1", IDCollect::collect, 1, kProduction, As::Text, "一号采集"},
        {"label name 1", LablePrint::lable, 1, kSession, As::Text, "标签B"},
        {"OEM device name 1", OemDeviceName::deviceName, 1, kSession, As::Text, "(1)门铃"},
        {"missing OEM device name", OemDeviceName::deviceName, 5, kSession, As::Text, ""},
        {"LDC 0", OemLDC::LDC, 0, kSession, As::Text, "(0)120"},
        {"AF type 2", AFType::Type, 2, kAdvancedOemWnd, As::Text, "AF-B"},
        {"pan/tilt address of type 1", Address::ofType, 1, kSession, As::Text, "1"},
        {"pan/tilt protocol of type 1", Custom::ofType, 1, kSession, As::Text, "Pelco-D"},
    };
    // clang-format on
    for (const KeyRead& r : reads) {
        // Names the row in a failure message, since several rows share the same key.
        SCOPED_TRACE(r.what);
        // Both sides go through Gbk, so Chinese values are compared in the same form.
        EXPECT_EQ(Gbk(Do(r)), Gbk(r.expected));
    }

    // Range rules of the readers.
    EXPECT_EQ(ReadPIRStandardTime(), 3);            // "1"
    EXPECT_EQ(ReadThresholdTxSignal(), -20);        // missing: its default 10 is out of range
    // A value out of range is not always replaced by the default. 100 gives 10 and 17 gives 0,
    // which are also the results on a station without a file, but 25 gives 20 where the default is
    // 10, and -3 gives 0 where the default is 3.
    EXPECT_EQ(ReadAudioSleep(), 0);                 // 17
    EXPECT_EQ(ReadAbsoluteStandard(), 10);          // 100
    EXPECT_EQ(ReadDiffGetStdQTY(), 20);             // 25
    EXPECT_EQ(ReadFailDiffStdQTY(), 0);             // -3
    // The advanced OEM window reads the same stored 7 unchanged in the table above; only the
    // session's reader applies the rule.
    EXPECT_EQ(ReadSessionHDSensitivityIndex(), 2);  // 7
    // Odd values such as "abc" or "yes", and missing keys, are handled without a log line.
    EXPECT_TRUE(Logged().empty());
}

TEST_F(StationFixture, CheckOptionsTakeOnlyExactTrue) {
    // The object is given the path of the temporary file and its members are compared as 0 or 1.
    CCheckOptions options(IniPath());
    EXPECT_EQ(options.bDevID, 0);           // "TRUE"
    EXPECT_EQ(options.bLabelID, 1);         // "true"
    EXPECT_EQ(options.bWIFIModule, 0);      // "false"
    EXPECT_EQ(options.bScanCode, 1);        // "true"
    // A missing key counts as on here, in line with the "on" defaults that the defaults test lists
    // for kCheckOptions.
    EXPECT_EQ(options.bEncryptionChip, 1);  // missing
    EXPECT_EQ(options.bNetWIFIModule, 1);
    EXPECT_EQ(options.bResetKey, 1);
    EXPECT_EQ(options.bCallKey, 1);
    EXPECT_EQ(options.bPrint, 1);
    // The session reader takes the same "True" as on, so the 0 shows that this member is not
    // filled by that rule.
    EXPECT_EQ(options.bDevVersion, 0);  // "True", but not one of the nine
}

// Builds the expected maker names: 40 numbered ones and one extra line, 41 in all.
std::vector<std::string> Makers() {
    std::vector<std::string> names;
    for (int i = 1; i <= 40; ++i) {
        // %02d pads to two digits, so the names run from 01 to 40.
        names.push_back(pl::str::Format("第%02d号装机商（华南区域）", i));
    }
    // Inserted at position 20, after number 20 and before number 21. From there on each name sits
    // one place later, so number 40 is at index 40 instead of 39.
    names.insert(names.begin() + 20, "无等号的一行");
    return names;
}

TEST_F(StationFixture, ListSectionsGiveEveryItemInFileOrder) {
    // Pairs a section with its expected items. The size check after the table compares it with
    // AllListSections(), so a section added to the program needs a row here as well.
    struct List {
        const ListSection& list;
        std::vector<std::string> items;
    };
    // clang-format off
    const List lists[] = {
        {Maker::kList, Makers()},  // longer than 1024 bytes, one line without "="
        {Dealer::kList, {"华南经销商", "华东经销商"}},
        {ODMAppLink::kList, {"AppOne", "应用二"}},  // shows the app names
        {PDeviceType::kList, {"IPC", "NVR", "路由器", "网关", "其他"}},
        {PDeviceIPs::kList, {"SmartMode", "192.168.1.10"}},
        {PDevicePorts::kList, {"80", "8080"}},
        {PWirelessConnect::kList, {"关闭", "纯无线"}},
        {PShowArea::kList, {"不修正", "修正"}},
        {ChangeSoundType::kList, {"中文", "English"}},
        {PAVFreame::kList, {"保持", "开启", "关闭"}},
        {PIRtrigger::kList, {"单次"}},
        {DeviceInstallType::kList, {"吸顶", "壁挂"}},
        {LightCtrl::kList, {"默认"}},
        {DeviceAntenna::kList, {"无", "外置", "内置"}},
        {LablePrint::kList, {"标签A", "标签B", "手工标签"}},
        {IRCUTmode::kList, {"软件", "硬件"}},
        {AFType::kList, {"AF-A", "AF-B"}},
        {AFTypeIndex::kList, {"3", "5"}},
        {PirTriggerWay::kList, {"单次", "连续"}},
        {HZ::kList, {"50HZ", "60HZ"}},
        {OemDeviceName::kList, {"(0)Camera", "(1)门铃"}},
        {OemLDC::kList, {"(0)120", "(1)95"}},
        {MicrophoneType::kList, {"模拟", "数字"}},
        {Custom::kList, {"Pelco-D"}},
        {Address::kList, {"1"}},
        {Baudrate::kList, {"9600"}},
        {Databit::kList, {"8"}},
        {Stopbit::kList, {"1"}},
        {Overturn::kList, {"否", "是"}},
        {MotorBeat::kList, {"(4)", "(8)"}},
    };
    // clang-format on
    ASSERT_EQ(std::size(lists), AllListSections().size());
    for (const List& l : lists) {
        SCOPED_TRACE(std::string(l.list.name));
        // What counts as an item depends on the section: for Maker it is the name after "=", for
        // ODMAppLink the key before it.
        std::vector<std::string> items = ReadListItems(l.list);
        // Fatal, because the loop below uses one index for both lists and would run past the
        // shorter one.
        ASSERT_EQ(items.size(), l.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(Gbk(items[i]), Gbk(l.items[i])) << "item " << i;
        }
    }
    // Codes and names of the keyed lists; a line without "=" has no code.
    std::vector<ListEntry> makers = ReadListEntries(Maker::kList);
    // 40 coded makers plus the line without "=", which is kept as an entry and not skipped.
    ASSERT_EQ(makers.size(), 41u);
    EXPECT_EQ(makers[0].key, "M001");
    // The extra line sits at index 20 and has an empty key, so code that looks up a maker by its
    // key must expect entries without one.
    EXPECT_EQ(makers[20].key, "");
    // M040 is at index 40 because of that extra line.
    EXPECT_EQ(makers[40].key, "M040");
    std::vector<ListEntry> apps = ReadListEntries(ODMAppLink::kList);
    ASSERT_EQ(apps.size(), 2u);
    // ReadListItems gives only the app names of this section; the address has to be read through
    // the entries.
    EXPECT_EQ(apps[1].value, "https://app.example.invalid/two");
}

// The write golden: each write changes its own line and nothing else, keeps
// the file's spelling of a key, and a name from the platform with a line
// break and a section header in it stays one value.
TEST_F(StationFixture, WritesGiveTheExpectedBytes) {
    // Counted before the first write, so that the check at the end can tell how many sections the
    // writes added.
    const std::size_t sectionsBefore = pl::ProfileSectionNames(IniPath()).size();
    EXPECT_TRUE(WriteSwitch(IPCChecParam::bOemInfraRed, true));  // file: bOemInFraRed
    EXPECT_TRUE(WriteInt(IPCChecParam::iThresholdTxSignal, -30));
    // The fixture has no StationPaths section, so this write also has to create one.
    EXPECT_TRUE(WriteText(StationPaths::LogDir, "D:\\日志"));
    // The header inside the name must stay part of the value. The bytes are compared below, so a
    // break that got through would show there.
    EXPECT_EQ(AppendListEntry(Maker::kList, "M900", "新装机商\r\n[IPCChecParam]"), kListAppended);

    // The path is built from QV_SOURCE_DIR or, without it, from the current folder, so a run
    // started elsewhere without the variable cannot find this file.
    const std::optional<std::string> expected =
        qvtest::ReadFile(FixturePath("station-written.ini"));
    // Fatal, because reading an empty optional on the next line would be undefined behaviour.
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(Ini(), *expected);
    // Exactly one more section: the new path setting accounts for it, and the maker name must not
    // add another.
    EXPECT_EQ(pl::ProfileSectionNames(IniPath()).size(), sectionsBefore + 1);  // StationPaths
    EXPECT_TRUE(Logged().empty());
}

// A station engineer edits the file by hand while the program runs: another
// letter case for a key and a maker added at the end of its list are seen by
// the next read, without a restart.
TEST_F(StationFixture, HandEditIsSeenAtTheNextRead) {
    // The state before the edit is checked first. Without it, a switch that was already on would
    // let the later check pass without the edit being seen.
    ASSERT_FALSE(IsOn(IPCChecParam::bOemInfraRed, kSession));
    ASSERT_EQ(ReadListItems(Maker::kList).size(), 41u);

    // Both edits are made in a copy and written back at once, so the next read sees them together.
    std::string text = Ini();
    // Replace returns how many places it changed. Requiring 1 proves that the fixture holds this
    // text exactly once; with 0 the test would go on with an unedited file.
    ASSERT_EQ(pl::str::Replace(text, "bOemInFraRed=false", "BOEMINFRARED=true"), 1);
    // The new line goes in front of M040, so it takes index 40 and M040 moves to 41.
    ASSERT_EQ(pl::str::Replace(text, "M040=", "M041=手工添加的装机商\r\nM040="), 1);
    ASSERT_TRUE(WriteIni(text));

    // The same key object now finds BOEMINFRARED, so the name is matched without regard to letter
    // case and the file is read afresh.
    EXPECT_TRUE(IsOn(IPCChecParam::bOemInfraRed, kSession));
    std::vector<std::string> makers = ReadListItems(Maker::kList);
    // 41 makers before the edit and one added by hand.
    ASSERT_EQ(makers.size(), 42u);
    EXPECT_EQ(Gbk(makers[40]), Gbk("手工添加的装机商"));
    // A writer keeps the engineer's spelling.
    EXPECT_TRUE(WriteSwitch(IPCChecParam::bOemInfraRed, false));
    // With CR LF on both sides only the complete line matches: the value changed from true to
    // false, while the key kept the capitals typed by hand.
    EXPECT_NE(Ini().find("\r\nBOEMINFRARED=false\r\n"), std::string::npos);
}

}  // namespace
