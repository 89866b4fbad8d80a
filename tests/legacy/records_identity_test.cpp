// The main window's extended ID, capability code, device-type rules, test
// record, day's pass count and server settings: the flow's session in
// main-window mode against the camera simulator, a real SQLite file read
// back with the sqlite3 program.
#include <string>
#include <vector>

#include "legacy_records_sink.h"
#include "production/labelnum.h"
#include "production/testrecord.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "session/productionadapter.h"
#include "session/uploadsession.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

using camsim::Reply;
using camsim::Route;

// The check character computed here on its own: the byte sum of the body
// modulo 62 over digits, lower-case and upper-case letters.
std::string WithCheckChar(const std::string& body) {
    unsigned sum = 0;
    // Taken as unsigned, so a byte above 127 would add to the sum and not lower it.
    for (unsigned char c : body) {
        sum += c;
    }
    const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // For "0000057_A1B2C3D4E5" the bytes add up to 1033, and 1033 % 62 is 41. Places 0 to 9 are
    // digits, 10 to 35 lower case and 36 is 'A', so 41 is 'F' and the ID starts with "EF".
    return std::string("E") + alphabet[sum % 62] + body;
}

// Holds two sessions: flow_ in main-window mode, whose boxes and control texts land in sink_, and
// the base fixture's session_, which the tests use to show where a preview window differs.
class MainWindowRecords : public CameraSessionTest {
  protected:
    void SetUp() override {
        CameraSessionTest::SetUp();
        flow_ = legacytest::MakeMainWindowSession(sink_, camera_);
    }
    void TearDown() override {
        // The hooks are set outside the session and may refer to locals of a finished test, so
        // they are emptied before anything else.
        SetModuleCheckHooks({}, {});
        flow_.reset();
        CameraSessionTest::TearDown();
    }
    // Clears all texts first, so an index not given is empty. Empty and "false" are different:
    // with all nine empty the mask is -1, with one "false" it is 0.
    void SetCaps(const std::vector<std::pair<int, const char*>>& texts) {
        flow_->m_sCapability = {};
        for (const auto& [index, text] : texts) {
            flow_->m_sCapability[index] = text;
        }
    }
    // Reads the store with a separate program, so the check does not lean on the code that wrote
    // it. The output comes back raw, with a line break after each row, and a failing statement is
    // reported with the program's error text.
    std::string Sql(const std::string& statement) {
        const qvtest::ProgramResult r =
            qvtest::RunProgram({"sqlite3", Work("Recode_TestInfo.db"), statement});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    legacytest::RecordingSink sink_;
    std::unique_ptr<CDevTestSession> flow_;
};

// In these rows the digit before the last of the seven is the capability value: 5 from the search
// bits (1 + 4), 0 for "Wire", 1 for "4G". The last digit is 7 for the gateway and 1 for the
// cameras.
TEST_F(MainWindowRecords, ExtendedIdsForKnownIdsAndCodes) {
    struct Case {
        const char* name;
        int index;
        const char* type;
        bool gateway;
        std::vector<std::pair<int, const char*>> caps;
        const char* id;
        std::string expected;
    };
    const Case cases[] = {
        {"gateway, search bits 5",
         2,
         "T9M-4G",
         true,
         {{kSpLte, "true"}, {kSpSoundPair, "true"}},
         "A1B2C3D4E5",
         "EF0000057_A1B2C3D4E5"},
        {"nine empty texts, Wire",
         1,
         "Wire",
         false,
         {},
         "0123456789",
         WithCheckChar("0000001_0123456789")},
        {"Linkvisual bit only with its switch",
         1,
         "Wire",
         false,
         {{kSpLinkvisual, "true"}},
         "ZZZZZ00000",
         WithCheckChar("0000001_ZZZZZ00000")},
        {"4G camera, code 1",
         1,
         "4G",
         false,
         {},
         "Q1W2E3R4T5",
         WithCheckChar("0000011_Q1W2E3R4T5")},
    };
    // Both module checks are scripted to succeed, so no row depends on what the simulated camera
    // would answer.
    SetModuleCheckHooks([](CDevTestSession&) { return 0; }, [](CDevTestSession&) { return 0; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni({"[IPCChecParam]", std::string("sDevType=") + c.type});
        flow_->m_run.bUseExtendUID = 1;
        flow_->m_run.bLinkvisualDev = 0;
        flow_->iDeviceTypeIndex = c.index;
        flow_->m_bIsGateway = c.gateway ? 1 : 0;
        SetCaps(c.caps);
        EXPECT_EQ(flow_->MakeExtendedId(c.id), c.expected);
        EXPECT_EQ(flow_->m_sExtendId, c.expected) << "kept as the extended-ID text";
    }
    // Ties the helper to the literal ID of the first row; without it the other rows would rest on
    // the helper alone.
    EXPECT_EQ(WithCheckChar("0000057_A1B2C3D4E5"), "EF0000057_A1B2C3D4E5");

    // With the switch off the call must also wipe the ID left by the last row, or a later reader
    // would take the old camera's ID for the new one's.
    flow_->m_run.bUseExtendUID = 0;
    EXPECT_EQ(flow_->MakeExtendedId("0123456789"), "");
    EXPECT_EQ(flow_->m_sExtendId, "") << "the kept text is cleared";
}

// Nine texts, nine bits: the later five texts count for nothing, all nine
// empty is -1, and no model or firmware exception drops spQRPair.
TEST_F(MainWindowRecords, NineCapabilityBits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> caps;
        int linkvisual;
        // The text at index n gives the value 1 << n, so index 5 is 32, index 8 is 256 and all
        // nine make 511. -1 means none of the nine is known, while 0 means some are known and none
        // is "true".
        int mask;
    };
    const Case cases[] = {
        {"all nine",
         {{0, "true"},
          {1, "true"},
          {2, "true"},
          {3, "true"},
          {4, "true"},
          {5, "true"},
          {6, "true"},
          {7, "true"},
          {8, "true"}},
         1,
         511},
        {"Linkvisual switch off", {{kSpLinkvisual, "true"}, {kSpLte, "true"}}, 0, 1},
        {"Linkvisual switch on", {{kSpLinkvisual, "true"}}, 1, 32},
        {"only \"true\" counts", {{kSpFisheye, "TRUE"}, {kSpLimitMatch, "true"}}, 0, 256},
        {"later texts ignored", {{kSpMultiNet, "true"}, {kSpBlueTooth, "true"}}, 0, -1},
        {"all nine empty", {}, 1, -1},
        {"nine present, all false", {{kSpLte, "false"}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCaps(c.caps);
        // Only the Linkvisual text depends on this switch; the other eight count either way.
        flow_->m_run.bLinkvisualDev = c.linkvisual;
        EXPECT_EQ(flow_->GetSearchCapabilityBits(), c.mask);
    }
    // The preview window's session counts the later texts.
    SetCaps({{kSpMultiNet, "true"}});
    // The same texts go to both sessions, so only the mode can explain the different result: the
    // flow counts nine and would give -1, the preview session gives 1 << 10, which is 1024.
    session_->m_sCapability = flow_->m_sCapability;
    EXPECT_EQ(session_->GetSearchCapabilityBits(), 1 << 10);

    flow_->m_sDevModel = "F5-R-K";
    flow_->m_sFirmwareVersion = "3.0.0.0";
    SetCaps({{kSpQRPair, "true"}});
    // The text at index 3 keeps its value 8 for this model and firmware, and the stored text must
    // stay "true" as well.
    EXPECT_EQ(flow_->GetSearchCapabilityBits(), 8);
    EXPECT_EQ(flow_->m_sCapability[kSpQRPair], "true");
}

TEST_F(MainWindowRecords, CapabilityCodeFromTheConfiguredType) {
    struct Case {
        int index;
        const char* type;
        bool gateway;
        int code;
    };
    // The type is read together with the device index and the gateway flag: "T9M-2" at index 2
    // gives 0 for a gateway and -1 for a camera. A combination that no rule covers gives -1.
    const Case cases[] = {
        {0, "Wireless_Panoramic", false, 18},
        {1, "4G", false, 1},
        {1, "Wire_Wireless", false, 2},
        {1, "Wire", false, 0},
        {1, "Other", false, -1},
        {3, "Wireless", false, 2},
        {2, "T9M-2", true, 0},
        {2, "T9M-4G", true, 1},
        {4, "X", true, 1},
        {2, "T9M-2", false, -1},
    };
    // With no search text known, each row has to fall back on the configured type.
    SetCaps({});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.type);
        WriteIni({"[IPCChecParam]", std::string("sDevType=") + c.type});
        flow_->iDeviceTypeIndex = c.index;
        flow_->m_bIsGateway = c.gateway ? 1 : 0;
        EXPECT_EQ(flow_->GetCapabilityCode(), c.code);
    }
    // The settings still hold the last row, which gave -1 by its type. One known text is enough to
    // take the search bits instead: 1 << 1 is 2.
    SetCaps({{kSpWifiPair, "true"}});
    EXPECT_EQ(flow_->GetCapabilityCode(), 2);
    EXPECT_EQ(LogCount("通过搜索设备获取的能力集为:2"), 1);
    // One line for each of the ten rows; the eleventh call used the search bits and logged the
    // other line.
    EXPECT_EQ(LogCount("根据配置文件定义的设备类型，获取设备能力集"), 10);
    EXPECT_EQ(LogCount("设备能力集为:18"), 1);
    EXPECT_EQ(LogCount("-1 = 设备能力集"), 0) << "the main log, no window index";
    EXPECT_EQ(LogCount("-1 = 根据配置文件"), 0);
}

// The rules with scripted module answers: the box is the main window's,
// a refused rule blocks the label, "4G..." failing three times only blocks
// the label, and the gateway models' extended-ID refusal is not the main
// window's.
TEST_F(MainWindowRecords, DeviceTypeRules) {
    int wifi = 0;
    int fourG = 0;
    int fourGAsked = 0;
    // The hooks read the locals by reference, so a row changes the answers by assigning to them
    // without setting the hooks again.
    SetModuleCheckHooks([&](CDevTestSession&) { return wifi; },
                        [&](CDevTestSession&) {
                            ++fourGAsked;
                            return fourG;
                        });
    struct Case {
        const char* name;
        int index;
        const char* type;
        bool gateway;
        std::vector<std::pair<int, const char*>> caps;
        int wifi, fourG;
        int result;
        bool printAllowed;
        const char* box;  // nullptr: none
    };
    // The rows that carry search texts are judged by those texts alone. The gateway with only
    // spWifiPair is refused although the scripted 4G check would answer 0, and the panoramic row
    // fails for want of the fisheye text.
    const Case cases[] = {
        {"4G prefix, module answers", 1, "4G-Cat1", false, {}, 0, 0, 0, true, nullptr},
        {"4G prefix failing three times",
         1,
         "4G-Cat1",
         false,
         {},
         0,
         -1,
         0,
         false,
         "当前设备不是4G设备，请确认设备类型"},
        {"Wire_Wireless without Wi-Fi",
         1,
         "Wire_Wireless",
         false,
         {},
         -1,
         0,
         -1,
         false,
         "当前设备不是无线设备，请确认设备类型"},
        {"panoramic without fisheye",
         0,
         "Wireless_Panoramic",
         false,
         {{kSpLte, "true"}},
         0,
         0,
         -1,
         false,
         "当前设备不是无线全景设备，请确认设备类型"},
        {"empty type, index 1",
         1,
         "",
         false,
         {},
         0,
         0,
         -1,
         false,
         "测试配置文件ConfType参数有误，请检查配置文件"},
        {"unknown type without bits",
         1,
         "Odd",
         false,
         {},
         0,
         0,
         -1,
         false,
         "无法获取当前设备能力集，请检查当前设备是否为:Odd"},
        {"T9M-3 with bits passes", 2, "T9M-3", true, {{kSpLte, "true"}}, 0, 0, 0, true, nullptr},
        {"plain gateway",
         2,
         "GateWay",
         true,
         {},
         0,
         0,
         -1,
         false,
         "当前普通GateWay和IPC路由器不支持打印扩展ID"},
        {"T9M-4G camera", 2, "T9M-4G", false, {}, 0, 0, -1, false, "当前设备不是4G_GateWay"},
        {"T9M-4G gateway without spLte",
         2,
         "T9M-4G",
         true,
         {{kSpWifiPair, "true"}},
         0,
         0,
         -1,
         false,
         "当前GateWay 设备不是4G类型"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni({"[IPCChecParam]", std::string("sDevType=") + c.type});
        flow_->iDeviceTypeIndex = c.index;
        flow_->m_bIsGateway = c.gateway ? 1 : 0;
        // A refusal clears this flag, so it is set again for each row; otherwise a passing row
        // would inherit the block from the one before.
        flow_->m_bPrintAllowed = 1;
        SetCaps(c.caps);
        wifi = c.wifi;
        fourG = c.fourG;
        fourGAsked = 0;
        sink_.boxes.clear();
        EXPECT_EQ(flow_->CheckDeviceTypeRules(), c.result);
        EXPECT_EQ(flow_->m_bPrintAllowed.load() != 0, c.printAllowed);
        if (c.box == nullptr) {
            EXPECT_TRUE(sink_.boxes.empty());
        } else {
            EXPECT_EQ(sink_.boxes, std::vector<std::string>{c.box});
        }
        // Only the row with a failing 4G module gets here. It must be asked three times before the
        // label is blocked, and the rule still returns 0.
        if (c.fourG != 0) {
            EXPECT_EQ(fourGAsked, 3);
        }
    }
    // The main window's boxes go to the sink, so the fixture's own list has to stay empty over all
    // rows.
    EXPECT_TRUE(Boxes().empty()) << "no box outside the main window";

    // The same "4G..." type in a preview window is no 4G type.
    WriteIni({"[IPCChecParam]", "sDevType=4G-Cat1"});
    session_->iDeviceTypeIndex = 1;
    fourGAsked = 0;
    // The preview session refuses the type by its name and does not ask the module at all, though
    // the same hooks are still in place.
    EXPECT_EQ(session_->CheckDeviceTypeRules(), -1);
    EXPECT_EQ(fourGAsked, 0);
}

TEST_F(MainWindowRecords, DeviceTypeTextIntoItsControl) {
    struct Case {
        const char* type;
        int printIndex;
        const char* text;
        bool longText;
    };
    // With print index 1 a known type is shown in Chinese and an unknown one as it stands. An
    // empty type, or print index 0, falls back to the camera's model.
    const Case cases[] = {
        {"Wireless_Panoramic", 1, "无线全景", false},
        {"Wire", 1, "有线", false},
        {"", 1, "IPC-M1", false},
        {"SomethingLong", 1, "SomethingLong", true},
        {"Wire", 0, "IPC-M1", false},
    };
    flow_->m_sDevModel = "IPC-M1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WriteIni({"[IPCChecParam]", std::string("sDevType=") + c.type, "[NewParam]",
                  "lablePrintIndex=" + std::to_string(c.printIndex)});
        flow_->GetDeviceTypeText();
        EXPECT_EQ(sink_.controls[SessionOutput::Control::DeviceTypeText], c.text);
        // The row after the long text expects false again, so the flag has to be written on every
        // call and not only raised.
        EXPECT_EQ(flow_->m_bDevTypeTextLong, c.longText);
    }
}

// One row per type, MACs and identity read again from the camera, GBK
// texts stored byte for byte; no row while the camera is not connected or
// of no listed type.
TEST_F(MainWindowRecords, TestRecordRowsPerType) {
    // The model ends in four bytes above 127 that are not UTF-8. The hex dump below shows whether
    // they reach the store unchanged.
    camera_.AddRoute(Route::Scripted(
        "GET", "/NetSDK/System/deviceInfo",
        {Reply::Json("{\"serialNumber\":\"A2B3000000000000111A\",\"firmwareVersion\":\"3.1.0\","
                     "\"model\":\"IPC-\xb2\xe2\xca\xd4\",\"macAddress\":\"AA:01\","
                     "\"wirelessMacAddress\":\"BB:02\"}")}));
    // The 4G module answers once, then not; the Wi-Fi module not at all.
    camera_.AddRoute(Route::Scripted(
        "GET", "/NetSDK/Factory?cmd=Check4GModuleStatus",
        {Reply::Json(R"({"IMEI":{"code":"8612"}})"), Reply::Json(R"({"IMEI":{}})")}));
    // This answer turns down "Wire_Wireless" at index 1. "Wireless" at index 3 is stored all the
    // same, so that row does not depend on the Wi-Fi module.
    camera_.AddRoute(
        Route::Scripted("GET", "/NetSDK/Network/wireless/Status", {Reply::Json("\"false\"")}));
    struct Case {
        int index;
        const char* type;
        bool stored;
    };
    // The order matters: the two "4G" rows are alike and differ only in which scripted module
    // reply they meet. "Wire" is stored at index 1 but not at index 3, where it is not a listed
    // type.
    const Case cases[] = {
        {0, "Wireless_Panoramic", true},
        {1, "4G", true},
        {1, "4G", false},
        {1, "Wire_Wireless", false},
        {1, "Wire", true},
        {3, "Wireless", true},
        {3, "Wire", false},
    };
    // An old serial number that must not reach the store; every row below has to show the one read
    // from the camera.
    flow_->m_sDevSerial = "stale";
    flow_->m_bTestRunning = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WriteIni({"[IPCChecParam]", std::string("sDevType=") + c.type});
        flow_->iDeviceTypeIndex = c.index;
        EXPECT_EQ(flow_->InsertTestRecord("success"), c.stored);
    }
    // The model is compared in hex: 4950432D is "IPC-", and B2E2CAD4 are the four raw bytes.
    const std::string rest = "|A2B3000000000000111A|AA:01|BB:02|3.1.0|success|4950432DB2E2CAD4\n";
    // Sorted by rowid, the rows come in the order they were inserted, so the four stored cases
    // must appear in table order with nothing between them.
    EXPECT_EQ(Sql("select DevType, DevID, WireMAC, WirelessMAC, FirmwareVersion, TestResult, "
                  "hex(DevModel) from Record order by rowid"),
              "wireless_panoramic_Dev" + rest + "4G_Dev" + rest + "Wire_Dev" + rest +
                  "Wireless_Dev" + rest);

    flow_->m_bTestRunning = 0;
    WriteIni({"[IPCChecParam]", "sDevType=Wire"});
    flow_->iDeviceTypeIndex = 1;
    // Emptied here so that the count below covers this one call and not the seven before it.
    camera_.Log().Clear();
    EXPECT_FALSE(flow_->InsertTestRecord("fail"));
    EXPECT_EQ(Sql("select count(*) from Record"), "4\n");
    EXPECT_EQ(camera_.Log().Count(), 0u) << "nothing asked of a camera that is gone";
}

// Distinct IDs passed today, 00:00:00 to 23:59:59 included; a store that
// cannot be read gives -1 and the main log's line.
TEST_F(MainWindowRecords, PassedTodayCountsDistinctIds) {
    EXPECT_EQ(flow_->CountPassedToday(), -1) << "no store yet";
    // Only the serial number is filled in, as the count looks at the ID, the result and the time.
    SessionFields first;
    first.serialNumber = "A";
    ASSERT_TRUE(InsertTestRecordAs(first, "Wire_Dev", "success"));  // today 09:00
    EXPECT_EQ(flow_->CountPassedToday(), 1);
    // A has three passes today and counts once, B passes in the last second of the day. C is one
    // second too early, D failed and E falls on the next midnight, so the count is 2.
    Sql("insert into Record(DevID,TestResult,TestTime) values"
        "('A','success','2024-06-03 00:00:00'),('A','success','2024-06-03 12:00:00'),"
        "('B','success','2024-06-03 23:59:59'),('C','success','2024-06-02 23:59:59'),"
        "('D','fail','2024-06-03 10:00:00'),('E','success','2024-06-04 00:00:00')");
    EXPECT_EQ(flow_->CountPassedToday(), 2);

    // Taken as a starting value because the first call of this test, without a store, also failed.
    const int before = LogCount("数据库 查询合格设备数量 失败");
    // 4096 bytes of 'x' are no SQLite file, so the store exists but cannot be queried. That is a
    // different failure from the missing file above.
    ASSERT_TRUE(qvtest::WriteFile(Work("Recode_TestInfo.db"), std::string(4096, 'x')));
    EXPECT_EQ(flow_->CountPassedToday(), -1);
    EXPECT_EQ(LogCount("数据库 查询合格设备数量 失败"), before + 1);
    EXPECT_EQ(LogCount("-1 数据库"), 0);
}

TEST_F(MainWindowRecords, ServerSettingsCustomerIdAndThreeSwitches) {
    struct Case {
        const char* customer;  // nullptr: no key
        bool loaded;
    };
    // Customer numbers from 1 to 99 are accepted. A missing key, 0 and 100 are refused, which puts
    // a row on each side of both limits.
    const Case cases[] = {
        {nullptr, false}, {"0", false}, {"1", true}, {"99", true}, {"100", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customer == nullptr ? "missing" : c.customer);
        std::string ini = "[BaseSet]\r\nbDecodeUid=1\r\nbImageCheckWin=0\r\n";
        if (c.customer != nullptr) {
            ini += std::string("CustomerID=") + c.customer + "\r\n";
        }
        ASSERT_TRUE(qvtest::WriteFile(Work("SoftSetInfo.ini"), ini));
        EXPECT_EQ(flow_->LoadServerSettings(), c.loaded);
    }
    // Five loads but two lines: the settings are logged only for the accepted numbers 1 and 99.
    EXPECT_EQ(LogCount("客户ID"), 2);
    EXPECT_EQ(LogCount("解密UID"), 2);
    EXPECT_EQ(LogCount("图像测试弹窗"), 2);
    EXPECT_EQ(LogCount("需要已有ID"), 0) << "the main window reads three switches";
    EXPECT_EQ(LogCount("需要烧录ID后"), 0);
    ASSERT_TRUE(qvtest::WriteFile(Work("SoftSetInfo.ini"), "[BaseSet]\r\nCustomerID=7\r\n"));
    // The number belongs to a session, so what flow_ loaded above does not show up here.
    EXPECT_EQ(SessionCustomerId(*session_), 0) << "nothing loaded for the session yet";
    EXPECT_TRUE(session_->LoadServerSettings());
    // The preview session reads a switch that the main window leaves out, so this line, absent
    // after five main-window loads, now appears once.
    EXPECT_EQ(LogCount("需要烧录ID后"), 1);
    // The customer number every factory request of the session carries,
    // the printer-logo record of a label included.
    EXPECT_EQ(SessionCustomerId(*session_), 7);
}

}  // namespace
}  // namespace sessiontest
