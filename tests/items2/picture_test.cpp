// Whole simulated cameras through the picture items: stitching, the valid
// area with its bounded wait, pan/tilt, the three lights and the battery
// chip, in the run and the retest; the audio token every run and retest
// takes; the IR-cut cycle and the MES upload of a finished camera.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "common/videostate.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/win.h"
#include "qvtest/station.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace {

using camsim::Reply;
using camsim::Request;

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

int CountOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

class PictureItems : public qvtest::StationTest {
  protected:
    void SetUp() override {
        qvtest::StationTest::SetUp();
        ResetVideoState();
    }
    void TearDown() override {
        qvtest::StationTest::TearDown();
        ResetVideoState();
    }
    static void ResetVideoState() {
        g_nLastVideoCodec = 0;
        g_bH264StitchDone = false;
        g_bH265StitchDone = false;
    }

    // Only the test's items: the base's device ID, LED and SD card off, the
    // 4G item (passing) on so that the run has an item of its list. `ini`
    // adds lines, `edit` the settings window's switches.
    void Station(
        std::vector<std::string> ini,
        std::function<void(CCheckOptions&)> edit = [](CCheckOptions&) {}) {
        ini.insert(ini.begin(), {"[IPCChecParam]", "bTest4G=1"});
        WriteIni(ini);
        EditOptions([edit](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            edit(o);
        });
    }
    void CalibrateValidArea() {
        Station({"[IPCChecParam]", "iShowAreaIndex=0"},
                [](CCheckOptions& o) { o.iShowAreaIndex = 0; });
    }

    // The operator: every prompt of the test's items, scripted. The answers
    // are read when a prompt opens, so a retest prompt may change them.
    struct Answers {
        int ptz = 0;        // the result prompt: 0 合格, 1 不合格, 2 人工测试
        int manualPtz = 0;  // the manual dialog's verdict
        int light = 0;      // every light's verdict (-1: closed without one)
    };
    void Operator(const Answers& a) {
        ptzAnswer_ = a.ptz;
        manualAnswer_ = a.manualPtz;
        lightAnswer_ = a.light;
        OperatorPrompts p;
        p.ptzResult = [this](CDevTestSession& s) {
            ptzPrompts_++;
            const int answer = ptzAnswer_.load();
            if (answer == 2) {
                s.SetPtzVerdict(0, 1);
            } else {
                s.SetPtzVerdict(answer, 0);
            }
            return pl::IDCANCEL;
        };
        p.ptzDialog = [this](CDevTestSession& s, int selfCheck, int autoStart) {
            std::string ip, port;
            s.GetDeviceAddress(ip, port);
            Record("ptzDialog " + ip + ":" + port + " " + std::to_string(selfCheck) + " " +
                   std::to_string(autoStart));
            s.SetPtzVerdict(manualAnswer_.load(), 0);
            return pl::IDCANCEL;
        };
        p.light = [this](CDevTestSession& s, const LightPromptArgs& args) {
            static const std::pair<const char*, const char*> kMarks[] = {
                {"InfraRedLight", "IRLight"}, {"WhiteLight", "WLight"}, {"AlarmLight", "ARLight"}};
            std::string mark;
            for (const auto& [kind, m] : kMarks) {
                mark = args.lightKind == kind ? m : mark;
            }
            Record("light " + args.lightKind + " " + std::to_string(args.onOffMode) + " " +
                   std::to_string(args.lightFirst) + " " + std::to_string(args.irCutSwitch) +
                   (s.GetManualVerdict(mark) ? " marked" : ""));
            const int verdict = lightAnswer_.load();
            if (verdict < 0) {
                return pl::IDCANCEL;  // closed by NewTestMessage
            }
            if (args.lightKind == "WhiteLight") {
                s.SetWhiteLightVerdict(verdict);
            } else if (args.lightKind == "AlarmLight") {
                s.SetAlarmLightVerdict(verdict);
            } else {
                s.SetIrLightVerdict(verdict);
            }
            return verdict == 0 ? pl::IDOK : pl::IDCANCEL;
        };
        p.abortBattery = [this](int window) { Record("abortBattery " + std::to_string(window)); };
        // The failed finish's prompt: runs `onRetest_` (on the session's
        // thread, before the retest starts) and retests when there is one.
        p.retest = [this](CDevTestSession&, const std::string&, bool) {
            Record("retest");
            if (!onRetest_) {
                return pl::IDCANCEL;
            }
            auto once = std::move(onRetest_);
            onRetest_ = nullptr;
            once();
            return pl::IDOK;
        };
        SetOperatorPrompts(p);
    }

    void Run(int finishes = 1) {
        Connect(0);
        ASSERT_TRUE(RunUntil([&] { return Finishes(0) == finishes; }, 120000));
        ASSERT_TRUE(RunUntilIdle(0));
    }
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> lock(callsMutex_);
        calls_.push_back(call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(callsMutex_);
        return calls_;
    }
    int Requests(const std::string& method, const std::string& target) {
        int n = 0;
        for (const Request& r : Camera(0).Log().Snapshot()) {
            n += r.method == method && Lower(r.target) == Lower(target) ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> Statuses() { return Cell(0).Results(1); }
    std::vector<std::string> Prompts() { return Cell(0).Results(2); }
    std::vector<std::string> Passed() { return Cell(0).Texts(1); }
    std::vector<std::string> Failed() { return Cell(0).Texts(0); }
    bool Shown(const std::string& status) { return Has(Statuses(), status); }
    bool TokenFree() { return manager_->SelectAudioChannel(3) && manager_->ReleaseAudioChannel(3); }

    std::atomic<int> ptzPrompts_{0};
    std::atomic<int> ptzAnswer_{0}, manualAnswer_{0}, lightAnswer_{0};
    std::function<void()> onRetest_;  // set before the run starts
    std::mutex callsMutex_;
    std::vector<std::string> calls_;
};

// --- stitching ---------------------------------------------------------------------------------

struct StitchCase {
    const char* name;
    int codec;
    bool h264Done, h265Done;
    bool lensRefused;
    const char* status;
    bool lensWritten;
    bool passes;
    const char* videoMode = nullptr;  // the camera's videomode document (nullptr: its own)
};
void PrintTo(const StitchCase& c, std::ostream* os) {
    *os << c.name;
}

class Stitching : public PictureItems, public ::testing::WithParamInterface<StitchCase> {};

// The stitched picture of the live codec decides, the lens write judges.
TEST_P(Stitching, CodecFlagAndLensWrite) {
    const StitchCase c = GetParam();
    Station({}, [](CCheckOptions& o) { o.bStitching = 1; });
    g_nLastVideoCodec = c.codec;
    g_bH264StitchDone = c.h264Done;
    g_bH265StitchDone = c.h265Done;
    Session(0);
    if (c.lensRefused) {
        camsim::Route refused;
        refused.method = "PUT";
        refused.path = camsim::kVideoModePath;
        refused.handler = [](const Request&, auto&) { return Reply::Text(500, "no"); };
        Camera(0).AddRoute(std::move(refused));
    }
    if (c.videoMode != nullptr) {
        camsim::Route document;
        document.method = "GET";
        document.path = camsim::kVideoModePath;
        const std::string body = c.videoMode;
        document.handler = [body](const Request&, auto&) { return Reply::Json(body); };
        Camera(0).AddRoute(std::move(document));
    }
    Run();
    EXPECT_TRUE(Shown("开始打开图像拼接:"));
    EXPECT_TRUE(Shown(c.status)) << c.status;
    EXPECT_EQ(Requests("PUT", camsim::kVideoModePath) > 0, c.lensWritten);
    EXPECT_EQ(Session(0).m_nStitchingResult.load(), c.passes ? 0 : 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stitching,
    ::testing::Values(
        StitchCase{"H265Stitched", 2, false, true, false, "图像拼接完成,参数已设置成功!", true,
                   true},
        StitchCase{"H264Stitched", 1, true, false, false, "图像拼接完成,参数已设置成功!", true,
                   true},
        // No stream type seen yet: no wait, the lens parameters at once.
        StitchCase{"NoCodecNoWait", 0, false, false, false, "图像拼接完成,参数已设置成功!", true,
                   true},
        // Only the other codec's picture was stitched: one second, then fail.
        StitchCase{"H264NotStitched", 1, false, true, false, "图像拼接失败", false, false},
        StitchCase{"LensWriteRefused", 2, false, true, true, "图像拼接失败，参数设置失败!", true,
                   false},
        // A "FixParam" that is no list holds no lens to set.
        StitchCase{"FixParamNotAList", 2, false, true, false, "图像拼接失败，参数设置失败!", false,
                   false, R"({"LensName":"m109","FixParam":{"Radius":5}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stitched picture arriving while the item looks gets its second.
TEST_F(PictureItems, StitchedPictureWithinASecondPasses) {
    Station({}, [](CCheckOptions& o) { o.bStitching = 1; });
    g_nLastVideoCodec = 2;
    Operator({});
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Shown("开始打开图像拼接:"); }, 30000));
    g_bH265StitchDone = true;
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_GT(Requests("PUT", camsim::kVideoModePath), 0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

// --- valid area ----------------------------------------------------------------------------------

TEST_F(PictureItems, WithoutCalibrationOnlyTheCircleIsRead) {
    Station({});  // the harness's base has iShowAreaIndex 1
    Operator({});
    Run();
    EXPECT_GT(Requests("GET", camsim::kVideoModePath), 0);
    EXPECT_FALSE(Shown("\r\n开始进行有效区域校正"));
    EXPECT_EQ(Session(0).m_nValidAreaResult.load(), -1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

struct TimeoutCase {
    const char* name;
    const char* line;  // nullptr: the key is not written
    int seconds;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ValidAreaTimeout : public PictureItems, public ::testing::WithParamInterface<TimeoutCase> {};

// Nothing delivers a verdict: the item fails after its time instead of
// waiting until the camera is unplugged.
TEST_P(ValidAreaTimeout, FailsAfterItsTime) {
    const TimeoutCase c = GetParam();
    CalibrateValidArea();
    if (c.line != nullptr) {
        WriteIni({"[IPCChecParam]", c.line});
    }
    Operator({});
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Shown("\r\n开始进行有效区域校正"); }, 30000));
    const std::uint64_t start = Clock().NowMs();
    ASSERT_TRUE(RunUntil([&] { return Shown("有效区域校正超时，未收到校正结果"); }, 120000));
    const std::uint64_t waited = Clock().NowMs() - start;
    EXPECT_GE(waited, static_cast<std::uint64_t>(c.seconds) * 1000);
    EXPECT_LE(waited, static_cast<std::uint64_t>(c.seconds) * 1000 + 1500);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Shown("\r\n有效区域校正失败"));
    EXPECT_EQ(Session(0).m_nValidAreaResult.load(), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Keys, ValidAreaTimeout,
                         ::testing::Values(TimeoutCase{"Default", nullptr, 30},
                                           TimeoutCase{"FiveSeconds", "iValidAreaTimeout=5", 5},
                                           TimeoutCase{"ZeroMeansDefault", "iValidAreaTimeout=0",
                                                       30}),
                         [](const auto& info) { return std::string(info.param.name); });

// The operator's circle written through ApplyValidAreaParams ends the
// wait with the camera's answer.
class AppliedCircle : public PictureItems, public ::testing::WithParamInterface<bool> {};

TEST_P(AppliedCircle, EndsTheWaitWithTheCamerasAnswer) {
    const bool accepted = GetParam();
    CalibrateValidArea();
    Operator({});
    Session(0);
    if (!accepted) {
        camsim::Route refused;
        refused.method = "PUT";
        refused.path = camsim::kVideoModePath;
        refused.handler = [](const Request&, auto&) { return Reply::Text(500, "no"); };
        Camera(0).AddRoute(std::move(refused));
    }
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Shown("\r\n开始进行有效区域校正"); }, 30000));
    RunUntil([] { return false; }, 5000);
    EXPECT_EQ(Finishes(0), 0);
    Session(0).ApplyValidAreaParams();
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_FALSE(Shown("有效区域校正超时，未收到校正结果"));
    EXPECT_TRUE(Shown(accepted ? "\r\n有效区域校正成功" : "\r\n有效区域校正失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{accepted});
}

INSTANTIATE_TEST_SUITE_P(Camera, AppliedCircle, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Accepted" : "Refused"; });

// --- pan/tilt ------------------------------------------------------------------------------------

struct PtzCase {
    const char* name;
    int answer, manual;
    bool manualDialog;
    const char* line;
    bool passes;
};
void PrintTo(const PtzCase& c, std::ostream* os) {
    *os << c.name;
}

class PanTilt : public PictureItems, public ::testing::WithParamInterface<PtzCase> {};

TEST_P(PanTilt, OperatorDecides) {
    const PtzCase c = GetParam();
    Station({"[NewParam]", "bYTCtrl=1"});
    Answers a;
    a.ptz = c.answer;
    a.manualPtz = c.manual;
    Operator(a);
    Run();
    // The wait thread's self-check, then the operator's confirmation.
    EXPECT_EQ(Requests("PUT", "/netsdk/ptz/channel/1/control?command=self_check"), 1);
    const std::vector<std::string> prompts = Prompts();
    for (const char* line : {"开始检测云台控制", "云台测试结束", "请确认云台测试结果"}) {
        EXPECT_TRUE(Has(prompts, line)) << line;
    }
    EXPECT_EQ(ptzPrompts_, 1);
    const std::string address =
        "ptzDialog " + Camera(0).Address() + ":" + Camera(0).PortText() + " 0 0";
    EXPECT_EQ(Has(Calls(), address), c.manualDialog);
    EXPECT_EQ(Has(prompts, "开始人工测试云台..."), c.manualDialog);
    EXPECT_TRUE(Has(c.passes ? Passed() : Failed(), c.line));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PanTilt,
    ::testing::Values(PtzCase{"Passed", 0, 0, false, "云台控制测试成功", true},
                      PtzCase{"Failed", 1, 0, false, "云台控制测试失败", false},
                      PtzCase{"ManualPassed", 2, 0, true, "云台控制测试成功", true},
                      PtzCase{"ManualFailed", 2, 1, true, "云台控制测试失败", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera lost while its pan/tilt self-check is still unanswered: when
// the answer comes, the next camera's self-check runs. The lost camera's
// wait thread must not end the next camera's wait, so the operator is not
// asked before the next camera's own self-check has ended.
TEST_F(PictureItems, LostCamerasPanTiltWaitNeverEndsTheNextCamerasWait) {
    Station({"[NewParam]", "bYTCtrl=1"});
    Operator({});
    // Shared with the camera's connection threads; every answer is given at
    // the latest when the test ends.
    struct Gate {
        std::atomic<int> asked{0};
        std::atomic<bool> answerFirst{false}, answerSecond{false};
    };
    auto gate = std::make_shared<Gate>();
    struct AnswerAtEnd {
        std::shared_ptr<Gate> gate;
        ~AnswerAtEnd() { gate->answerFirst = gate->answerSecond = true; }
    } answerAtEnd{gate};
    camsim::Route selfCheck;
    selfCheck.method = "PUT";
    selfCheck.path = "/netsdk/ptz/channel/1/control?command=self_check";
    selfCheck.handler = [gate](const Request&, auto&) {
        const int nth = gate->asked.fetch_add(1) + 1;
        while (!(nth == 1 ? gate->answerFirst : gate->answerSecond).load()) {
            ::usleep(1000);
        }
        return Reply::Json(camsim::kDefaultPutResult);
    };
    Camera(0).AddRoute(std::move(selfCheck));
    auto advance = [this](int steps, const std::function<bool()>& until) {
        for (int i = 0; i < steps && !until(); ++i) {
            AdvanceTime(100);
            ::usleep(1000);
        }
    };
    Session(0);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return gate->asked.load() == 1; }, 30000));
    Unplug(0);
    advance(600, [&] { return Session(0).m_bHaveTestFuncRun.load() == 0; });
    ASSERT_EQ(FinishResults(0), std::vector<bool>{false});

    Connect(0);
    advance(100, [&] { return gate->asked.load() == 2; });
    gate->answerFirst = true;  // the lost camera's self-check ends
    advance(600, [&] { return gate->asked.load() == 2; });
    ASSERT_EQ(gate->asked.load(), 2);
    advance(50, [] { return false; });
    EXPECT_EQ(ptzPrompts_, 0) << "asked while the camera's own self-check still runs";
    gate->answerSecond = true;
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(ptzPrompts_, 1);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
}

// A wait thread that cannot start does not stop the item: the operator
// still confirms.
TEST_F(PictureItems, PanTiltWaitThreadFailingStillAsksTheOperator) {
    Station({"[NewParam]", "bYTCtrl=1"});
    Operator({});
    // The step before pan/tilt: the next thread start (the wait thread's) fails.
    Session(0).SetStepBody(32, [](CDevTestSession&) {
        pl::test::FailNextThreadCreation(1);
        return StepEnd::Done;
    });
    Run();
    EXPECT_TRUE(Has(Failed(), "云台测试任务建立失败"));
    EXPECT_EQ(Requests("PUT", "/netsdk/ptz/channel/1/control?command=self_check"), 0);
    EXPECT_EQ(ptzPrompts_, 1);
    EXPECT_TRUE(Has(Passed(), "云台控制测试成功"));
}

// Without the pan/tilt windows the item fails instead of passing undecided.
TEST_F(PictureItems, PanTiltWithoutItsWindowFails) {
    Station({"[NewParam]", "bYTCtrl=1"});
    Run();
    EXPECT_TRUE(Has(Failed(), "云台控制测试失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// --- lights --------------------------------------------------------------------------------------

struct LightCase {
    const char* name;
    const char* switchLine;
    int verdict;
    const char* status;
    const char* line;
    const char* prompt;  // the recorded light prompt
};
void PrintTo(const LightCase& c, std::ostream* os) {
    *os << c.name;
}

class Lights : public PictureItems, public ::testing::WithParamInterface<LightCase> {};

TEST_P(Lights, VerdictLinesAndDialogValues) {
    const LightCase c = GetParam();
    Station({"[NewParam]", c.switchLine, "bIRMustToNightMode=1", "bOnOffModeWhiteLight=0"});
    Answers a;
    a.light = c.verdict;
    Operator(a);
    CDevTestSession& s = Session(0);
    // Marks left from a one-key pass of before: cleared before the dialog.
    for (const char* mark : {"IRLight", "WLight", "ARLight"}) {
        s.SetManualVerdict(mark, true);
    }
    Run();
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), c.prompt);  // a retest prompt may follow
    EXPECT_TRUE(Shown(c.status)) << c.status;
    EXPECT_TRUE(Has(c.verdict == 0 ? Passed() : Failed(), c.line));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.verdict == 0});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Lights,
    ::testing::Values(LightCase{"InfraredPassed", "bInfraRedLight=1", 0, "\r\n红外灯检测合格",
                                "红外灯检测合格", "light InfraRedLight 1 1 1"},
                      LightCase{"InfraredFailed", "bInfraRedLight=1", 1, "\r\n红外灯检测失败",
                                "红外灯检测失败", "light InfraRedLight 1 1 1"},
                      LightCase{"WhitePassed", "bWhiteLight=1", 0, "\r\n白光灯检测合格",
                                "白光灯检测合格", "light WhiteLight 0 1 0"},
                      LightCase{"WhiteFailed", "bWhiteLight=1", 1, "\r\n白光灯检测失败",
                                "白光灯检测失败", "light WhiteLight 0 1 0"},
                      LightCase{"AlarmPassed", "bAlarmLight=1", 0, "\r\n报警灯检测合格",
                                "报警灯检测合格", "light AlarmLight 1 1 0"},
                      LightCase{"AlarmFailed", "bAlarmLight=1", 1, "\r\n报警灯检测失败",
                                "报警灯检测失败", "light AlarmLight 1 1 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureItems, LightsRunInfraredWhiteAlarm) {
    Station({"[NewParam]", "bInfraRedLight=1", "bWhiteLight=1", "bAlarmLight=1",
             "bOpenFirstAlarmLight=0"});
    Operator({});
    Run();
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"light InfraRedLight 1 1 0", "light WhiteLight 1 1 0",
                                        "light AlarmLight 1 0 0"}));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

// A light dialog closed without a verdict (another camera in the window)
// leaves the item waiting until the camera's loss ends the run.
TEST_F(PictureItems, UnplugWhileALightWaitsEndsFailedOnce) {
    Station({"[NewParam]", "bWhiteLight=1"});
    Answers a;
    a.light = -1;
    Operator(a);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return !Calls().empty(); }, 30000));
    RunUntil([] { return false; }, 3000);
    EXPECT_EQ(Finishes(0), 0);
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Failed(), "网络断开，检测退出"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// --- battery chip --------------------------------------------------------------------------------

struct BatteryCase {
    const char* name;
    int verdict;
    bool late;  // given seconds after the item began to poll
    const char* status;
    const char* line;
};
void PrintTo(const BatteryCase& c, std::ostream* os) {
    *os << c.name;
}

class BatteryChip : public PictureItems, public ::testing::WithParamInterface<BatteryCase> {};

// The battery dialog of the battery-chip start gives the verdict.
TEST_P(BatteryChip, VerdictLines) {
    const BatteryCase c = GetParam();
    Station({"[NewParam]", "bTestBattery=1"});
    Operator({});
    std::atomic<bool> started{false};
    Session(0).SetStepBody(8, [c, &started](CDevTestSession& s) {
        if (!c.late) {
            s.SetBatteryVerdict(c.verdict);
        }
        started = true;
        return StepEnd::Done;
    });
    Connect(0);
    if (c.late) {
        ASSERT_TRUE(RunUntil([&] { return started.load(); }, 30000));
        RunUntil([] { return false; }, 4000);
        EXPECT_EQ(Finishes(0), 0);
        Session(0).SetBatteryVerdict(c.verdict);
    }
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Shown(c.status));
    EXPECT_TRUE(Has(c.verdict == 0 ? Passed() : Failed(), c.line));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.verdict == 0});
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, BatteryChip,
    ::testing::Values(
        BatteryCase{"Passed", 0, false, "\r\n电池管理芯片检测合格", "电池管理芯片检测合格"},
        BatteryCase{"Failed", 1, false, "\r\n电池管理芯片检测失败", "电池管理芯片检测失败"},
        BatteryCase{"PassedLate", 0, true, "\r\n电池管理芯片检测合格", "电池管理芯片检测合格"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureItems, BatteryUnplugEndsTheOpenDialogAndFailsOnce) {
    Station({"[NewParam]", "bTestBattery=1"});
    Operator({});
    std::atomic<bool> started{false};
    // The dialog stays open (no verdict) while the run goes on.
    Session(0).SetStepBody(8, [&started](CDevTestSession&) {
        started = true;
        return StepEnd::Done;
    });
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return started.load(); }, 30000));
    RunUntil([] { return false; }, 3000);
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Calls(), "abortBattery 0"));
    EXPECT_TRUE(Shown("网络断开，检测退出"));
    EXPECT_EQ(Session(0).m_nBatteryChipResult.load(), -1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// Lost between two items after the dialog passed the chip: the battery item
// still takes its own exit, so the failed finish never lists the chip of a
// lost camera as passed, and the dialog is ended.
TEST_F(PictureItems, BatteryItemOfACameraLostBeforeItForgetsTheDialogsVerdict) {
    Station({"[NewParam]", "bTestBattery=1"});
    Operator({});
    Session(0).SetStepBody(8, [](CDevTestSession& s) {
        s.SetBatteryVerdict(0);
        return StepEnd::Done;
    });
    Session(0).SetStepBody(32, [](CDevTestSession& s) {
        s.m_bTestRunning = 0;  // gone just after the valid area
        return StepEnd::Done;
    });
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Calls(), "abortBattery 0"));
    EXPECT_EQ(Session(0).m_nBatteryChipResult.load(), -1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// --- the retest --------------------------------------------------------------------------------

// A camera that failed stitching, the valid area, pan/tilt, the two lights
// and the battery chip passes them in the retest, with the retest's texts.
TEST_F(PictureItems, RetestRerunsTheFailedPictureItems) {
    Station({"[IPCChecParam]", "iShowAreaIndex=0", "iValidAreaTimeout=2", "[NewParam]", "bYTCtrl=1",
             "bInfraRedLight=1", "bWhiteLight=1", "bTestBattery=1"},
            [](CCheckOptions& o) {
                o.bStitching = 1;
                o.iShowAreaIndex = 0;
            });
    g_nLastVideoCodec = 1;  // not stitched yet
    Answers fail;
    fail.ptz = 1;
    fail.light = 1;
    Operator(fail);
    std::atomic<int> batteryStarts{0};
    Session(0).SetStepBody(8, [&batteryStarts](CDevTestSession& s) {
        s.SetBatteryVerdict(batteryStarts.fetch_add(1) == 0 ? 1 : 0);
        return StepEnd::Done;
    });
    std::atomic<int> circleReads{0};
    onRetest_ = [&] {
        // Stitched now, and the operator passes the rest.
        g_bH264StitchDone = true;
        ptzAnswer_ = 0;
        lightAnswer_ = 0;
        circleReads = Requests("GET", camsim::kVideoModePath);
    };
    Connect(0);
    ASSERT_TRUE(
        RunUntil([&] { return Shown("\r\n开始进行有效区域校正") && Finishes(0) == 1; }, 120000));
    EXPECT_TRUE(Shown("图像拼接失败"));
    EXPECT_TRUE(Shown("\r\n有效区域校正失败"));
    ASSERT_TRUE(
        RunUntil([&] { return CountOf(Statuses(), "\r\n开始进行有效区域校正") == 2; }, 60000));
    // The retest read the circle at its start, and the lens for stitching;
    // the item itself reads nothing.
    EXPECT_EQ(Requests("GET", camsim::kVideoModePath), circleReads.load() + 2);
    Session(0).ApplyValidAreaParams();
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 120000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    const std::vector<std::string> passed = Passed();
    for (const char* line : {"图像拼接完成,参数已设置成功!", "有效区域校正成功", "云台控制测试成功",
                             "红外灯检测合格", "白光灯检测合格", "电池管理芯片检测合格"}) {
        EXPECT_TRUE(Has(passed, line)) << line;
    }
    EXPECT_TRUE(Shown("\r\n开始打开图像拼接:"));
    EXPECT_TRUE(Shown("红外灯测试中..."));  // the retest's line of code 1
    EXPECT_TRUE(Shown("红外灯检测合格"));   // no line break in the retest
    EXPECT_TRUE(Shown("电池管理芯片检测合格"));
    EXPECT_EQ(batteryStarts.load(), 2);
}

// The audio item off: the token is still taken and given back, with its
// three texts, in the run and in a retest that does not rerun audio.
TEST_F(PictureItems, AudioTokenInEveryRunAndRetest) {
    Station({"[NewParam]", "bInfraRedLight=1"});
    Answers fail;
    fail.light = 1;
    Operator(fail);
    onRetest_ = [&] {
        for (const char* text :
             {"等待音频测试令牌……", "获得音频测试令牌……", "释放音频测试令牌……"}) {
            EXPECT_EQ(CountOf(Statuses(), text), 1) << text;
        }
        EXPECT_TRUE(TokenFree());
        lightAnswer_ = 0;
    };
    Run(2);
    for (const char* text : {"等待音频测试令牌……", "获得音频测试令牌……", "释放音频测试令牌……"}) {
        EXPECT_EQ(CountOf(Statuses(), text), 2) << text;
    }
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_TRUE(TokenFree());
}

// --- the IR-cut cycle ----------------------------------------------------------------------------

// The cycle switches night and day until the operator's verdict arrives.
TEST_F(PictureItems, IrCutCycleSwitchesUntilTheVerdict) {
    Station({"[IPCChecParam]", "nIRcutInterval=1000"});
    OperatorPrompts p;
    p.irCut = [](CDevTestSession& s) {
        pl::Sleep(4500);
        s.OnIrCutVerdict(1);
        return pl::IDOK;
    };
    SetOperatorPrompts(p);
    std::atomic<int> cycled{0};
    Session(0).SetStepBody(2, [&cycled](CDevTestSession& s) {
        s.CycleIrCutFilter();
        cycled = 1;
        return StepEnd::Done;
    });
    Run();
    EXPECT_EQ(cycled.load(), 1);
    EXPECT_GE(CountOf(Statuses(), "设置夜晚成功 "), 2);
    EXPECT_GE(CountOf(Statuses(), "设置白天成功 "), 2);
    EXPECT_TRUE(Has(Passed(), "IRCUT检测成功！"));
    int night = 0, day = 0;
    for (const Request& r : Camera(0).Log().Snapshot()) {
        if (r.method == "PUT" && Lower(r.target) == Lower(camsim::kIrCutPath)) {
            night += r.body.find("\"night\"") != std::string::npos ? 1 : 0;
            day += r.body.find("\"daylight\"") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_GE(night, 2);
    EXPECT_GE(day, 2);
    EXPECT_EQ(Session(0).m_nIrCutResult.load(), 0);
}

// A camera refusing the filter ends the cycle at the fourth failure, also
// when the prompt's thread could not start.
TEST_F(PictureItems, IrCutCycleEndsAtTheFourthFailure) {
    Station({});
    Session(0);
    camsim::Route refused;
    refused.method = "GET";
    refused.path = camsim::kIrCutPath;
    refused.handler = [](const Request&, auto&) { return Reply::Text(500, "no"); };
    Camera(0).AddRoute(std::move(refused));
    Session(0).SetStepBody(2, [](CDevTestSession& s) {
        pl::test::FailNextThreadCreation(1);
        s.CycleIrCutFilter();
        return StepEnd::Done;
    });
    Run();
    EXPECT_TRUE(Shown("创建提示消息线程失败\n"));
    EXPECT_EQ(CountOf(Statuses(), "设置夜晚失败，函数返回非0"), 2);
    EXPECT_EQ(CountOf(Statuses(), "设置白天失败，函数返回非0"), 2);
}

// --- the MES upload ------------------------------------------------------------------------------

class MesProduction : public sessiontest::FakeProduction {
  public:
    int UploadFinishedTestResult(CDevTestSession&, const std::string& serial,
                                 bool passed) override {
        Add("Upload " + serial + (passed ? " passed" : " failed"));
        return uploadResult;
    }
    bool MES_SaveNextStation(CDevTestSession&, const std::string& id, const std::string& station,
                             std::string& reason) override {
        Add("Next " + id + " " + station);
        reason = mesReason;
        return mesReason.empty();
    }
    int uploadResult = 0;
    std::string mesReason;
};

TEST_F(PictureItems, MesUploadOutcomes) {
    struct Case {
        const char* name;
        int upload;
        bool mesOn;
        const char* reason;
        const char* status;
        const char* passedLine;  // nullptr: none
        const char* failedLine;  // nullptr: none
        bool marksFailed;
        int nextCalls;
    };
    const Case cases[] = {
        {"upload refused", -1, true, "", "上传成品测试结果失败，错误代码-1", nullptr,
         "上传成品测试结果失败", true, 0},
        {"MES off", 0, false, "", "上传成品测试结果成功", nullptr, nullptr, false, 0},
        {"passage accepted", 0, true, "", "上传成品测试结果成功", "MES(成品)过站处理成功 ", nullptr,
         false, 1},
        {"passage refused", 0, true, "工序不符", "MES成品:工序不符", nullptr, "MES成品:工序不符",
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MesProduction mes;
        mes.uploadResult = c.upload;
        mes.mesReason = c.reason;
        SetProductionProvider(&mes);
        CDevTestSession& s = Session(0);
        Cell(0).ClearEvents();
        s.m_sDevSerial = "VRN10000000001";
        s.m_nLastResult = 0;
        s.m_Mes.bSyncToMES = c.mesOn ? 1 : 0;
        s.m_Mes.bAfterStationCheck = 1;
        s.m_Mes.StationName = "FQC";
        EXPECT_TRUE(s.UploadMesResult("SN-0001"));
        EXPECT_EQ(mes.Count("Upload SN-0001 passed"), 1);
        EXPECT_EQ(mes.Count("Next VRN10000000001 FQC"), c.nextCalls);
        EXPECT_TRUE(Shown(c.status)) << c.status;
        if (c.passedLine != nullptr) {
            EXPECT_EQ(Passed(), std::vector<std::string>{c.passedLine});
        }
        EXPECT_EQ(Failed(), c.failedLine != nullptr ? std::vector<std::string>{c.failedLine}
                                                    : std::vector<std::string>{});
        EXPECT_EQ(s.m_nLastResult.load(), c.marksFailed ? 1 : 0);
        SetProductionProvider(&production_);
    }
}

}  // namespace
