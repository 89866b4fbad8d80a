// The identity read of the main window's single-camera flow, up to the
// point where its run would start: the flow's session in main-window mode
// on the real main window against a simulated camera (and the reference
// gateway plugin), with RunTests replaced so the read is seen alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "common/base64.h"
#include "common/camerarequest.h"
#include "legacy/legacycontrols.h"
#include "pl/ui/wnd.h"
#include "qvtest/camerabudgets.h"
#include "session/deviceinfo.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "windowfixture.h"

namespace {

using camsim::Reply;
using wintest::IndexOf;
using wintest::MainWindowTest;

constexpr char kCameraInfo[] = "/NetSDK/System/deviceInfo";
constexpr char kGatewayInfo[] = "/netsdk/Stat/DeviceInfo";
constexpr char kAgain[] = "该设备已检测合格，是否重新检测？";

class LegacyIdentity : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        legacy::test::ResetSettingsOpened();
        budgets_.Set(qvtest::CameraBudgets::kLoadedMachineMs);
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        budgets_.Restore();
        legacy::test::ResetSettingsOpened();
    }
    // The main window and its flow's session on the simulated camera; the
    // run that would follow the read only counts and leaves `runResult_`
    // as the finish would.
    CDevTestSession& OpenFlow(const std::string& ini = "") {
        CQuorvexDlg& dlg = Open(ini);
        CDevTestSession& s = dlg.Flow().Session();
        s.SetDeviceAddress("127.0.0.1", camera_.PortText());
        s.SetRunTestsSeam([this, &s] {
            ++runs_;
            s.m_nResultState = runResult_;
            return 1;
        });
        return s;
    }
    void Answer(const char* path, std::vector<Reply> replies) {
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted("GET", path, std::move(replies)));
    }
    std::string Text(int id) { return dlg_->GetDlgItemText(id); }
    bool Enabled(int id) {
        return pl::ui::IsWindowEnabled(pl::ui::GetDlgItem(dlg_->GetSafeHwnd(), id));
    }
    bool Logged(const std::string& line) { return IndexOf(LogLines(), line) >= 0; }

    camsim::Camera camera_;
    qvtest::CameraBudgets budgets_;
    int runs_ = 0;
    int runResult_ = 2;
};

std::string CameraInfo(const std::string& serial, const std::string& version = "V1.0",
                       const std::string& model = "QV-SIM1", const std::string& extra = "") {
    return R"({"serialNumber":")" + serial + R"(","firmwareVersion":")" + version +
           R"(","model":")" + model + "\"" + extra + "}";
}

// An identity the flow cannot read asks the operator, whatever the answer
// nothing runs; results-refresh mode asks nothing.
TEST_F(LegacyIdentity, UnreadableIdentityAsksAndStops) {
    const struct {
        const char* name;
        Reply reply;
        int deviceTypeIndex;
        const char* question;  // nullptr: none
        int answer;
        const char* logged;
    } cases[] = {
        {"not JSON", Reply::Text(200, "<html>"), 0, "未能获得设备信息数据，是否重新测试？",
         pl::IDYES, "获取设备信息时返回信息为空"},
        {"no serialNumber", Reply::Json(R"({"firmwareVersion":"V1"})"), 0,
         "未能获得设备序列号数据，是否重新测试？", pl::IDNO,
         "获取设备ID为空,未检测到serialNumber字段"},
        {"refresh mode", Reply::Json(R"({"firmwareVersion":"V1"})"), 2, nullptr, 0,
         "获取设备ID为空,未检测到serialNumber字段"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDevTestSession& s = OpenFlow();
        s.iDeviceTypeIndex = c.deviceTypeIndex;
        Answer(kCameraInfo, {c.reply});
        if (c.question != nullptr) {
            Boxes().Expect(c.question, c.answer);
        }
        const std::size_t boxesBefore = Boxes().shown().size();
        EXPECT_EQ(s.FetchDeviceInfoAndRun(), -1);
        EXPECT_EQ(runs_, 0);
        EXPECT_TRUE(Logged(c.logged)) << "main log, no window index";
        const auto shown = Boxes().shown();
        ASSERT_EQ(shown.size(), boxesBefore + (c.question != nullptr ? 1 : 0));
        if (c.question != nullptr) {
            EXPECT_EQ(shown.back().caption, "提示");
            EXPECT_EQ(shown.back().flags & 0xF, static_cast<pl::UINT>(pl::MB_YESNO));
            EXPECT_EQ(shown.back().owner, dlg_->GetSafeHwnd());
        }
        EXPECT_EQ(s.m_bTestStarted.load(), 0) << "the answer is not used";
        Close();
    }
}

TEST_F(LegacyIdentity, FailedRequestShowsLogsAndGivesTheButtonsBack) {
    CDevTestSession& s = OpenFlow();
    Answer(kCameraInfo, {Reply::Text(404, "")});
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), -1);
    Settle();
    EXPECT_EQ(Text(legacy::IDC_STATUS_BOX), "获取设备信息失败（错误码：404）\r\n不支持的接口\r\n");
    EXPECT_TRUE(Logged("获取设备信息失败（错误码：404）"));
    EXPECT_TRUE(Logged("不支持的接口"));
    EXPECT_EQ(s.m_nResultState.load(), 1);
    EXPECT_TRUE(Enabled(legacy::IDC_TEST_CONFIG));
    EXPECT_TRUE(Enabled(legacy::IDC_RETEST_FAILED));
    EXPECT_EQ(runs_, 0);
}

// A camera read with the flow's own differences: its boxes, the model line
// with its own line end, the MAC pair in the collect log without the
// "wmacAddress" fallback, and nothing from the release date.
TEST_F(LegacyIdentity, ReadFillsTheFlowsBoxesAndCollectLog) {
    CDevTestSession& s = OpenFlow();
    ASSERT_FALSE(GetLogFilePath().empty());  // the collect log lives in the main log's folder
    Answer(kCameraInfo,
           {Reply::Json(CameraInfo("VRN12345678901", "V3.2", "QV-SIM1",
                                   R"(,"macAddress":"00:11","wmacAddress":"00:22")"))});
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    Settle();
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(Text(legacy::IDC_DEVICE_ID_BOX), "VRN12345678901");
    EXPECT_EQ(Text(legacy::IDC_VERSION_BOX), "V3.2");
    EXPECT_EQ(Text(legacy::IDC_RESULT_BOX), "测试中...");
    EXPECT_FALSE(Enabled(legacy::IDC_TEST_CONFIG));
    EXPECT_EQ(Text(legacy::IDC_STATUS_BOX), "设备Model:QV-SIM1\r\n\r\n");
    EXPECT_EQ(s.m_sWirelessMac, "");
    EXPECT_EQ(qvtest::AllFilesBelow(tmp_.Path("Pelmora_log/Collect")), "00:11,\r\n");
    EXPECT_EQ(qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")).find("固件发布日期"),
              std::string::npos);
}

// The retest's second read fills the same boxes and starts nothing.
TEST_F(LegacyIdentity, QueryFillsTheBoxesOnly) {
    CDevTestSession& s = OpenFlow();
    Answer(kCameraInfo, {Reply::Json(CameraInfo("VRN00000000007", "V9.1"))});
    std::string version, id, model;
    EXPECT_EQ(s.QueryDeviceInfo(version, id, model), 0);
    Settle();
    EXPECT_EQ(Text(legacy::IDC_DEVICE_ID_BOX), "VRN00000000007");
    EXPECT_EQ(Text(legacy::IDC_VERSION_BOX), "V9.1");
    EXPECT_EQ(runs_, 0);
}

// The same camera again: after a passed run only the operator's Yes tests
// it again; after a failed run, or for another camera, nobody is asked.
TEST_F(LegacyIdentity, PassedCameraIsTestedAgainOnlyOnYes) {
    CDevTestSession& s = OpenFlow();
    Answer(kCameraInfo, {Reply::Json(CameraInfo("VRN00000000001"))});
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    EXPECT_EQ(runs_, 1);

    Boxes().Expect(kAgain, pl::IDNO);
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    Settle();
    EXPECT_EQ(runs_, 1) << "No: no run";
    EXPECT_EQ(s.m_nResultState.load(), 2);
    EXPECT_EQ(Text(legacy::IDC_RESULT_BOX), "检测合格");
    EXPECT_TRUE(Enabled(legacy::IDC_TEST_CONFIG));

    Boxes().Expect(kAgain, pl::IDYES);
    runResult_ = 1;  // this run fails
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    EXPECT_EQ(runs_, 2);
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0) << "after a failed run: no question";
    EXPECT_EQ(runs_, 3);

    runResult_ = 2;
    Answer(kCameraInfo, {Reply::Json(CameraInfo("VRN00000000002"))});
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0) << "another camera: no question";
    EXPECT_EQ(runs_, 4);
    Boxes().Expect(kAgain, pl::IDNO);
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    EXPECT_EQ(runs_, 4);
}

// Another batch than the first camera's stops the flow's operator with a
// box (a window only notes it); the model box not while the 4G item is on.
TEST_F(LegacyIdentity, OtherBatchIsABox) {
    const char* kVersionBox = "该设备与上一次测试的设备不是同一批设备，版本号不一致，请重启工具!!!";
    const char* kModelBox =
        "该设备与上一次测试的设备不是同一批设备，设备Model不一致，请重启工具!!!";
    CDevTestSession& s = OpenFlow();
    Answer(kCameraInfo,
           {Reply::Json(CameraInfo("A1", "V1", "M1")), Reply::Json(CameraInfo("A2", "V2", "M2")),
            Reply::Json(CameraInfo("A3", "V1", "M3"))});
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    Boxes().Expect(kVersionBox, pl::IDOK).Expect(kModelBox, pl::IDOK);
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0) << "the run still follows";
    EXPECT_TRUE(Boxes().Unused().empty());
    s.m_run.bTest4G = 1;
    const std::size_t before = Boxes().shown().size();
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
    EXPECT_EQ(Boxes().shown().size(), before) << "first version again, model ignored with 4G";
    EXPECT_EQ(runs_, 3);
}

// The flow takes the older RTC interface for every model but the two
// doorbells: the preview window's session for those two only.
TEST_F(LegacyIdentity, OlderRtcInterfaceRuleIsTurnedRound) {
    const struct {
        const char* model;
        int setting;
        int mainWindow;
        int previewWindow;
    } cases[] = {
        {"QV-SIM1", 1, 1, 0},
        {"BEL-KSDT7F-IN", 1, 0, 1},
        {"BEL-KSDT7F-OU", 1, 0, 1},
        {"QV-SIM1", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.setting));
        CDevTestSession& s =
            OpenFlow("[NewParam]\r\ndoRtcOldInterface=" + std::to_string(c.setting) + "\r\n");
        Answer(kCameraInfo, {Reply::Json(CameraInfo("A1", "V1", c.model))});
        EXPECT_EQ(s.FetchDeviceInfoAndRun(), 0);
        EXPECT_EQ(s.m_bRtcOldInterface.load(), c.mainWindow);

        CDevTestSession preview(CDevTestSession::RequestsOnly{});
        preview.SetDeviceAddress("127.0.0.1", camera_.PortText());
        preview.SetRunTestsSeam([] { return 1; });
        EXPECT_EQ(preview.FetchDeviceInfoAndRun(), 0);
        EXPECT_EQ(preview.m_bRtcOldInterface.load(), c.previewWindow);
        Close();
    }
}

TEST_F(LegacyIdentity, SettingsOpenedEndsTheReadBeforeAnyRequest) {
    CDevTestSession& s = OpenFlow();
    CQuorvexDlg::SettingsStep previous = CQuorvexDlg::SetSettingsStep([] { return pl::IDOK; });
    dlg_->SendMessage(pl::WM_COMMAND, static_cast<pl::WPARAM>(legacy::IDC_TEST_CONFIG));
    CQuorvexDlg::SetSettingsStep(previous);
    EXPECT_EQ(s.FetchDeviceInfoAndRun(), -1);
    EXPECT_EQ(s.FetchGatewayInfoAndRun(), -1);
    EXPECT_EQ(camera_.Log().Count(), 0u);
    EXPECT_EQ(runs_, 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "配置界面尚未关闭，退出设备信息获取"), 2);
}

// A new gateway is read on its own path, then its object is made with the
// gateway account of the secrets file; the password reaches only the
// gateway, never a log.
TEST_F(LegacyIdentity, GatewayReadMakesTheObjectWithTheSecretsAccount) {
    std::optional<std::string> plugin = qvtest::ReadFile(QV_GWSIM_PLUGIN);
    ASSERT_TRUE(plugin.has_value());
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("libVornTestDeviceDLL.so"), *plugin));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("station-secrets.ini"),
                                  "[Secrets]\nSnLogKey=Kq7-dummy#1\nSnLogWord=Wd-dummy-word4\n"
                                  "GatewayUser=gw-dummy\nGatewayPassword=gw-dummy-pw7\n"));
    ::chmod(tmp_.Path("station-secrets.ini").c_str(), 0600);
    qvsession::test::ForgetTestDeviceLibrary();
    CDevTestSession& s = OpenFlow();
    Answer(kGatewayInfo,
           {Reply::Json(R"({"UID":"GW0001","FWVersion":"3.1.0","DeviceModel":"GW-X"})")});
    camera_.AddRoute(
        camsim::Route::Scripted("POST", "/gwsim/QueryResetKey", {Reply::Json(R"({"result":0})")}));
    int keyAnswer = -1;
    s.SetRunTestsSeam([&] {
        keyAnswer = s.WithTestDevice([](ITestDevice& d) { return d.QueryResetKey(); });
        return 1;
    });
    EXPECT_EQ(s.FetchGatewayInfoAndRun(), 0);
    EXPECT_EQ(keyAnswer, 0) << "the object existed when the run began";
    EXPECT_TRUE(s.DeleteTestDevice());
    qvsession::test::ForgetTestDeviceLibrary();
    Settle();
    EXPECT_EQ(Text(legacy::IDC_DEVICE_ID_BOX), "GW0001");
    EXPECT_EQ(Text(legacy::IDC_VERSION_BOX), "3.1.0");
    const std::vector<camsim::Request> requests = camera_.Log().Snapshot();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path(), kGatewayInfo);
    EXPECT_EQ(requests[1].Path(), "/gwsim/QueryResetKey");
    EXPECT_EQ(requests[1].HeaderValue("Authorization").value_or(""),
              "Basic " + Base64Encode("gw-dummy:gw-dummy-pw7"));
    EXPECT_EQ(qvtest::AllFilesBelow(tmp_.Path("Pelmora_log")).find("gw-dummy-pw7"),
              std::string::npos);
}

// The flow picks the gateway path by the session's own rule.
TEST(LegacyIdentityRule, NewGatewayTable) {
    const struct {
        const char* version;
        const char* name;
        bool gateway;
    } cases[] = {
        {"3.0.1", "GATEWAY", true},
        {"2.9", "GATEWAY", false},
        {"4.0", "IPC-CAM", false},
        {"3", "GATEWAY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.name);
        EXPECT_EQ(UseGatewayTestDevice(c.version, c.name), c.gateway);
    }
}

}  // namespace
