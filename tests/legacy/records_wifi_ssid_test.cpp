// The main window's hotspot name checks: the flow's session in main-window
// mode beside a preview window's session against one camera simulator. The
// hotspot's name must carry what the main window's device-ID box shows (a
// preview window compares with its own session's ID), and each unusable
// wireless reply names its cause in the main log.
#include <memory>
#include <string>
#include <vector>

#include "legacy_records_sink.h"
#include "qvtest/fakewifibackend.h"
#include "qvtest/files.h"
#include "session_fixture.h"

namespace sessiontest {
namespace {

using camsim::Reply;
using camsim::Route;

constexpr char kWireless[] = "/NetSDK/Network/interface/4/wireless";

class MainWindowHotspotName : public CameraSessionTest {
  protected:
    void SetUp() override {
        CameraSessionTest::SetUp();
        flow_ = legacytest::MakeMainWindowSession(sink_, camera_);
        wifi_ = std::make_shared<FakeWifiBackend>();
        wifi_->visible = {"IPCVRN1"};
        wifi_->networkDbm = -47;
        for (CDevTestSession* s : {flow_.get(), session_.get()}) {
            s->SetWifiBackend(wifi_);
            s->iDeviceTypeIndex = 1;
            s->iWifiSSIDisTrue = 0;
        }
    }
    void TearDown() override {
        flow_.reset();
        CameraSessionTest::TearDown();
    }
    void AnswerSsid(const std::string& ssid) {
        camera_.AddRoute(
            Route::Scripted("GET", kWireless,
                            {Reply::Json("{\"wirelessMode\":\"accessPoint\",\"accessPointMode\":"
                                         "{\"wirelessEssId\":\"" +
                                         ssid + "\"}}")}));
    }

    legacytest::RecordingSink sink_;
    std::unique_ptr<CDevTestSession> flow_;
    std::shared_ptr<FakeWifiBackend> wifi_;
};

// The same hotspot name "IPCVRN1" judged by the preview window against its
// session's ID and by the flow against the device-ID box: a flow that read
// its session's ID would pass a camera whose box shows another ID.
TEST_F(MainWindowHotspotName, ComparedWithTheDeviceIdBox) {
    AnswerSsid("IPCVRN1");
    struct Case {
        const char* name;
        const char* sessionId;
        const char* box;
        int preview;
        int flow;
    };
    const Case cases[] = {
        {"box matches, session ID stale", "OTHER", "VRN1", 102, -47},
        {"session ID matches, box differs", "VRN1", "VRN2", -47, 102},
        {"both match", "VRN1", "VRN1", -47, -47},
        {"empty box", "VRN1", "", -47, 102},
        {"case counts", "vrn1", "vrn1", 102, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session_->m_sDevSerial = c.sessionId;
        flow_->m_sDevSerial = c.sessionId;
        sink_.controls[SessionOutput::Control::DeviceIdBox] = c.box;
        EXPECT_EQ(session_->CheckWifiSsid(), c.preview);
        EXPECT_EQ(flow_->CheckWifiSsid(), c.flow);
        EXPECT_EQ(flow_->m_sDevSerial, c.sessionId) << "the check reads the box, writes nothing";
    }
    EXPECT_GE(LogCount("检测到获得的SSID与设备ID不一致"), 1);

    // Other device types and iWifiSSIDisTrue skip the name rule in the flow
    // as well: only the signal counts.
    sink_.controls[SessionOutput::Control::DeviceIdBox] = "VRN2";
    flow_->iDeviceTypeIndex = 0;
    EXPECT_EQ(flow_->CheckWifiSsid(), -47);
    flow_->iDeviceTypeIndex = 1;
    flow_->iWifiSSIDisTrue = 1;
    EXPECT_EQ(flow_->CheckWifiSsid(), -47);
}

// Each way a wireless reply can be unusable leaves no name, one line in the
// main log saying which, and no request for a signal.
TEST_F(MainWindowHotspotName, UnusableRepliesNameTheirCause) {
    struct Case {
        const char* reply;
        const char* line;
    };
    const Case cases[] = {
        {"<html>", "未能解析获取SSID的接口信息"},
        {R"({"accessPointMode":{"wirelessEssId":"IPCVRN1"}})",
         "JSON解析wirelessMode字段时返回了NULL"},
        {R"({"wirelessMode":"accessPoint"})", "JSON解析accessPointMode字段时返回了NULL"},
        {R"({"wirelessMode":"repeater","accessPointMode":{"wirelessEssId":7}})",
         "JSON解析wirelessEssId字段时返回了NULL"},
        {R"({"wirelessMode":"station","accessPointMode":{"wirelessEssId":"IPCVRN1"}})",
         "检测到当前设备无线模块默认模式不正确， 返回值不为<accessPoint>或<repeater>"},
    };
    sink_.controls[SessionOutput::Control::DeviceIdBox] = "VRN1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        camera_.AddRoute(Route::Scripted("GET", kWireless, {Reply::Text(200, c.reply)}));
        const int before = LogCount(c.line);
        const int noName = LogCount("未能获得设备WiFi的SSID");
        std::string ssid = "stale";
        flow_->GetWifiSsid(ssid);
        EXPECT_EQ(ssid, "");
        EXPECT_EQ(LogCount(c.line), before + 1);
        EXPECT_EQ(flow_->CheckWifiSsid(), 101);
        EXPECT_EQ(LogCount("未能获得设备WiFi的SSID"), noName + 1);
    }
    EXPECT_EQ(LogCount("-1 未能解析"), 0) << "the main log, no window index";
    EXPECT_EQ(LogCount("-1 JSON"), 0);
    for (const std::string& call : wifi_->Calls()) {
        EXPECT_EQ(call.rfind("ReadNetworkSignal", 0), std::string::npos) << call;
    }

    // A refused request shows its code and also leaves no name.
    camera_.AddRoute(Route::Scripted("GET", kWireless, {Reply::Text(500, "")}));
    EXPECT_EQ(flow_->CheckWifiSsid(), 101);
    EXPECT_GE(LogCount("获取WIFI模块SSID时返回失败(错误码："), 1);
}

}  // namespace
}  // namespace sessiontest
