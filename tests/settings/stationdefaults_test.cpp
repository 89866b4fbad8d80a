// Each reader's own default, written here by hand from the station's key
// list (not from the key table): a reader that borrowed another reader's
// default would connect to the wrong camera address, tick the wrong boxes
// or skip a test item on a fresh station.
#include <gtest/gtest.h>

#include <string>

#include "qvtest/gbk.h"
#include "settings/rangerules.h"
#include "settings/stationini.h"
#include "station_test.h"

namespace {

using namespace cfg;
using qvtest::Gbk;

using settingstest::As;

// Reads a table of keys from an ini file that does not hold them and checks that each named reader
// gets the default listed for it. A row goes through Read, which calls the text, integer or switch
// function and turns the result into text, so one comparison serves all three. ExpectDefaults runs
// the whole table and then the range-rule readers, and two tests call it: one with no file, one
// with a file of unrelated sections. A last test covers calls the key table does not allow, which
// must give an empty result and one log line.
struct Case {
    const Key& key;
    Reader reader;
    As as;
    const char* expected;  // the text, the decimal integer, or "on"/"off"
};

// clang-format off
const Case kDefaults[] = {
    // Keys with more than one default: every reader.
    {IPCChecParam::DevIP, kDevMnger, As::Text, "SmartMode"},
    {IPCChecParam::DevIP, kPreviewWnd, As::Text, "SmartMode"},
    {IPCChecParam::DevIP, kSession, As::Text, "192.168.168.168"},
    {IPCChecParam::iDeviceTypeIndex, kSession, As::Int, "0"},
    {IPCChecParam::iDeviceTypeIndex, kSettingsWnd, As::Int, "0"},
    {IPCChecParam::iDeviceTypeIndex, kMainWnd, As::Int, "0"},
    {IPCChecParam::iDeviceTypeIndex, kDevMnger, As::Int, "1"},
    {IPCChecParam::iDeviceTypeIndex, kPreviewWnd, As::Int, "1"},
    {IPCChecParam::bDevID, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bDevID, kCheckOptions, As::On, "on"},
    {IPCChecParam::bLabelID, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bLabelID, kCheckOptions, As::On, "on"},
    {IPCChecParam::bEncryptionChip, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bEncryptionChip, kCheckOptions, As::On, "on"},
    {IPCChecParam::bWIFIModule, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bWIFIModule, kCheckOptions, As::On, "on"},
    {IPCChecParam::bNetWIFIModule, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bNetWIFIModule, kCheckOptions, As::On, "on"},
    {IPCChecParam::bResetKey, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bResetKey, kCheckOptions, As::On, "on"},
    {IPCChecParam::bCallKey, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bCallKey, kCheckOptions, As::On, "on"},
    {IPCChecParam::bPrint, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bPrint, kCheckOptions, As::On, "on"},
    {IPCChecParam::bScanCode, kSettingsWnd, As::On, "off"},
    {IPCChecParam::bScanCode, kCheckOptions, As::On, "on"},
    {IPCChecParam::bScanCode, kUserCtrl, As::On, "off"},
    {IPCChecParam::sdovbeginmac, kSession, As::Text, ""},
    {IPCChecParam::sdovbeginmac, kProduction, As::Text, ""},
    {IPCChecParam::sdovbeginmac, kSettingsWnd, As::Text, "0a:6e:c3"},
    {IPCChecParam::iWifiRSSI, kWifiStep, As::Int, "-9"},
    {IPCChecParam::iWifiRSSI, kSettingsWnd, As::Int, "-100"},
    {IPCChecParam::iWifiRxRSSI, kWifiStep, As::Int, "-9"},
    {IPCChecParam::iWifiRxRSSI, kSettingsWnd, As::Int, "-100"},
    {IPCChecParam::iDeviceRate, kWifiStep, As::Int, "91"},
    {IPCChecParam::iDeviceRate, kSettingsWnd, As::Int, "0"},
    {IPCChecParam::iDeviceRxRate, kWifiStep, As::Int, "91"},
    {IPCChecParam::iDeviceRxRate, kSettingsWnd, As::Int, "0"},
    {IPCChecParam::bTest4G, kSettingsWnd, As::Text, "0"},
    {IPCChecParam::bTest4G, kSession, As::Int, "0"},
    {IPCChecParam::bSDVideoDel, kSettingsWnd, As::Text, "0"},
    {IPCChecParam::bSDVideoDel, kSession, As::Int, "0"},
    {IPCChecParam::bSDFormat, kSettingsWnd, As::Text, "0"},
    {IPCChecParam::bLinkvisualDev, kSession, As::Int, "0"},
    {NewParam::bWKB, kSettingsWnd, As::Text, "0"},
    {NewParam::bWKB, kSession, As::Int, "0"},
    {AdvancedOEM::HDSensitivityIndex, kAdvancedOemWnd, As::Int, "0"},
    {AdvancedOEM::HDSensitivityIndex, kSession, As::Int, "2"},
    {AdvancedOEM::audioInputGain, kAdvancedOemWnd, As::Text, ""},
    {AdvancedOEM::audioInputGain, kSession, As::Int, "0"},
    {AdvancedOEM::audioOutputVolume, kAdvancedOemWnd, As::Text, ""},
    {AdvancedOEM::audioOutputVolume, kSession, As::Int, "0"},
    {AdvancedOEM::bHavePR, kSettingsWnd, As::Int, "0"},
    {AdvancedOEM::bHavePR, kCustomStep, As::Text, "0"},
    {MultChannelSettings::Dev1_Check, kUserCtrl, As::Text, "0"},
    {MultChannelSettings::Dev1_Check, kDevMnger, As::Int, "1"},
    {MultChannelSettings::Dev4_Check, kUserCtrl, As::On, "off"},
    {MultChannelSettings::Dev4_Check, kDevMnger, As::On, "on"},
    {MultChannelSettings::ShowSucc, kUserCtrl, As::Text, "0"},
    {MultChannelSettings::ShowSucc, kDevMnger, As::Int, "1"},
    {MultChannelSettings::ShowDevInfo, kDevMnger, As::On, "on"},
    {MultChannelSettings::MtltPTZMode, kUserCtrl, As::Text, "0"},
    {MultChannelSettings::MtltPTZMode, kDevMnger, As::Int, "0"},
    {MultChannelSettings::video_compatible, kUserCtrl, As::Text, "0"},
    {MultChannelSettings::video_compatible, kDevMnger, As::Int, "0"},
    {Capabilities::bSupportPTZ, kSession, As::Int, "0"},
    {Capabilities::bSupportPTZ, kCapabilitiesWnd, As::Int, "1"},
    {Capabilities::bSupportAPNQRPair, kSession, As::Int, "0"},
    {Capabilities::bSupportAPNQRPair, kCapabilitiesWnd, As::Int, "1"},
    {DeviceBelongCheck::DevBelongCheck, kSession, As::Int, "0"},
    {DeviceBelongCheck::DevBelongCheck, kUserCtrl, As::Text, "0"},
    {VORNIPC_PrintInfo::PrintType, kLabelFamily1, As::Int, "1"},
    {VORNIPC_PrintInfo::PrintType, kLabelFamily2, As::Int, "0"},
    {AFParamSet::CurTypeIndex, kAdvancedOemWnd, As::Int, "0"},
    {AFParamSet::CurTypeIndex, kCustomStep, As::Text, ""},
    // A sample of the rest.
    {IPCChecParam::DevPort, kSession, As::Text, "80"},
    {IPCChecParam::account, kSettingsWnd, As::Text, "admin"},
    {IPCChecParam::sIPCRounterIP, kWifiStep, As::Text, "192.168.1.198"},
    {IPCChecParam::iSearchInterval, kDevMnger, As::Int, "10000"},
    {IPCChecParam::bBroadcastSearch, kMainWnd, As::On, "on"},
    {IPCChecParam::iAudioRate, kPreviewWnd, As::Int, "8000"},
    {IPCChecParam::nopt, kPreviewWnd, As::Int, "130"},
    {IPCChecParam::nClickParam, kPreviewWnd, As::Int, "0"},
    {IPCChecParam::bWiFiSignalCheck, kWifiStep, As::On, "on"},
    {IPCChecParam::bWiFiRxSignalCheck, kWifiStep, As::On, "off"},
    {IPCChecParam::bUploadICCIDIMEI, kSettingsWnd, As::On, "on"},
    {IPCChecParam::iTestMode, kWifiStep, As::Text, "0"},
    {IPCChecParam::iAudioTestMode, kSession, As::Text, "1"},
    {IPCChecParam::iNetworkPingtimeout, kSession, As::Text, "500"},
    {IPCChecParam::iWifiModelTimeout, kSession, As::Int, "30"},
    {IPCChecParam::iLEDTimeout, kSession, As::Int, "20"},
    {IPCChecParam::nWiFiSingnalStdBySearch, kWifiStep, As::Int, "-39"},
    {IPCChecParam::lensName, kCustomStep, As::Text, "m109"},
    {IPCChecParam::sBeginTime, kSession, As::Text, "2016-01-01"},
    {IPCChecParam::nRemindQTY, kSession, As::Int, "200"},
    {IPCChecParam::bRecordIDBelong, kSession, As::On, "on"},
    {IPCChecParam::bUseExtendUID, kSettingsWnd, As::On, "on"},
    {IPCChecParam::IDBelongSever, kSettingsWnd, As::Text, ""},
    {IPCChecParam::LabelPrinterModel, kSettingsWnd, As::Text, "Gprinter  GP-9025T"},
    {IPCChecParam::sPrintDevModel, kSettingsWnd, As::Text, "P2"},
    {IPCChecParam::sRightstr, kSession, As::Text, "Model"},
    {IPCChecParam::iWordWeight, kSettingsWnd, As::Text, "0"},
    {IPCChecParam::GBarCodepx, kSettingsWnd, As::Text, "168"},
    {IPCChecParam::GDevModelpy, kSettingsWnd, As::Text, "35"},
    {NewParam::bOnOffModeWhiteLight, kSettingsWnd, As::Int, "1"},
    {NewParam::bAutoYTCtrlByDev, kSession, As::Int, "1"},
    {NewParam::deviceSonType, kSession, As::Text, "0"},
    {SystemSet::bSettingsDisable, kSettingsWnd, As::On, "on"},
    {SystemSet::bRouterTypeEnabled, kSettingsWnd, As::On, "on"},
    {SystemSet::bVideoStreamEnabled, kSettingsWnd, As::On, "off"},
    {SystemSet::bAllowSucRePrint, kSession, As::On, "off"},
    {MultChannelSettings::ShowUserCtrl, kMainWnd, As::On, "off"},
    {AdvancedOEM::bPIRThouch, kCustomStep, As::On, "on"},
    {YTParamSet::CurMotorBeat, kSession, As::Text, "(4)"},
    {YTParamSet::Preset2, kSession, As::Int, "222"},
    {FourGSleep::WorkSleep, kFourGTest, As::Int, "3000"},
    {FourGTest::SignalVal, kFourGTest, As::Int, "20"},
    {SIMOperator::SIMHead_CT, kFourGTest, As::Text, "898603,898611"},
    {SignalStanard::signalIn, kSettingsWnd, As::Int, "-25"},
    {CapabilitiesCheck::DoubleLedState, kSession, As::Text, "false"},
    {SyncToMES::bSyncToMES, kSettingsWnd, As::On, "off"},
    {SyncToMES::CurStation, kSettingsWnd, As::Text, "false"},
    {ServerSet::QMRSeverAddrByToolApi, kProduction, As::Text, ""},
    {IDCollect::collectNum, kProduction, As::Text, "0"},
    {DLW::DLW_Head, kSession, As::Text, "4401"},
    {OemDeviceName::deviceName, kSession, As::Text, ""},  // a missing name sets none
};
// clang-format on

std::string Read(const Case& c) {
    // The name is copied into a string so that it can be searched for the index mark.
    const std::string name(c.key.name);
    // A '%' in the name marks a key that is read with an index, such as the OEM device name. Only
    // the text branch below looks at this, so a row for such a key has to use As::Text.
    const bool indexed = name.find('%') != std::string::npos;
    switch (c.as) {
        case As::Text:
            // Nothing is stored under these keys in either file state, so the index 3 is
            // arbitrary: any entry would be missing and give the default.
            return indexed ? ReadText(c.key, 3, c.reader) : ReadText(c.key, c.reader);
        case As::Int:
            return std::to_string(ReadInt(c.key, c.reader));
        case As::On:
            // A switch is reported as a word, so a row that expects "on" cannot be met by an
            // integer read that happens to give 1.
            return IsOn(c.key, c.reader) ? "on" : "off";
    }
    // Reached only if a new kind of read is added without a branch above. No row expects "?", so
    // such a row fails instead of passing unnoticed.
    return "?";
}

// Holds the shared check in a fixture class because Logged() and the temporary station are
// protected members of StationTest.
class StationDefaults : public settingstest::StationTest {
  protected:
    // Needs a station where none of the table's keys is stored; a key present in the file would be
    // compared with a default it no longer uses.
    void ExpectDefaults() {
        for (const Case& c : kDefaults) {
            // The rows have no name of their own, so section, key and reader number are what
            // identifies a failing row.
            SCOPED_TRACE("[" + std::string(c.key.section) + "] " + std::string(c.key.name) +
                         " reader " + std::to_string(c.reader));
            EXPECT_EQ(Gbk(Read(c)), Gbk(c.expected));
        }
        // The range rules turn some defaults into other values.
        EXPECT_EQ(ReadThresholdTxSignal(), -20);  // its own default 10 is out of range
        // These functions take no reader argument, so they are checked apart from the table. The
        // values are what a caller gets after the range rule has been applied.
        EXPECT_EQ(ReadPIRStandardTime(), 3);
        EXPECT_EQ(ReadAbsoluteStandard(), 10);
        EXPECT_EQ(ReadDiffGetStdQTY(), 10);
        EXPECT_EQ(ReadFailDiffStdQTY(), 3);
        // The same value as the plain default of nWiFiSingnalStdBySearch in the table, so the rule
        // leaves it alone.
        EXPECT_EQ(ReadWiFiSignalStdBySearch(), -39);
        EXPECT_EQ(ReadAudioSleep(), 0);
        // The session's default of 2, not the 0 that the advanced OEM window gets for the same
        // setting.
        EXPECT_EQ(ReadSessionHDSensitivityIndex(), 2);
        // Falling back to a default is normal and must not be logged. The streamed part is
        // evaluated only when the check fails, so front() is not called on an empty list.
        EXPECT_TRUE(Logged().empty()) << Logged().front();
    }
};

// SetUp creates no Quorvex.ini, so these reads run without a file.
TEST_F(StationDefaults, MissingFileGivesEachReaderItsOwnDefault) {
    ExpectDefaults();
}

TEST_F(StationDefaults, FileWithoutTheSectionsGivesEachReaderItsOwnDefault) {
    ASSERT_TRUE(
        WriteIni("[IPCChecParamOld]\r\nDevIP=10.0.0.9\r\nbDevID=false\r\n"
                 "[Maker]\r\nM1=x\r\n"));
    ExpectDefaults();
}

// A reader the key names no default for gets nothing and one log line: it
// must not silently take another reader's value.
TEST_F(StationDefaults, ReaderWithoutItsOwnDefaultIsRefusedAndLogged) {
    // DevIP is stored here on purpose: a refused read must come back empty even though the file
    // has a value it could have returned.
    ASSERT_TRUE(WriteIni("[IPCChecParam]\r\nDevIP=10.0.0.9\r\n"));
    // Each call is a lambda without captures, which converts to a plain function pointer. All of
    // them return text, so the loop can check text, integer and switch reads in the same way.
    struct Misuse {
        const char* name;
        std::string (*call)();
    };
    // The rows cover a reader with no default, a key with no reader, an index missing or given
    // where none belongs, and a function that does not fit the key's kind.
    const Misuse cases[] = {
        {"reader without default", [] { return ReadText(IPCChecParam::DevIP, kProduction); }},
        {"key nobody reads",
         [] { return std::to_string(ReadInt(IPCChecParam::bMustExtendIDBy3630, kSession)); }},
        {"indexed key without index", [] { return ReadText(LablePrint::lable, kSettingsWnd); }},
        {"index on a plain key", [] { return ReadText(IPCChecParam::DevIP, 1, kSession); }},
        {"switch test of a text",
         [] { return std::string(IsOn(IPCChecParam::DevIP, kSession) ? "1" : ""); }},
        {"secret through the generic read",
         [] { return ReadText(IPCChecParam::password, kSettingsWnd); }},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared in SetUp, not between rows, so the lines are counted from here.
        const std::size_t before = Logged().size();
        const std::string got = c.call();
        // A refused text read gives "", a refused integer read gives 0, and a refused switch
        // counts as off, which its row turns into "".
        EXPECT_TRUE(got.empty() || got == "0") << got;
        // Exactly one line is wanted: none would hide the misuse, and two would mean it was
        // reported at two levels. The check is fatal because back() on the next line needs a line
        // to look at.
        ASSERT_EQ(Logged().size(), before + 1);
        // Looks only for an opening bracket, so the wording of the message can change without
        // breaking the test.
        EXPECT_NE(Logged().back().find("["), std::string::npos);
    }
}

}  // namespace
