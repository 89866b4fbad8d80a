// A whole station with every item of the second phase on: four cameras,
// one per window, run in parallel from connection to finish (the operator
// answers every prompt, presses the keys, shows the QR code, waves at the
// motion sensor; the valid-area verdict arrives through
// ApplyValidAreaParams). Then one camera's record key answers 404: a failed
// finish, the retest reruns only the failed item and passes. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "common/videostate.h"
#include "pl/win.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"
#include "wireless_fixture.h"

namespace {

using camsim::Reply;
using camsim::Request;
using namespace wirelesstest;

constexpr char kKeyPress[] = "/NetSDK/Factory?cmd=KeyPressStatus";

class AllSwitches : public WirelessItems {
  protected:
    void SetUp() override {
        WirelessItems::SetUp();
        g_nLastVideoCodec = 2;
        g_bH265StitchDone = true;
    }
    void TearDown() override {
        WirelessItems::TearDown();
        g_nLastVideoCodec = 0;
        g_bH265StitchDone = false;
    }

    void EverySwitchOn() {
        Switches(true, true, true);
        MacSettings(true, "0E:A4:7D", "00:11:22");
        WriteIni({"[IPCChecParam]",
                  "iRecKeyTimeout=20",
                  "iMCKeyTimeout=20",
                  "iCallKeyTimeout=20",
                  "iResetKeyTimeout=20",
                  "iScanCodeTimeout=20",
                  "iPIRTimeout=5",
                  "iShowAreaIndex=0",
                  "bSDVideoDel=1",
                  "bSDFormat=1",
                  "[Capabilities]",
                  "iSetCapabilities=1",
                  "[NewParam]",
                  "bDANA=1",
                  "bReleaseDate=true",
                  "ReleaseDate=2024-05-01",
                  "bMCKey=1",
                  "bTestGSensor=1",
                  "bYTCtrl=1",
                  "bInfraRedLight=1",
                  "bWhiteLight=1",
                  "bAlarmLight=1",
                  "bTestBattery=1",
                  "[Bluetooth]",
                  "bTestBluetooth=1"});
        EditOptions([](CCheckOptions& o) {
            o.bDevID = 1;
            o.bDevVersion = 1;
            o.bNetwork = 1;
            o.bEncryptionChip = 1;
            o.bcustomvoice = 1;
            o.bPowerShow = 1;
            o.bVideoStreamSet = 1;
            o.bCloudShow = 1;
            o.bChangeSound = 1;
            o.bOemWhiteLight = 1;
            o.bOemAlarmLight = 1;
            o.bOemInFraRed = 1;
            o.bIRToAlarm = 1;
            o.badvanced = 1;
            o.bRecoveryFactory = 1;
            o.bLabelID = 1;
            o.bPrint = 1;
            o.bSDCard = 1;
            o.bLed = 1;
            o.bAudio = 1;
            o.bPIR = 1;
            o.bRecKey = 1;
            o.bCallKey = 1;
            o.bResetKey = 1;
            o.bScanCode = 1;
            o.bStitching = 1;
            o.iShowAreaIndex = 0;
        });
        wifi_.SetAll(Module::Passes, Module::Passes);
        wifi_.gsensorStillPolls = 3;  // the camera is turned after a few polls
    }

    // The operator: 闪烁, 是, 合格 to every prompt; "重测" to the retest.
    void Operator() {
        OperatorPrompts p;
        p.led = [](CDevTestSession& s) {
            s.OnLedVerdict(1);
            return 1;
        };
        p.audio = [](CDevTestSession& s) {
            s.OnAudioConfirmed();
            return 1;
        };
        p.ptzResult = [](CDevTestSession& s) {
            s.SetPtzVerdict(0, 0);
            return pl::IDCANCEL;
        };
        p.light = [](CDevTestSession& s, const LightPromptArgs& args) {
            if (args.lightKind == "WhiteLight") {
                s.SetWhiteLightVerdict(0);
            } else if (args.lightKind == "AlarmLight") {
                s.SetAlarmLightVerdict(0);
            } else {
                s.SetIrLightVerdict(0);
            }
            return pl::IDOK;
        };
        p.qrWindow = [this](bool show) { qrShown_ = show; };
        p.retest = [this](CDevTestSession& s, const std::string&, bool) {
            retests_++;
            requestsBeforeRetest_ = Camera(s.m_nWndIndex).Log().Snapshot().size();
            capabilityRefreshesBeforeRetest_ = wifi_.Count("RefreshCapabilityFlags");
            return pl::IDOK;
        };
        SetOperatorPrompts(p);
        for (int w = 0; w < 4; ++w) {
            CameraMacs(w, "00:11:22:33:44:5" + std::to_string(w), kPlain, "");
            // The operator closes the battery window with 合格.
            Session(w).SetStepBody(8, [](CDevTestSession& s) {
                s.SetBatteryVerdict(0);
                return StepEnd::Done;
            });
            PressKeysAndShowQr(w);
        }
    }

    // Each key pressed a few polls after the thread cleared the key states;
    // the QR code shown after a few polls.
    void PressKeysAndShowQr(int w) {
        camsim::Route press;
        press.method = "PUT";
        press.path = kKeyPress;
        press.handler = [w](const Request&, camsim::CameraState& state) {
            for (const char* key : {"Video", "Sync", "Call", "Reset"}) {
                camsim::PressKeyAfterPolls(state, key, 2 + w);
            }
            return Reply::Json("{\"Result\":\"Success\"}");
        };
        Camera(w).AddRoute(std::move(press));
        Camera(w).AddRoute(camsim::Route::Scripted(
            "GET", "/netsdk/V2/Stat/QRProductResult",
            {Reply::Json("{\"QRProductResult\":0}"), Reply::Json("{\"QRProductResult\":0}"),
             Reply::Json("{\"QRProductResult\":1}")}));
    }

    // The camera's key poll answers 404 once (the record key, the run's first
    // key item); after that every key reads pressed.
    void RecordKeyAnswers404Once(int w) {
        auto once = std::make_shared<std::atomic<bool>>(true);
        camsim::Route poll;
        poll.method = "GET";
        poll.path = kKeyPress;
        poll.handler = [once](const Request&, camsim::CameraState&) {
            if (once->exchange(false)) {
                return Reply::Text(404, "");
            }
            return Reply::Json(
                "{\"KeyStatus\":[{\"KeyName\":\"Video\",\"Status\":\"down\"},"
                "{\"KeyName\":\"Sync\",\"Status\":\"down\"},"
                "{\"KeyName\":\"Call\",\"Status\":\"down\"},"
                "{\"KeyName\":\"Reset\",\"Status\":\"down\"}]}");
        };
        Camera(w).AddRoute(std::move(poll));
    }

    void Connect(int w) {
        StationTest::Connect(w);
        // The stream reports the operator's hand in front of the sensor.
        StartPirEvents(w, 30, 500);
    }

    int Calibrations(int w) {
        const std::vector<std::string> statuses = Cell(w).Results(1);
        return static_cast<int>(
            std::count(statuses.begin(), statuses.end(), std::string("\r\n开始进行有效区域校正")));
    }

    // Drives the windows until each has `finishes` finishes, delivering each
    // window's valid-area verdict while its calibration waits.
    bool RunWindows(const std::array<int, 4>& finishes) {
        std::array<int, 4> calibrated{};
        for (int w = 0; w < 4; ++w) {
            calibrated[w] = Calibrations(w);
        }
        return RunUntil(
            [&] {
                bool all = true;
                for (int w = 0; w < 4; ++w) {
                    const int waiting = Calibrations(w);
                    if (waiting > calibrated[w] && Finishes(w) < finishes[w]) {
                        Session(w).ApplyValidAreaParams();
                        calibrated[w] = waiting;
                    }
                    all = all && Finishes(w) == finishes[w];
                }
                return all;
            },
            600000);
    }

    // The test records' verdicts in order, without the factory-reset waits.
    std::string Results() const {
        return Sql("Recode_TestInfo.db",
                   "SELECT TestResult FROM Record WHERE TestResult != "
                   "'wait factory reset' ORDER BY rowid;");
    }

    std::atomic<bool> qrShown_{false};
    std::atomic<int> retests_{0};
    std::atomic<size_t> requestsBeforeRetest_{0};
    std::atomic<int> capabilityRefreshesBeforeRetest_{0};
};

const char* const kPassedLines[] = {
    "设备ID检测合格!",      "设备版本检测合格!", "授权校验成功!",      "网卡检测合格!",
    "固件发布日期检测合格", "能力集定制成功!",   "无线MAC烧录成功",    "设备无线Mac地址校验成功",
    "设备Mac地址校验成功",  "SD卡检测合格!",     "删除录像文件成功",   "格式化SD卡成功",
    "LED灯检测成功!",       "音频检测成功！",    "人体感应器检测合格", "录像键检测合格",
    "对码键检测合格",       "通话键检测合格",    "复位键检测合格",     "G-Sensor检测合格",
    "扫码检测合格",         "蓝牙模块测试成功",  "4G模块检测合格",     "云台控制测试成功",
    "红外灯检测合格",       "白光灯检测合格",    "报警灯检测合格",     "电池管理芯片检测合格",
};

TEST_F(AllSwitches, FourCamerasPassThenOneFailsItsRecordKeyAndPassesTheRetest) {
    EverySwitchOn();
    Operator();
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunWindows({1, 1, 1, 1}));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
    }
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE("window " + std::to_string(w));
        EXPECT_EQ(FinishResults(w), std::vector<bool>{true});
        const std::vector<std::string> passed = Cell(w).Texts(1);
        for (const char* line : kPassedLines) {
            EXPECT_TRUE(Has(passed, line)) << line;
        }
        EXPECT_EQ(Cell(w).Texts(0), std::vector<std::string>{});
        EXPECT_TRUE(Cell(w).Timers().empty());
    }
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 4);
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 4);
    // Factory reset is on: each passed camera also has its waiting row.
    EXPECT_EQ(Results(), "success\nsuccess\nsuccess\nsuccess\n");
    EXPECT_EQ(Sql("Recode_TestInfo.db",
                  "SELECT COUNT(*) FROM Record WHERE TestResult = 'wait factory reset';"),
              "4\n");
    EXPECT_EQ(retests_.load(), 0);
    EXPECT_FALSE(manager_->AnyChannelFlag());
    EXPECT_FALSE(qrShown_.load());

    // Window 2's next camera: its record key answers 404.
    RecordKeyAnswers404Once(2);
    Connect(2);
    ASSERT_TRUE(RunWindows({1, 1, 3, 1}));
    ASSERT_TRUE(RunUntilIdle(2));
    EXPECT_EQ(retests_.load(), 1);
    EXPECT_EQ(FinishResults(2), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(Has(Cell(2).Texts(0), "录像键检测失败"));
    // The retest read the device information and the circle again, watched
    // the record key, formatted the card (the failed run never did) and
    // refreshed the capabilities; it asked the camera for nothing else.
    const std::vector<Request> log = Camera(2).Log().Snapshot();
    ASSERT_GT(requestsBeforeRetest_.load(), 0u);
    std::vector<std::string> retest;
    for (size_t i = requestsBeforeRetest_.load(); i < log.size(); ++i) {
        retest.push_back(log[i].method + " " + log[i].target);
    }
    const std::vector<std::string> allowed = {
        "GET /NetSDK/System/deviceInfo", "GET /netsdk/image/videomode",
        std::string("PUT ") + kKeyPress, std::string("GET ") + kKeyPress,
        "GET /NetSDK/SDCard/Status",     "PUT /NetSdk/Factory?cmd=RecordStop"};
    for (const std::string& request : retest) {
        EXPECT_TRUE(Has(allowed, request)) << request;
    }
    for (const std::string& request : allowed) {
        EXPECT_TRUE(Has(retest, request)) << request;
    }
    EXPECT_EQ(std::count(retest.begin(), retest.end(), "PUT /NetSdk/Factory?cmd=RecordStop"), 1);
    EXPECT_GT(wifi_.Count("RefreshCapabilityFlags"), capabilityRefreshesBeforeRetest_.load());
    const std::vector<std::string> passed = Cell(2).Texts(1);
    EXPECT_EQ(std::count(passed.begin(), passed.end(), std::string("格式化SD卡成功")), 2);
    EXPECT_EQ(Results(), "success\nsuccess\nsuccess\nsuccess\nfail\nsuccess\n");
    EXPECT_EQ(IniInt("IPCChecParam", "nTotalNum"), 5);
    EXPECT_EQ(IniInt("IPCChecParam", "nFailNum"), 1);
    EXPECT_EQ(IniInt("IPCChecParam", "nSuccessNum"), 5);

    // Nothing is left held or open.
    EXPECT_FALSE(manager_->AnyChannelFlag());
    EXPECT_FALSE(qrShown_.load());
    for (int w = 0; w < 4; ++w) {
        EXPECT_TRUE(Cell(w).Timers().empty()) << w;
        EXPECT_TRUE(manager_->SelectAudioChannel(w)) << w;
        EXPECT_TRUE(manager_->ReleaseAudioChannel(w)) << w;
    }
}

}  // namespace
