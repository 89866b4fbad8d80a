// Whole cameras through the main window's flow with the real item bodies:
// the identity, network, storage, clock, MAC and reset rows against the
// simulated camera, the ID file and the serial registration at the end of
// a passed run, the lens, stitching and 4G rows, a failed run retested
// through the run's own table while the four preview windows test their
// own cameras, and a camera lost during the Wi-Fi item. Every wait runs on
// the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/modulereport.h"
#include "camsim/route.h"
#include "common/base64.h"
#include "custom/fourg.h"
#include "custom/singlechecks.h"
#include "legacy/legacycontrols.h"
#include "pl/time.h"
#include "qvtest/files.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/stationmainwindow.h"
#include "session/moduletestsprovider.h"
#include "session/prompts.h"
#include "settings/stationini.h"

namespace {

using camsim::Reply;
using camsim::Route;

class MainWindowItems : public qvtest::StationMainWindowTest {
  protected:
    void TearDown() override {
        if (HasFailure()) {
            std::printf("%s\n", MainLog().c_str());
            for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
                std::printf("main camera: %s %s\n", r.method.c_str(), r.target.c_str());
            }
            for (const std::string& line : StatusLines()) {
                std::printf("status: %s\n", line.c_str());
            }
        }
        StationMainWindowTest::TearDown();
        legacy::test::ResetSettingsOpened();
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> seen;
        for (const camsim::Request& r : MainCamera().Log().Snapshot()) {
            seen.push_back(r.method + " " + r.target);
        }
        return seen;
    }
};

// Whole cameras through the identity, network, storage, clock, MAC and
// reset rows with the items' real bodies: the camera's requests in the
// main window's order, the passed finish with its record, counter and ID
// file. The two cameras differ where the rows do: a wireless-MAC camera on
// the clock's current interface, the wired-MAC model on the older one
// (whose running check waits on the clock) with a 20-character ID that is
// registered on the record server.
struct RowsCase {
    const char* name;
    const char* model;
    const char* id;
    bool oldClock;
};

class MainWindowRows : public MainWindowItems, public testing::WithParamInterface<RowsCase> {};

TEST_P(MainWindowRows, IdentityAndRecordRowsRunTheirRealBodies) {
    const RowsCase& c = GetParam();
    camsim::Camera records;
    records.AddRoute(
        Route::Scripted("POST", "/UidMacApi/set_sn_mac.php", {Reply::Text(200, "ok")}));
    ASSERT_EQ(records.Start("127.0.0.1"), 0);
    OperatorPrompts prompts;
    prompts.serialEntry = [](CDevTestSession&) { return std::string("SN-7"); };
    SetOperatorPrompts(prompts);

    camsim::Identity id = MainCamera().State().GetIdentity();
    id.model = c.model;
    id.deviceId = c.id;
    MainCamera().State().SetIdentity(id);
    MainCamera().AddRoute(
        Route::Scripted("PUT", "/NetSDK/System/time/rtc", {Reply::Json("{\"statusCode\":0}")}));
    MainCamera().AddRoute(
        Route::Scripted("GET", "/NetSDK/System/time/rtc", {Reply::Text(200, "2000000000")}));
    MainCamera().AddRoute(Route::Scripted("PUT", "/NetSDK/System/time/localTime",
                                          {Reply::Json("{\"statusCode\":0}")}));
    MainCamera().AddRoute(Route::Scripted("GET", "/NetSDK/System/time/localTime",
                                          {Reply::Text(200, "\"2033-05-18T03:33:20+08:00\""),
                                           Reply::Text(200, "\"2033-05-18T03:33:26+08:00\"")}));
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "sdovbeginmac=00:11:22",
              "wiredbeginmac=00:11:22", "[NewParam]",
              std::string("doRtcOldInterface=") + (c.oldClock ? "1" : "0"), "bDov=1",
              "[RecordServer]", "Host=127.0.0.1:" + records.PortText()});
    EditOptions([](CCheckOptions& o) {
        o.bDevID = o.bDevVersion = o.bEncryptionChip = o.bNetwork = o.bSDCard = o.bRTC = 1;
        o.bwifimac = o.bRecoveryFactory = 1;
        o.bLed = 0;
        o.iDeviceTypeIndex = 1;  // a wired camera: its record's type
    });
    MainCamera().Log().Clear();
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntilMainIdle());

    // The identity read, then the rows in the table's order, then the
    // record's second read of the identity and MACs.
    std::vector<std::string> expected = {
        "GET /NetSDK/System/deviceInfo",
        "GET /netsdk/image/videomode",
        "GET /NetSDK/Factory?cmd=CheckEncryptionChip",  // row 6
        "GET /NetSDK/SDCard/Status",
        "GET /NetSDK/SDCard/CheckRW",  // row 9
    };
    const std::vector<std::string> clock =
        c.oldClock ? std::vector<std::string>{"PUT /NetSDK/System/time/localTime",
                                              "GET /NetSDK/System/time/localTime",
                                              "GET /NetSDK/System/time/localTime"}
                   : std::vector<std::string>{"PUT /NetSDK/System/time/rtc",
                                              "GET /NetSDK/System/time/rtc"};
    expected.insert(expected.end(), clock.begin(), clock.end());
    for (const char* r : {"GET /NetSDK/System/deviceInfo",         // rows 23/24: the MACs
                          "GET /netsdk/image/videomode",           // row 26: the valid area
                          "PUT /NetSDK/System/operation/default",  // row 30
                          "GET /NetSDK/System/deviceInfo", "GET /NetSDK/System/deviceInfo"}) {
        expected.push_back(r);
    }
    EXPECT_EQ(Requests(), expected);

    const std::vector<std::string> lines = StatusLines();
    auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char* line :
         {"设备ID检测合格!", "设备版本检测合格!", "授权校验成功!", "网卡检测合格!", "SD卡检测合格!",
          "设置RTC成功!", "RTC检测合格!", "恢复出厂设置成功!", "检测合格"}) {
        EXPECT_TRUE(has(line)) << line;
    }
    EXPECT_TRUE(has(c.oldClock ? "设备Mac地址校验成功" : "设备无线Mac地址校验成功"));
    EXPECT_TRUE(has(c.oldClock ? "S25-有线Mac地址" : "S18-WiFi Mac"));
    EXPECT_FALSE(has(c.oldClock ? "S18-WiFi Mac" : "S25-有线Mac地址")) << "one MAC row per model";
    EXPECT_TRUE(has(std::string(" 保存ID号") + c.id + " 成功"));

    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
    EXPECT_EQ(MainFlow().ResultState(), 2);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 0);
    EXPECT_EQ(Sql("Recode_TestInfo.db", "select DevType, DevID, TestResult from Record"),
              std::string("Wire_Dev|") + c.id + "|success\n");
    EXPECT_EQ(qvtest::ReadFile(Work("SaveIdDir/" + pl::FormatLocalTime("%Y-%m-%d") + "_ID.txt"))
                  .value_or(""),
              std::string(c.id) + "\r\n");

    // Only the 20-character ID is registered: the entered serial, the
    // camera's MACs, the station's record-server account.
    const std::vector<camsim::Request> posts = records.Log().Snapshot();
    if (c.oldClock) {
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].body, std::string("UID=") + c.id +
                                     "&sn=SN-7&mac=00%3A11%3A22%3A33%3A44%3A59&w_mac=00%3A11%3A22%"
                                     "3A33%3A44%3A56");
        EXPECT_EQ(Base64Decode(posts[0].HeaderValue("Authorization").value_or("").substr(6))
                      .rfind(std::string(qvtest::kStationRecordServerUser) + ":", 0),
                  0u);
        EXPECT_TRUE(has("流水号信息登记成功"));
        EXPECT_TRUE(has("流水号信息登记")) << "listed among the passed items";
    } else {
        EXPECT_TRUE(posts.empty());
        EXPECT_FALSE(has("流水号信息登记")) << "switched on, but not run for this ID";
    }
    SetOperatorPrompts({});
    records.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, MainWindowRows,
    testing::Values(RowsCase{"WirelessMacClockBySeconds", "QV-SIM5", "VRN10000000005", false},
                    RowsCase{"WiredMacOlderClockRegistered", "TR-58-3", "A2B3000000000000111A",
                             true}),
    [](const testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

// The fake module tests with the real DANA read and, for the flow, the real
// 4G test and a Wi-Fi module thread that only the test ends: started, it
// samples until the camera is gone.
class FlowModules : public sessiontest::FakeModuleTests {
  public:
    int ReadDanaleUid(CDevTestSession& s) override { return custom::ReadDanaleUid(s); }
    int Test4G(CDevTestSession& s) override {
        return s.InMainWindowMode() ? custom::Test4G(s) : FakeModuleTests::Test4G(s);
    }
    void StartWifiModuleTestThread(CDevTestSession& s) override {
        if (!s.InMainWindowMode()) {
            FakeModuleTests::StartWifiModuleTestThread(s);
            return;
        }
        s.m_bWifiModuleDone = 0;
        wifiSampling = true;
    }
    std::atomic<bool> wifiSampling{false};
};

class MainWindowWholeRuns : public MainWindowItems {
  protected:
    void SetUp() override {
        MainWindowItems::SetUp();
        SetModuleTestsProvider(&flowModules_);
    }
    void TearDown() override {
        MainWindowItems::TearDown();
        SetModuleTestsProvider(nullptr);
    }
    // The four windows' cameras pass their own device ID, DANA and SD card
    // items.
    void ConnectFourWindows() {
        for (int w = 0; w < 4; ++w) {
            Camera(w).AddRoute(
                Route::Scripted("GET", "/cgi-bin/danale_uid.cgi", {Reply::Text(200, "ok")}));
            Session(w);
        }
        for (int w = 0; w < 4; ++w) {
            Connect(w);
        }
    }
    bool FourWindowsDone() {
        if (!EachWindowFinished(1)) {
            return false;
        }
        for (int w = 0; w < 4; ++w) {
            if (!RunUntilIdle(w)) {
                return false;
            }
        }
        return true;
    }
    int Count(const std::string& request) {
        const std::vector<std::string> seen = Requests();
        return static_cast<int>(std::count(seen.begin(), seen.end(), request));
    }

    FlowModules flowModules_;
};

// The flow's camera fails DANA while the four windows test their own
// cameras; the retest (button 1081) runs only the DANA row again through
// the run's table, and the camera passes. The station's counts add up
// exactly across the five.
TEST_F(MainWindowWholeRuns, FailedDanaRetestedThroughTheRunsTableBesideFourWindows) {
    MainCamera().AddRoute(Route::Scripted("GET", "/cgi-bin/danale_uid.cgi",
                                          {Reply::Text(404, "no"), Reply::Text(200, "ok")}));
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "bSDCard=true", "[NewParam]",
              "bDANA=1"});
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.iDeviceTypeIndex = 1;
    });
    MainFlow();
    MainCamera().Log().Clear();
    ConnectFourWindows();
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(
        RunUntil([&] { return EachWindowFinished(1) && !MainFlow().TestThreadRunning(); }, 120000));
    ASSERT_TRUE(FourWindowsDone());

    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    EXPECT_EQ(MainFlow().Session().m_nDANAResult.load(), 1);
    EXPECT_EQ(MainFlow().Session().m_nSDCardResult.load(), 0);
    EXPECT_TRUE(MainEnabled(legacy::IDC_RETEST_FAILED));
    EXPECT_EQ(Count("GET /NetSDK/SDCard/Status"), 1);

    MainCamera().Log().Clear();
    ASSERT_EQ(MainFlow().StartRetestThread(), 1);
    ASSERT_TRUE(RunUntil([&] { return MainFlow().Finishes().size() == 2; }, 60000));
    Settle();

    EXPECT_EQ(MainFlow().Finishes(), (std::vector<bool>{false, true}));
    EXPECT_EQ(Count("GET /cgi-bin/danale_uid.cgi"), 1);
    EXPECT_EQ(Count("GET /NetSDK/SDCard/Status"), 0) << "a passed row is not run again";
    EXPECT_EQ(MainText(legacy::IDC_RESULT_BOX), "检测合格");
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 5);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 5);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(Sql("Recode_TestInfo.db",
                  "select DevID, TestResult from Record where DevID = "
                  "'VRN10000000005' order by rowid"),
              "VRN10000000005|fail\nVRN10000000005|success\n");
}

// The camera lost while its Wi-Fi module samples: the run waits for the
// module thread to leave, then ends with one failed finish and runs no
// later row.
TEST_F(MainWindowWholeRuns, UnplugDuringTheWifiItemEndsInOneFailedFinish) {
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "[NewParam]", "bDANA=1"});
    EditOptions([](CCheckOptions& o) {
        o.bLed = 0;
        o.bWIFIModule = 1;
        o.bRecoveryFactory = 1;  // a row after the Wi-Fi item
        o.iDeviceTypeIndex = 1;
    });
    MainCamera().AddRoute(
        Route::Scripted("GET", "/cgi-bin/danale_uid.cgi", {Reply::Text(200, "ok")}));
    MainFlow();
    ASSERT_TRUE(StartMainFlow());
    ASSERT_TRUE(RunUntil([&] { return flowModules_.wifiSampling.load(); }, 60000));
    AdvanceTime(3000);  // sampling
    Settle();
    MainFlow().SetConnected(false);
    MainFlow().Session().m_bWifiModuleDone = 1;  // the module thread notices and leaves
    ASSERT_TRUE(RunUntilMainIdle());

    const std::vector<std::string> lines = StatusLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "网络断开，检测退出"), 1);
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{false});
    EXPECT_EQ(Count("PUT /NetSDK/System/operation/default"), 0) << "no row after the loss";
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 0);
}

// The lens, stitching and 4G rows of one camera: the lens read, the
// stitching of a camera with no codec yet applied after its 2 s on the
// clock, the 4G report without re-checks and its three-field ICCID line.
TEST_F(MainWindowWholeRuns, LensStitchingAndFourGRowsPassACamera) {
    MainCamera().AddRoute(camsim::FourGReportRoute({camsim::FourGReport{}}));
    WriteIni({"[IPCChecParam]", "sDevType=Wire", "iDeviceTypeIndex=1", "bTest4G=1", "[4GSleep]",
              "Sleep=2000", "Count=3", "WorkSleep=3000", "WorkCount=4", "[4GTest]",
              "SignalVal=20"});
    EditOptions([](CCheckOptions& o) {
        o.bLed = o.bSDCard = 0;
        o.bStitching = 1;
        o.iDeviceTypeIndex = 1;
    });
    MainFlow();
    MainCamera().Log().Clear();
    ASSERT_TRUE(StartMainFlow());
    const std::uint64_t start = Clock().NowMs();
    ASSERT_TRUE(RunUntilMainIdle());
    EXPECT_GE(Clock().NowMs() - start, 2000u);
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "GET /NetSDK/System/deviceInfo",
                              "GET /netsdk/image/videomode",  // row 4: the lens
                              "GET /netsdk/image/videomode",  // row 22: the stitch parameters
                              "PUT /netsdk/image/videomode",
                              "GET /netsdk/image/videomode",  // row 26: the valid area
                              std::string("GET ") + camsim::kFourGStatusPath,  // row 32, once
                              "GET /NetSDK/System/deviceInfo",
                              "GET /NetSDK/System/deviceInfo",
                          }));
    const std::vector<std::string> lines = StatusLines();
    for (const char* line : {"开始打开图像拼接:", "图像拼接完成,参数已设置成功!", "4G模块检测合格",
                             "S14-图像拼接", "S28-4G卡测试"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    EXPECT_EQ(
        qvtest::ReadFile(Work("Save4GICCIDDir/" + pl::FormatLocalTime("%Y-%m-%d") + "_4GICCID.txt"))
            .value_or(""),
        "VRN10000000005\t89860312345678901234\t866123045678901\r\n");
    EXPECT_EQ(MainFlow().Finishes(), std::vector<bool>{true});
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 1);
}

}  // namespace
