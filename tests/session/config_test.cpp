// The session's settings as Init, LoadTestConfig and LoadAdvancedOemConfig
// read them from a real Quorvex.ini (GBK, CR LF), the daily counters, the
// serial-number log and ownership export wiring, the camera password's
// secrecy and the small record helpers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "production/snlog.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/programs.h"
#include "qvtest/sessionfakes.h"
#include "session/productionprovider.h"
#include "session_fixture.h"
#include "settings/camerapassword.h"
#include "settings/checkoptions.h"

namespace sessiontest {
namespace {

// One settings file and the check it must pass. The check takes the session as const, so it can
// run twice on the same session without changing what the second run sees.
struct ConfigCase {
    const char* name;
    std::vector<std::string> ini;
    std::function<void(const CDevTestSession&)> check;
    bool advanced = false;  // CCheckOptions badvanced
};

// Adds nothing to SessionTest. TEST_F takes its suite name from the fixture class, so a class of
// its own gives these tests the name SessionConfig.
class SessionConfig : public SessionTest {};

// Guards the switch forms of the settings: text switches where only "0" is
// off, "true" in any case, exact integers, the clamped sensitivity, the
// list values after ")" and the defaults of missing keys.
TEST_F(SessionConfig, SettingsReadAsTheStationWritesThem) {
    // A key without a value is not the same as a missing key: "iTestMode=" reads as 1, because the
    // empty text is not "0", while a section without the key leaves 0. The "true" switches go the
    // other way: bWiFiSignalCheck=yes is 0, but leaving the key out gives 1.
    const ConfigCase cases[] = {
        {"iTestMode 0",
         {"[IPCChecParam]", "iTestMode=0"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iTestMode, 0); }},
        {"iTestMode empty",
         {"[IPCChecParam]", "iTestMode="},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iTestMode, 1); }},
        {"iTestMode false",
         {"[IPCChecParam]", "iTestMode=false"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iTestMode, 1); }},
        {"iTestMode missing",
         {"[IPCChecParam]"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iTestMode, 0); }},
        {"iWifiSSIDisTrue 0 in capitals",
         {"[IPCChecParam]", "iWifiSSIDisTrue=0"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iWifiSSIDisTrue, 0); }},
        {"bWiFiSignalCheck missing",
         {"[IPCChecParam]"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.bWiFiSignalCheck, 1); }},
        {"bWiFiSignalCheck TRUE",
         {"[IPCChecParam]", "bWiFiSignalCheck=TRUE"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.bWiFiSignalCheck, 1); }},
        {"bWiFiSignalCheck yes",
         {"[IPCChecParam]", "bWiFiSignalCheck=yes"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.bWiFiSignalCheck, 0); }},
        {"HDSensitivityIndex 7",
         {"[AdvancedOEM]", "HDSensitivityIndex=7"},
         [](const CDevTestSession& s) {
             // An index past the end does not stop at the nearest valid entry. Index 4 gives
             // "highest", yet 7 gives "normal", and the Chinese text has to change along with the
             // English one.
             EXPECT_EQ(s.m_sHDSensitivity, "normal");
             EXPECT_EQ(qvtest::Gbk(s.m_sHDSensitivityCN), qvtest::Gbk("正常"));
         },
         true},
        {"HDSensitivityIndex -1",
         {"[AdvancedOEM]", "HDSensitivityIndex=-1"},
         [](const CDevTestSession& s) {
             // A negative index takes the same way out as one that is too large: -1 gives "normal"
             // in both languages.
             EXPECT_EQ(s.m_sHDSensitivity, "normal");
             EXPECT_EQ(qvtest::Gbk(s.m_sHDSensitivityCN), qvtest::Gbk("正常"));
         },
         true},
        {"HDSensitivityIndex 4",
         {"[AdvancedOEM]", "HDSensitivityIndex=4"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_sHDSensitivity, "highest"); },
         true},
        {"hzindex 0",
         {"[AdvancedOEM]", "bhz=true", "hzindex=0"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_nPowerLineHz, 50); },
         true},
        {"hzindex 3",
         {"[AdvancedOEM]", "bhz=True", "hzindex=3"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_nPowerLineHz, 60); },
         true},
        {"hz off",
         {"[AdvancedOEM]", "bhz=false", "hzindex=3"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_nPowerLineHz, 0); },
         true},
        {"OemDeviceName after the paren",
         {"[AdvancedOEM]", "bOemDeviceName=true", "OemDeviceNameindex=1", "[OemDeviceName]",
          "deviceName1=(1)ABC"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_sOemDeviceName, "ABC"); },
         true},
        {"OemDeviceName without paren",
         {"[AdvancedOEM]", "bOemDeviceName=true", "OemDeviceNameindex=2", "[OemDeviceName]",
          "deviceName2=ABC"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_sOemDeviceName, "ABC"); },
         true},
        {"OemLDC",
         {"[AdvancedOEM]", "bOemLDC=TRUE", "OemLDCindex=2", "[OemLDC]", "LDC2=(2)15"},
         [](const CDevTestSession& s) { EXPECT_DOUBLE_EQ(s.m_dOemLDC, 15.0); },
         true},
        {"ircut index",
         {"[AdvancedOEM]", "birCutControlMode=true", "iIrcutmodeIndex=1"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.m_sIrCutControlMode, "hardware"); },
         true},
        {"product index kept while advanced is on",
         {"[AdvancedOEM]", "bProductType=true", "iProductIndex=3"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iProductIndex, 3); },
         true},
        {"product index -1 while advanced is off",
         {"[AdvancedOEM]", "bProductType=true", "iProductIndex=3"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.iProductIndex, -1); }},
        {"DevIP missing",
         {"[IPCChecParam]"},
         [](const CDevTestSession& s) {
             // The section is there but both address keys are missing, so this sees the built-in
             // address. The port comes back as text, not as a number.
             std::string ip, port;
             s.GetDeviceAddress(ip, port);
             EXPECT_EQ(ip, "192.168.168.168");
             EXPECT_EQ(port, "80");
         }},
        {"bTUYA 1",
         {"[NewParam]", "bTUYA=1"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.bTUYA, 1); }},
        {"bTUYA 2",
         {"[NewParam]", "bTUYA=2"},
         [](const CDevTestSession& s) { EXPECT_EQ(s.bTUYA, 0); }},
        {"time-outs and account",
         {"[IPCChecParam]", "iResetKeyTimeout=7", "account=tester", "DevPort=8080"},
         [](const CDevTestSession& s) {
             // The file sets just the reset key time-out, the account and the port. The values 30,
             // 0 and 1 below are therefore defaults, which shows that reading some keys does not
             // disturb the missing ones.
             EXPECT_EQ(s.iResetKeyTimeout, 7);
             EXPECT_EQ(s.iScanCodeTimeout, 30);
             EXPECT_EQ(s.account, "tester");
             EXPECT_EQ(s.deviceSonType, 0);
             EXPECT_EQ(s.bAutoYTCtrlByDev, 1);
         }},
    };
    // Each case goes through two readings: the one made while the session is built and the one
    // made by LoadTestConfig. A field set by the first but cleared or read differently by the
    // second fails at the second check.
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be in place before MakeSession, because the session that comes back
        // already holds the settings.
        WriteIni(c.ini);
        // The check options are one shared record that outlives a case, so the flag is set for
        // each case, also when it is 0. The two iProductIndex=3 cases use the same file and differ
        // in this flag alone: 3 with it on, -1 with it off.
        GetCheckOptions()->badvanced = c.advanced ? 1 : 0;
        auto session = MakeSession();
        c.check(*session);
        session->LoadTestConfig();  // every test start copies again
        c.check(*session);
    }
}

// Guards the item switches and values copied from the check options at
// every test start (the settings window fills the record).
TEST_F(SessionConfig, TestStartCopiesTheCheckOptions) {
    // The session is built before the options change, so the values below can reach it only
    // through the LoadTestConfig call.
    auto session = MakeSession();
    // A reference, not a copy: the assignments must change the shared record that LoadTestConfig
    // reads.
    CCheckOptions& o = *GetCheckOptions();
    o.bSDCard = 1;
    o.bLed = 2;  // only 1 switches an item on
    o.iAudioStreamIndex = 2;
    o.bPrint = 1;
    o.iDeviceTypeIndex = 2;
    // The label sizes are held as text in the options and as numbers in the layout. "161" must
    // arrive as the integer 161 in slot 7, while slot 0, whose text was left empty, becomes 0.
    o.GWordpx = "161";
    o.sRightstr = "Right";
    session->LoadTestConfig();
    EXPECT_EQ(session->bSDCard, 1);
    EXPECT_EQ(session->bLed, 0);
    EXPECT_EQ(session->m_nAudioStreamMode, 2);
    EXPECT_EQ(session->bPrint, 1);
    EXPECT_EQ(session->iDeviceTypeIndex, 2);
    EXPECT_EQ(session->m_LabelLayout.values[7], 161);
    EXPECT_EQ(session->m_LabelLayout.values[0], 0);  // an empty text is 0
    EXPECT_EQ(session->m_LabelLayout.sRightstr, "Right");
}

// Guards the initial values the windows and the finish rely on.
TEST_F(SessionConfig, ConstructionGivesTheInitialValues) {
    // Flags and results start from different values on purpose of the checks: the Wi-Fi module
    // counts as done (1) before any test, the reset key does not (0), and four of the results
    // start at -1. A changed start value shows up here first.
    auto session = MakeSession();
    EXPECT_EQ(session->m_bTestEnabled.load(), 1);
    EXPECT_EQ(session->m_bTalkIdle.load(), 1);
    EXPECT_EQ(session->m_nValidAreaResult.load(), -1);
    EXPECT_EQ(session->m_nAgingResult.load(), -1);
    EXPECT_EQ(session->m_nDevIDResult.load(), -1);
    EXPECT_EQ(session->m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(session->m_bResetKeyDone.load(), 0);
    EXPECT_EQ(session->m_nLastResult.load(), -1);
    // WindowMembersKeepTheirContract sees Is4GTestRunning turn true once m_n4GResult is -1. The 4G
    // result therefore must not share the -1 that the other results start with, or a new session
    // would look busy.
    EXPECT_FALSE(session->Is4GTestRunning());
    EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(session->m_pUploadStore != nullptr, true);
    EXPECT_EQ(session->m_nPassedToday.load(), 0);  // the default provider counts -1
    // No kind may start out as passed; a mark appears only after SetManualVerdict. The stream text
    // names the kind that failed.
    for (const char* kind : {"WLight", "IRLight", "ARLight", "YT"}) {
        EXPECT_FALSE(session->GetManualVerdict(kind)) << kind;
    }
    // Init must stand being repeated on a session that is already set up. It answers 1 here,
    // whereas StartTest answers 0 when it accepts a start.
    EXPECT_EQ(session->Init(), 1);  // the window runs it once more
    // The account line is expected from the set-up inside MakeSession and again from the Init call
    // above, hence at least two.
    EXPECT_GE(LogCount("产测时的 设备用户名 = admin"), 2);
}

// Kinds are matched exactly, upper and lower case included, and each has its own mark: setting
// IRLight leaves WLight false, and asking for "irlight" finds nothing. A mark can also be taken
// back with false.
TEST_F(SessionConfig, ManualVerdictMarksKeepTheirKindOnly) {
    auto session = MakeSession();
    session->SetManualVerdict("IRLight", true);
    session->SetManualVerdict("Light", true);  // not a kind: ignored
    EXPECT_TRUE(session->GetManualVerdict("IRLight"));
    EXPECT_FALSE(session->GetManualVerdict("WLight"));
    EXPECT_FALSE(session->GetManualVerdict("irlight"));
    session->SetManualVerdict("IRLight", false);
    EXPECT_FALSE(session->GetManualVerdict("IRLight"));
}

// Guards the day change: the counters reset only when the stored day
// differs, and a second Init on the same day keeps them.
TEST_F(SessionConfig, CountersResetOnlyOnANewDay) {
    // The stored day equals the fixture's day, 2024-06-03, so the counts 5, 3 and 2 have to
    // survive the start.
    WriteIni(
        {"[IPCChecParam]", "sBeginTime=2024-06-03", "nTotalNum=5", "nSuccessNum=3", "nFailNum=2"});
    auto same = MakeSession();
    EXPECT_EQ(same->nTotalNum.load(), 5);
    EXPECT_EQ(same->nSuccessNum.load(), 3);
    EXPECT_EQ(same->nFailNum.load(), 2);

    // The same counts, stored one day earlier. The date is the single difference from the file
    // above, so it alone must cause the reset.
    WriteIni(
        {"[IPCChecParam]", "sBeginTime=2024-06-02", "nTotalNum=5", "nSuccessNum=3", "nFailNum=2"});
    auto fresh = MakeSession();
    EXPECT_EQ(fresh->nTotalNum.load(), 0);
    EXPECT_EQ(fresh->sBeginTime, kToday);
    // The reset has to reach the file as well. With the old day still stored, the next start on
    // the same day would clear the counters again and lose that day's counts. An unreadable file
    // becomes empty text and fails the searches. Including CR LF in the search text pins the whole
    // value, so nTotalNum=0 cannot match the start of a longer one.
    const std::string ini = qvtest::ReadFile(IniPath()).value_or("");
    EXPECT_NE(ini.find("sBeginTime=2024-06-03\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("nTotalNum=0\r\n"), std::string::npos) << ini;
}

// Guards the password's secrecy: it reaches the session, never a log.
TEST_F(SessionConfig, CameraPasswordReachesTheSessionOnly) {
    WriteIni({"[IPCChecParam]", "account=admin"});
    // An ASSERT, because the two searches at the end look for something absent: if the password
    // had never been stored, they would pass without proving anything.
    ASSERT_EQ(cfg::WriteCameraPassword("Pw-Camera-9137"), cfg::kPasswordOk);
    auto session = MakeSession();
    EXPECT_EQ(session->password, "Pw-Camera-9137");
    // Searches the content of all files in the log folder, not just the main log. The ini is
    // searched next, since the password must not be stored there in plain text either.
    EXPECT_EQ(qvtest::AllFilesBelow(Work("logs")).find("Pw-Camera-9137"), std::string::npos);
    EXPECT_EQ(qvtest::ReadFile(IniPath()).value_or("").find("Pw-Camera-9137"), std::string::npos);
}

// The customer name becomes a folder between "log" and the file, and the file name carries the
// day. The file must exist as soon as the session is built, before any serial number is logged.
TEST_F(SessionConfig, SerialNumberLogLandsInTheLogFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        const char* file;
    } cases[] = {
        {"no customer", {"[CloudStorage]"}, "log/snlog_20240603.txt"},
        {"customer", {"[CloudStorage]", "customerName=ACME"}, "log/ACME/snlog_20240603.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The serial-number log's state does not belong to a session, so it is reset for each
        // case. Otherwise the second case could carry on with what the first one opened.
        qvproduction::test::ResetSnLog();
        WriteIni(c.ini);
        auto session = MakeSession();
        EXPECT_EQ(session->m_bSnLogEnabled.load(), 1);
        EXPECT_TRUE(qvtest::ReadFile(Work(c.file)).has_value());
    }
    // Checked after both cases: a successful start shows no message box.
    EXPECT_TRUE(Boxes().empty());
}

// Guards the start-up's failures: the operator is told and logging is off,
// and the session goes on.
TEST_F(SessionConfig, SerialNumberLogFailuresTurnLoggingOff) {
    // The customer name is used as a folder name, so a slash in it would add a path level. Such a
    // name is refused instead of creating folders a and b.
    WriteIni({"[CloudStorage]", "customerName=a/b"});
    auto unsafe = MakeSession();
    EXPECT_EQ(unsafe->m_bSnLogEnabled.load(), 0);
    // An ASSERT, because the next lines index the first box and must not run on an empty list.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(qvtest::Gbk(Boxes()[0].caption), qvtest::Gbk("警告"));
    // rfind with position 0 can match only at the start of the text, so this is a prefix test. The
    // reason after the prefix is left open.
    EXPECT_EQ(Boxes()[0].text.rfind("无法创建序列号导入文件，原因是", 0), 0u);

    WriteIni({"[CloudStorage]"});
    // The secrets now hold the word but no SnLogKey entry, so this start fails for a different
    // reason than the folder name. The boxes of both sessions add up, which makes the new one
    // number 2, at index 1, and its text has to name the missing entry.
    WriteSecrets(std::string("SnLogWord=") + kDummyWord + "\n");
    auto noKey = MakeSession();
    EXPECT_EQ(noKey->m_bSnLogEnabled.load(), 0);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_NE(Boxes()[1].text.find("SnLogKey"), std::string::npos);
}

TEST_F(SessionConfig, OwnershipExportFailureIsLoggedAndShown) {
    // Declared before the sessions, so it is destroyed after them; the provider is registered by
    // address and must outlive its users.
    FakeProduction production;
    production.recordIdBelong = true;
    // The maker code becomes part of the export's file name, where "../x" would lead out of the
    // IDBelong folder. The start must refuse it, write one log line and show one warning.
    production.makerCode = "../x";
    SetProductionProvider(&production);
    auto session = MakeSession();
    EXPECT_EQ(LogCount("无法创建设备ID归属文件，原因是"), 1);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text.rfind("无法创建设备ID归属文件，原因是", 0), 0u);
    EXPECT_EQ(qvtest::Gbk(Boxes()[0].caption), qvtest::Gbk("警告"));

    // Changing the registered object is enough, with no second SetProductionProvider call. The
    // next session uses M01 and creates the file named from the day, the maker code and the dealer
    // code.
    production.makerCode = "M01";
    auto good = MakeSession();
    EXPECT_TRUE(qvtest::ReadFile(Work("IDBelong/20240603-M01-D01.txt")).has_value());
}

// Guards the providers' default: every missing operation says so once per
// run, and fails.
TEST_F(SessionConfig, MissingProvidersFailAndSaySoOncePerRun) {
    auto session = MakeSession();
    std::string reason;
    EXPECT_NE(session->CheckCapabilities(reason), 0);
    EXPECT_NE(session->CheckCapabilities(reason), 0);
    EXPECT_EQ(LogCount("定制/模块测试功能未安装: CheckCapabilities"), 1);
    // The two versions differ, yet the answer is 0: without a provider no comparison takes place.
    EXPECT_EQ(session->CompareVersion("1.0.0.1", "2.0.0.1"), 0);
    EXPECT_EQ(session->PrintLabel("ID1", 0), PrintResult::Printed);  // nothing to print
    EXPECT_EQ(session->CountPassedToday(), -1);
    EXPECT_EQ(session->bRecordIDBelong, 1);  // real settings: bRecordIDBelong defaults to "true"
    EXPECT_EQ(session->Test4G(), 1);
    session->bWIFIModule = 1;
    // This flag starts at 1, so it is cleared first; otherwise the check after the thread start
    // would pass even if nothing had happened. With no module test installed, the start must still
    // set the flag back to 1 and leave result 1, or a finish waiting for the flag would have no
    // end.
    session->m_bWifiModuleDone = 0;
    session->StartWifiModuleTestThread();
    EXPECT_EQ(session->m_bWifiModuleDone.load(), 1);
    EXPECT_EQ(session->m_nWIFIModuleResult.load(), 1);
    // Starting a test opens a new run, which lets the missing operation be reported again: the two
    // calls above gave one line, and the call below makes it two.
    ASSERT_EQ(session->StartTest(nullptr, 0), 0);  // a new run
    EXPECT_NE(session->CheckCapabilities(reason), 0);
    EXPECT_EQ(LogCount("定制/模块测试功能未安装: CheckCapabilities"), 2);
}

TEST_F(SessionConfig, ProvidersReceiveTheSession) {
    // Registered before MakeSession, because the two load calls counted below happen while the
    // session is being set up.
    FakeModuleTests modules;
    SetModuleTestsProvider(&modules);
    auto session = MakeSession();
    EXPECT_EQ(modules.Count("LoadSimOperatorHeads"), 1);
    EXPECT_EQ(modules.Count("LoadCapabilityCheckSettings"), 1);
    std::string reason;
    EXPECT_EQ(session->CustomizeRecordStream("main", reason), true);
    EXPECT_EQ(modules.Count("CustomizeRecordStream main"), 1);
    // The search text is the common beginning of the notice without an operation name, so it
    // covers every operation: with a provider installed, no such line may appear.
    EXPECT_EQ(LogCount("定制/模块测试功能未安装"), 0);
}

TEST_F(SessionConfig, WindowMembersKeepTheirContract) {
    auto session = MakeSession();
    session->TestStarted() = 1;
    // An open settings window blocks the start with -1. The refused call is not counted either:
    // after the accepted one, StartTestCalls is 1, not 2.
    session->m_bSettingOpen = 1;
    EXPECT_EQ(session->StartTest(nullptr, 0), -1);
    session->m_bSettingOpen = 0;
    EXPECT_EQ(session->StartTest(nullptr, 2), 0);
    EXPECT_EQ(session->StartTestCalls(), 1);
    EXPECT_EQ(session->StopTest(0, 0), 1);
    EXPECT_EQ(session->TestStarted().load(), 0);
    session->bPIRdebug = 1;  // the debug mode shows each trigger as the status
    session->OnPirTriggered(5, 0);
    session->OnPirTriggered(5, 0);
    EXPECT_EQ(session->m_nPIRTriggerCount.load(), 2);
    // Kept as a copy, since the reference to the last event below needs a list that stays alive.
    const std::vector<std::string> events = cells_[0].Events();
    ASSERT_FALSE(events.empty());
    const std::string& shown = events.back();  // "Result:<time>  触发次数 2:1"
    EXPECT_EQ(shown.rfind("Result:2024-06-03 ", 0), 0u) << qvtest::DescribeGbk(shown);
    const std::string tail = "  触发次数 2:1";
    // Sizes are unsigned, so a text shorter than the tail would make the subtraction wrap to a
    // huge position. The time of day between the prefix and the tail is not compared.
    ASSERT_GT(shown.size(), tail.size());
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << qvtest::DescribeGbk(shown);
    session->m_n4GResult = -1;
    EXPECT_TRUE(session->Is4GTestRunning());
    session->SetRouterAddress("10.1.1.2");
    EXPECT_EQ(session->RouterAddress(), "10.1.1.2");
}

// Guards the record forwarders: the session's own fields reach the stores.
TEST_F(SessionConfig, RecordsTakeTheSessionsFields) {
    auto session = MakeSession();
    session->m_sDevSerial = "QVSIM0000000000000001";
    session->m_sDevModel = "QV-SIM1";
    session->m_sFirmwareVersion = "V1.0.0.1";
    EXPECT_TRUE(session->InsertTestRecord("success"));
    // Reads the table directly instead of through the session. Comparing the whole output, with
    // columns joined by "|" and a line end per row, also proves that exactly one row was written.
    EXPECT_EQ(qvtest::Sqlite3(Work("Recode_TestInfo.db"),
                              "select DevID, DevModel, FirmwareVersion, TestResult from Record"),
              "QVSIM0000000000000001|QV-SIM1|V1.0.0.1|success\n");
    EXPECT_TRUE(session->InsertIdBelongRecord("QVSIM0000000000000001", "Maker", "M01", "Dealer",
                                              "D01", "QV-SIM1", "PID1"));
    EXPECT_EQ(qvtest::Sqlite3(Work("Recode_IDBelong.db"), "select DeviceID, MakerCode from Record"),
              "QVSIM0000000000000001|M01\n");
    // Without a device ID the row could not be assigned to a device, so the insert is refused. The
    // empty last argument is not what this call is about.
    EXPECT_FALSE(session->InsertIdBelongRecord("", "Maker", "M01", "Dealer", "D01", "QV-SIM1", ""));
}

TEST(SessionRecords, HelpersClearAndCheck) {
    SessionRecord record;
    // Fills the record with a pattern other than zero, so that a byte the clear skips still shows
    // 0x5A instead of passing by luck.
    std::memset(&record, 0x5A, sizeof record);
    SessionRecordClear(&record);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
        // An ASSERT ends the test at the first byte left over; an EXPECT would report each one of
        // them.
        ASSERT_EQ(bytes[i], 0) << i;
    }
    // Seven flags followed by a marker. The clear must reach index 6 and leave the 9 at index 7
    // alone, which catches a loop that runs one too short or one too far.
    std::uint8_t flags[8] = {1, 1, 1, 1, 1, 1, 1, 9};
    SessionFlagsClear(flags);
    EXPECT_EQ(flags[6], 0);
    EXPECT_EQ(flags[7], 9);
    EXPECT_TRUE(IsAllDigits("0123456789"));
    // Empty text holds no wrong character but is still not a number, so it must be rejected
    // explicitly. A minus sign counts as a non-digit.
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_FALSE(IsAllDigits("-1"));
}

}  // namespace
}  // namespace sessiontest
