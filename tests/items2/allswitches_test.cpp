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

#include "allswitches_fixture.h"
#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "common/videostate.h"
#include "pl/win.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace {

using camsim::Reply;
using camsim::Request;
using namespace wirelesstest;

class AllSwitches : public EverySwitchStation {
  protected:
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
        p.light = PassEveryLight;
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
