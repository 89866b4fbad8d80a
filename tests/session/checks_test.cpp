// The session's checks and verdict callbacks, each against what the
// operator sees (status line, lists) and the flags the run reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qvtest/sessionfakes.h"
#include "session/prompts.h"
#include "session_fixture.h"
#include "settings/stationini.h"

namespace sessiontest {
namespace {

// Drives a session object directly: a test sets its fields or the station settings, calls one
// check or callback, and compares the return value, the flags and the events recorded for cell 0.
// Fakes for module tests, production, echoes, the test device and the camera supply the answers.
// Events add up until they are cleared, so tables that reuse a text clear them before each row.
// Settings are written before the call that reads them, and prompts or areas set through free
// functions must be reset so that they do not reach the next test.
class Checks : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        SetModuleTestsProvider(&modules_);
        SetProductionProvider(&production_);
    }
    // The prompt is set through a free function and may hold a lambda with references to a test's
    // locals, which are gone by now; an empty one replaces it before the base class cleans up.
    void TearDown() override {
        SetLabelIdScanPrompt({});
        SessionTest::TearDown();
    }
    // Compares whole events, including the number after the last colon, and looks at everything
    // recorded since the last Clear, not just the latest event.
    bool Shown(const std::string& event) {
        const std::vector<std::string> e = cells_[0].Events();
        return std::find(e.begin(), e.end(), event) != e.end();
    }
    FakeModuleTests modules_;
    FakeProduction production_;
};

// The VRN and H1N rows have the same length and show the same kind of line, so only the result
// tells pass from fail. The 18 letters pass with bWKB set and fail on length without it; an empty
// ID fails even with it.
TEST_F(Checks, DeviceIdTexts) {
    const struct {
        const char* id;
        int wkb;
        int result;
        const char* shown;  // a status line ("" none)
    } cases[] = {
        {"ZZZZ123456789012345B", 0, 0, "Result:UID内容非法:1"},
        {"ZZZZ123456789012111A", 0, 1, ""},
        {"VRN12345678901", 0, 1, "Result:当前设备ID： VRN12345678901:1"},
        {"H1N12345678901", 0, 0, "Result:当前设备ID： H1N12345678901:1"},
        {"ABCDEFGHIJKLMNOPQR", 1, 1, ""},
        {"ABCDEFGHIJKLMNOPQR", 0, 0, "Result:UID长度非法:1"},
        {"", 1, 0, "Result:设备ID为空:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto s = MakeSession();
        // Clears what creating the session or an earlier row showed, which could otherwise satisfy
        // Shown.
        cells_[0].Clear();
        s->m_sDevSerial = c.id;
        s->bWKB = c.wkb;
        EXPECT_EQ(s->CheckDeviceId(), c.result);
        if (*c.shown != '\0') {
            EXPECT_TRUE(Shown(c.shown));
        }
    }
}

TEST_F(Checks, VersionAgainstTheSetting) {
    auto s = MakeSession();
    s->m_sFirmwareVersion = "V3.2.1.5";
    EXPECT_EQ(s->CheckVersion(), 1) << "no setting: any version";
    s->m_sFirmwareVersion = "";
    EXPECT_EQ(s->CheckVersion(), 0);
    EXPECT_TRUE(Shown("Result:版本号为空:1"));
    ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::sDeviceVersion, "V3.2"));
    s->m_sFirmwareVersion = "V3.3.0.1";
    modules_.boolResult = false;
    EXPECT_EQ(s->CheckVersion(), 0);
    EXPECT_TRUE(Shown("Result:设备版本不匹配，期望版本：V3.2:1"));
    modules_.boolResult = true;
    EXPECT_EQ(s->CheckVersion(), 1);
}

// Stands in for the network: it counts echoes and keeps the last time-out, while answer switches
// between a reply and a time-out. The status and the return value change together, as a caller may
// look at either.
class CountingSender : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD timeoutMs, EchoReply& reply) override {
        ++sent;
        lastTimeoutMs = timeoutMs;
        reply.status = answer ? kIpSuccess : kIpReqTimedOut;
        reply.rttMs = 1;
        return answer ? 1 : 0;
    }
    int sent = 0;
    bool answer = true;
    pl::DWORD lastTimeoutMs = 0;
};

TEST_F(Checks, PingDeviceByEcho) {
    auto s = MakeSession();
    s->SetDeviceAddress("127.0.0.10", "80");
    auto sender = std::make_shared<CountingSender>();
    s->SetEchoSender(sender);
    EXPECT_EQ(s->PingDevice(), 1);
    EXPECT_EQ(sender->sent, 4) << "one graded check of four echoes";
    ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::iNetworkPingcnt, "0"));
    sender->sent = 0;
    EXPECT_EQ(s->PingDevice(), 0);
    EXPECT_EQ(sender->sent, 0) << "count 0 sends nothing";
    // The setting counts checks, not echoes. With no answer both checks run, 2 * 4 = 8 echoes;
    // with answers the first good check ends the ping.
    ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::iNetworkPingcnt, "2"));
    sender->answer = false;
    EXPECT_EQ(s->PingDevice(), 0);
    EXPECT_EQ(sender->sent, 8);
    EXPECT_EQ(sender->lastTimeoutMs, 500u);

    // A negative time-out would wait about 49 days for each lost echo: it
    // counts as the default.
    ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::iNetworkPingtimeout, "-1"));
    EXPECT_EQ(s->PingDevice(), 0);
    EXPECT_EQ(sender->lastTimeoutMs, 500u);
    ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::iNetworkPingtimeout, "1200"));
    EXPECT_EQ(s->PingDevice(), 0);
    EXPECT_EQ(sender->lastTimeoutMs, 1200u);
}

// Counts and time-outs beyond int in the station file saturate as the
// station's atoi does; wrapped, 4294967296 echoes were none at all (a
// failed ping of an answering camera) and 2^32 + 500 ms looked like 500.
TEST_F(Checks, PingSettingsBeyondIntSaturate) {
    auto s = MakeSession();
    s->SetDeviceAddress("127.0.0.10", "80");
    auto sender = std::make_shared<CountingSender>();
    s->SetEchoSender(sender);
    // 2^32 and 2^64 become 2147483647 checks, of which the first succeeds. 2^32 + 500 becomes a
    // time-out of 2147483647 ms. -4294967295 becomes the lowest int and sends nothing, where
    // wrapping would have made it 1 and sent four echoes.
    const struct {
        const char* count;
        const char* timeout;
        int result;
        int sent;
        pl::DWORD timeoutMs;
    } cases[] = {
        {"4294967296", "500", 1, 4, 500u},  // one graded check of four echoes
        {"18446744073709551616", "500", 1, 4, 500u},
        {"1", "4294967796", 1, 4, 2147483647u},
        {"-4294967295", "500", 0, 0, 0u},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::iNetworkPingcnt, c.count));
        ASSERT_TRUE(cfg::WriteText(cfg::IPCChecParam::iNetworkPingtimeout, c.timeout));
        sender->sent = 0;
        // Reset so that the last row can show 0: with no echo sent, the sender keeps this value.
        sender->lastTimeoutMs = 0;
        EXPECT_EQ(s->PingDevice(), c.result) << c.count << " " << c.timeout;
        EXPECT_EQ(sender->sent, c.sent) << c.count << " " << c.timeout;
        EXPECT_EQ(sender->lastTimeoutMs, c.timeoutMs) << c.count << " " << c.timeout;
    }
}

TEST_F(Checks, LabelIdFallsBackToTheExtendedId) {
    auto s = MakeSession();
    s->m_sDevSerial = "VRN12345678901";
    std::string asked;
    // Plays the operator with the scanner: it records the ID it was asked about and returns a
    // fixed scan, which is the same in both calls below.
    SetLabelIdScanPrompt([&](int, const std::string& id) {
        asked = id;
        return std::string("X2345678901");
    });
    EXPECT_EQ(s->CheckLabelId(), 1);
    EXPECT_EQ(asked, "VRN12345678901");
    // The accepted scan is stored as the label ID, so the next check would compare with it; the
    // test overwrites it first.
    EXPECT_EQ(s->m_sLabelId, "X2345678901");
    s->m_sLabelId = "PRINTED";  // a print set it: no fallback
    EXPECT_EQ(s->CheckLabelId(), 0);
}

TEST_F(Checks, CallbacksWriteVerdictThenDone) {
    auto s = MakeSession();
    s->m_nLedPromptLeft = -1;  // the prompt timed out
    EXPECT_EQ(s->OnLedVerdict(0), 0);
    EXPECT_EQ(s->m_nLedResult.load(), 1);
    EXPECT_EQ(s->m_bLedDone.load(), 1);
    EXPECT_TRUE(Shown("Text:LED灯检测超时!:0"));
    // With time left the verdict counts, and its sense is reversed on the way: 1 from the operator
    // is stored as result 0, just as the 0 above became 1.
    s->m_nLedPromptLeft = 3;
    s->OnLedVerdict(1);
    EXPECT_EQ(s->m_nLedResult.load(), 0);

    s->m_nAudioPromptLeft = -1;
    s->OnAudioFailed();
    EXPECT_TRUE(Shown("Result:音频检测超时！:1"));
    EXPECT_EQ(s->m_nAudioResult.load(), 1);
    EXPECT_EQ(s->m_bRetestFailed.load(), 1);

    s->SetPtzVerdict(0, 1);
    EXPECT_EQ(s->m_nYTCtrlResult.load(), -1) << "the manual test follows";

    s->bPIR = 1;
    s->bPIRdebug = 0;
    s->m_bPIRDone = 0;
    s->OnPirTriggered();
    const std::vector<std::string> events = cells_[0].Events();
    ASSERT_FALSE(events.empty());
    // A search that may match only at position 0 tests the beginning. The time of day between it
    // and the tail is left unchecked.
    EXPECT_EQ(events.back().rfind("Result:PIR: 2024-06-03 ", 0), 0u);
    const std::string tail = "  触发次数 1:2";
    // Guards the subtraction below: for a shorter event the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GT(events.back().size(), tail.size());
    EXPECT_EQ(events.back().substr(events.back().size() - tail.size()), tail);
    s->m_bPIRDone = 1;
    // Triggers go on being counted after the PIR test is done.
    s->OnPirTriggered();
    EXPECT_EQ(s->m_nPIRTriggerCount.load(), 2);
}

TEST_F(Checks, FactoryReset) {
    StartCamera();
    auto s = MakeSession();
    s->RunFactoryReset();  // not running: the camera is gone
    EXPECT_TRUE(Shown("Text:连接断开，恢复出厂失败:0"));
    s->m_bTestRunning = 1;
    s->RunFactoryReset();
    EXPECT_TRUE(Shown("Result:恢复出厂设置中……:2"));

    // A gateway below 3.5.2.0 resets through the test device.
    FakeTestDevice device;
    s->m_pTestDevice = &device;
    s->m_bUseTestDevice = 1;
    s->m_sFirmwareVersion = "3.1.0.2";
    // Drops the request of the reset above, so that the zero below speaks for the gateway reset
    // alone.
    camera_.Log().Clear();
    s->RunFactoryReset();
    EXPECT_EQ(device.Positions(), std::vector<int>{kTestDeviceFactoryReset});
    EXPECT_EQ(camera_.Log().Count(), 0u);
    device.result = 1;
    s->RunFactoryReset();
    EXPECT_TRUE(Shown("Text:恢复出厂设置失败!:0"));
    // The limit itself counts as newer: the device stays at its two earlier calls, and the camera
    // gets the request.
    s->m_sFirmwareVersion = "3.5.2.0";
    s->RunFactoryReset();
    EXPECT_EQ(device.Positions().size(), 2u) << "newer gateways reset like cameras";
    EXPECT_EQ(camera_.Log().Count(), 1u);
    // The device was created after the session and is destroyed before it, so the session must let
    // go of the pointer here.
    s->m_pTestDevice = nullptr;
    s->m_bUseTestDevice = 0;
}

// A doorbell's battery must be off before the reset, or the camera comes back
// up on battery; other cameras are only reset, a gateway through its object.
TEST_F(Checks, ResetDoorbellSwitchesTheBatteryOffBeforeTheReset) {
    StartCamera();
    auto s = MakeSession();
    const struct {
        const char* name;
        int sonType;
        bool gateway;
        int deviceResult;
        std::vector<std::string> targets;
        const char* battery;  // "" none
        const char* reset;
    } cases[] = {
        {"doorbell",
         5,
         false,
         0,
         {"PUT /netsdk/factory?cmd=BATTERY_TEST", "PUT /NetSDK/System/operation/default"},
         "Result:关闭门铃电池成功！:1",
         "Result:恢复出厂设置成功!:1"},
        {"camera",
         0,
         false,
         0,
         {"PUT /NetSDK/System/operation/default"},
         "",
         "Result:恢复出厂设置成功!:1"},
        {"gateway", 0, true, 1, {}, "", "Result:恢复出厂设置失败!:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cells_[0].Clear();
        camera_.Log().Clear();
        FakeTestDevice device;
        device.result = c.deviceResult;
        s->deviceSonType = c.sonType;
        s->m_bUseTestDevice = c.gateway ? 1 : 0;
        s->m_pTestDevice = c.gateway ? &device : nullptr;
        // These resets return 0 for success, the reverse of the ID and version checks.
        EXPECT_EQ(s->ResetDoorbell(), c.deviceResult);
        // The lists are compared in order, so a reset sent before the battery command fails the
        // doorbell row. For the gateway the camera must see no request.
        EXPECT_EQ(Targets(camera_), c.targets);
        // A row without a battery text asks for an empty event, which is not recorded, so both
        // sides are false.
        EXPECT_EQ(Shown(c.battery), *c.battery != '\0');
        EXPECT_TRUE(Shown("Result:开始进行恢复出厂设置::1"));
        EXPECT_TRUE(Shown(c.reset));
        EXPECT_EQ(device.Positions().size(), c.gateway ? 1u : 0u);
    }
    s->m_pTestDevice = nullptr;
    s->m_bUseTestDevice = 0;
    EXPECT_EQ(LogCount("恢复出厂设置失败!"), 2) << "shown (session log) and logged";

    // The camera refuses to switch its battery off: said so, the reset still runs.
    camera_.AddRoute(camsim::Route::Scripted("PUT", "/netsdk/factory?cmd=BATTERY_TEST",
                                             {camsim::Reply::Json("{\"Result\":\"Fail\"}")}));
    cells_[0].Clear();
    s->deviceSonType = 5;
    EXPECT_EQ(s->ResetDoorbell(), 0);
    EXPECT_TRUE(Shown("Result:关闭门铃电池失败！:1"));
    EXPECT_TRUE(Shown("Result:恢复出厂设置成功!:1"));
}

TEST_F(Checks, ValidAreaTakesTheBrightAreaForASmallCircle) {
    StartCamera();
    camera_.AddJsonResource(
        "/netsdk/image/videomode",
        "{\"FixParam\":[{\"CenterCoordinateX\":5,\"CenterCoordinateY\":400,\"Radius\":300}]}");
    SetBrightArea(BrightArea{100, 300, 50, 450});
    auto s = MakeSession();
    WriteIni({"[IPCChecParam]", "iShowAreaIndex=0"});
    EXPECT_EQ(s->LoadValidAreaConfig(0), 1);
    // The centre lies halfway between the edges of the bright area: (100 + 300) / 2 = 200 and (50
    // + 450) / 2 = 250. Nothing of the camera's circle (5, 400, 300) is left.
    EXPECT_EQ(s->m_ValidAreaApplied.x, 200);
    EXPECT_EQ(s->m_ValidAreaApplied.y, 250);
    EXPECT_EQ(s->m_ValidAreaApplied.radius, 200);
    // The area is set through a free function and outlives the session, so the default is put back
    // for later tests.
    SetBrightArea(BrightArea{});
}

}  // namespace
}  // namespace sessiontest
