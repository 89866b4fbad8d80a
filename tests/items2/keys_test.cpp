// Whole simulated cameras through the items the operator acts on: the
// record, sync, talk and reset keys, the QR scan, the G-sensor and the
// motion sensor, with their step threads, the window's countdown on the
// manual clock, the simulator's key and QR states, the module-test fake's
// angles and the stream thread's motion events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "pl/thread.h"
#include "pl/usermessage.h"
#include "qvtest/station.h"
#include "session/prompts.h"
#include "session/testdevice.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"

namespace {

using camsim::Reply;
using camsim::Request;

enum class Item { Record, Sync, Call, Reset, Qr, GSensor, Pir };

camsim::Route Handled(std::string method, std::string path, camsim::Handler handler) {
    camsim::Route r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.handler = std::move(handler);
    return r;
}

const char kKeyPress[] = "/NetSDK/Factory?cmd=KeyPressStatus";

class KeyItems : public qvtest::StationTest {
  protected:
    // Only `item` on (and the 4G filler, which passes), its countdown
    // `seconds` long.
    // Items that should pass get a countdown far longer than they need, so a
    // slow loopback under load never turns them into a time-out.
    void Only(Item item, int seconds = 20, std::vector<std::string> ini = {}) {
        const std::string t = std::to_string(seconds);
        ini.insert(ini.begin(),
                   {"[IPCChecParam]", "bTest4G=1", "iRecKeyTimeout=" + t, "iMCKeyTimeout=" + t,
                    "iCallKeyTimeout=" + t, "iResetKeyTimeout=" + t, "iScanCodeTimeout=" + t,
                    "iPIRTimeout=" + t});
        if (item == Item::Sync) {
            ini.insert(ini.end(), {"[NewParam]", "bMCKey=1"});
        }
        if (item == Item::GSensor) {
            ini.insert(ini.end(), {"[NewParam]", "bTestGSensor=1"});
        }
        WriteIni(ini);
        EditOptions([item](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bRecKey = item == Item::Record ? 1 : 0;
            o.bCallKey = item == Item::Call ? 1 : 0;
            o.bResetKey = item == Item::Reset ? 1 : 0;
            o.bScanCode = item == Item::Qr ? 1 : 0;
            o.bPIR = item == Item::Pir ? 1 : 0;
        });
    }
    // The operator presses `key` `polls` polls after the thread cleared the
    // camera's key states.
    void PressAfterReset(int window, const std::string& key, int polls) {
        Camera(window).AddRoute(
            Handled("PUT", kKeyPress, [key, polls](const Request&, camsim::CameraState& state) {
                camsim::PressKeyAfterPolls(state, key, polls);
                return Reply::Json("{\"Result\":\"Success\"}");
            }));
    }
    void Answer(int window, const std::string& method, const std::string& path, int status) {
        Camera(window).AddRoute(camsim::Route::Scripted(method, path, {Reply::Text(status, "")}));
    }
    void RunToFinish(int window = 0, int finishes = 1) {
        Connect(window);
        ASSERT_TRUE(RunUntil([&] { return Finishes(window) == finishes; }, 120000));
        ASSERT_TRUE(RunUntilIdle(window));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    int Requests(int window, const std::string& method, const std::string& target) {
        int n = 0;
        for (const Request& r : Camera(window).Log().Snapshot()) {
            n += r.method == method && r.target == target ? 1 : 0;
        }
        return n;
    }
    sessiontest::FakeTestDevice device_;  // a gateway's, outlives the sessions

    // The texts appear in the main log in this order.
    void ExpectLogOrder(const std::vector<std::string>& texts) {
        const std::string log = MainLog();
        size_t at = 0;
        for (const std::string& text : texts) {
            const size_t found = log.find(text, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
            at = found + text.size();
        }
    }
};

// --- the key and QR threads, case by case --------------------------------------------------

struct WatchCase {
    const char* name;
    Item item;
    std::function<void(KeyItems&)> script;
    bool passes;
    const char* status;                   // a status line shown
    const char* line;                     // the item's list line
    std::vector<std::string> logInOrder;  // channel-log lines in order
    int maxPolls;                         // of the polled request; 0: any
    const char* polled;                   // that request's target
};

void PrintTo(const WatchCase& c, std::ostream* os) {
    *os << c.name;
}

class WatchThreads : public KeyItems, public ::testing::WithParamInterface<WatchCase> {
  public:
    // Makes the fixture's helpers reachable from the case table's scripts.
    using KeyItems::Answer;
    using KeyItems::Camera;
    using KeyItems::PressAfterReset;
};

TEST_P(WatchThreads, VerdictTextsAndEnd) {
    const WatchCase& c = GetParam();
    const bool timesOut = std::string(c.line).find("超时") != std::string::npos;
    Only(c.item, timesOut ? 3 : 20);
    Session(0);
    c.script(*this);
    RunToFinish();
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
    EXPECT_TRUE(Has(Cell(0).Results(1), c.status)) << c.status;
    EXPECT_TRUE(Has(Cell(0).Texts(c.passes ? 1 : 0), c.line)) << c.line;
    ExpectLogOrder(c.logInOrder);
    if (c.maxPolls > 0) {
        EXPECT_LE(Requests(0, "GET", c.polled), c.maxPolls);
    }
    EXPECT_TRUE(Cell(0).Timers().empty()) << "the countdown stopped";
}

const char kVideo[] = "Video";

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchThreads,
    ::testing::Values(
        WatchCase{"RecordKeyPressed",
                  Item::Record,
                  [](KeyItems& t) { static_cast<WatchThreads&>(t).PressAfterReset(0, kVideo, 3); },
                  true,
                  "\r\n录像键检测合格",
                  "录像键检测合格",
                  {"开始检测录像键", "请按一下录像键等待程序检测...", "录像键检测合格",
                   "已正常结束 录像键测试线程"},
                  0,
                  kKeyPress},
        // A camera without the key interface fails at once, after one poll.
        WatchCase{
            "RecordKey404FailsAtOnce",
            Item::Record,
            [](KeyItems& t) { static_cast<WatchThreads&>(t).Answer(0, "GET", kKeyPress, 404); },
            false,
            "\r\n录像键检测失败",
            "录像键检测失败",
            {"录像键检测失败", "录像键检测失败", "已正常结束 录像键测试线程"},
            1,
            kKeyPress},
        // -3 (no key list) keeps the thread polling until the time is up.
        WatchCase{"RecordKeyUnreadableTimesOut",
                  Item::Record,
                  [](KeyItems& t) {
                      static_cast<WatchThreads&>(t).Camera(0).AddRoute(camsim::Route::Scripted(
                          "GET", kKeyPress, {Reply::Json("{\"Other\":1}")}));
                  },
                  false,
                  "\r\n录像键检测超时，检测失败",
                  "录像键检测超时，检测失败",
                  {"录像键检测超时，检测失败", "已正常结束 录像键测试线程"},
                  0,
                  kKeyPress},
        WatchCase{"SyncKeyPressed",
                  Item::Sync,
                  [](KeyItems& t) { static_cast<WatchThreads&>(t).PressAfterReset(0, "Sync", 2); },
                  true,
                  "\r\n对码键检测合格",
                  "对码键检测合格",
                  {"_CHECKDLG_Warn_TestSyncKey", "请按一下对码键等待程序检测...", "对码键检测合格",
                   "已正常结束 对码键测试线程"},
                  0,
                  kKeyPress},
        WatchCase{
            "TalkKey401FailsAtOnce",
            Item::Call,
            [](KeyItems& t) { static_cast<WatchThreads&>(t).Answer(0, "GET", kKeyPress, 401); },
            false,
            "\r\n通话键检测失败",
            "通话键检测失败",
            {"开始检测通话键", "通话键检测失败", "已正常结束 通话键测试线程"},
            1,
            kKeyPress},
        // Without the factory reset-key interface the older key list decides.
        WatchCase{"ResetKeyFallsBackToTheKeyList",
                  Item::Reset,
                  [](KeyItems& t) {
                      auto& f = static_cast<WatchThreads&>(t);
                      f.Answer(0, "GET", "/NetSDK/Factory?cmd=GetResetKeyInfo", 404);
                      f.PressAfterReset(0, "Reset", 1);
                  },
                  true,
                  "复位键检测合格",
                  "复位键检测合格",
                  {"请按一下复位键等待程序检测...", "复位键检测合格", "已正常结束 复位键测试线程"},
                  0,
                  kKeyPress},
        WatchCase{"ResetKeyWithoutEitherInterfaceFails",
                  Item::Reset,
                  [](KeyItems& t) {
                      auto& f = static_cast<WatchThreads&>(t);
                      f.Answer(0, "GET", "/NetSDK/Factory?cmd=GetResetKeyInfo", 404);
                      f.Answer(0, "GET", kKeyPress, 404);
                  },
                  false,
                  "复位键检测失败",
                  "复位键检测失败",
                  {"复位键检测失败", "已正常结束 复位键测试线程"},
                  1,
                  kKeyPress},
        WatchCase{"QrCodeRead",
                  Item::Qr,
                  [](KeyItems&) {},
                  true,
                  "扫码检测合格",
                  "扫码检测合格",
                  {"请扫码等待程序检测...", "扫码检测合格", "已正常结束 二维码扫描测试线程"},
                  0,
                  "/netsdk/V2/Stat/QRProductResult"},
        // The camera cannot scan: the item and the camera fail.
        WatchCase{"Qr404FailsTheCamera",
                  Item::Qr,
                  [](KeyItems& t) {
                      static_cast<WatchThreads&>(t).Answer(0, "GET",
                                                           "/netsdk/V2/Stat/QRProductResult", 404);
                  },
                  false,
                  "设置不支持扫码检测",
                  "设置不支持扫码检测",
                  {"设置不支持扫码检测", "已正常结束 二维码扫描测试线程"},
                  1,
                  "/netsdk/V2/Stat/QRProductResult"},
        WatchCase{"QrNeverReadTimesOut",
                  Item::Qr,
                  [](KeyItems& t) {
                      camsim::SetQrReply(static_cast<WatchThreads&>(t).Camera(0).State(),
                                         "{\"QRProductResult\":0}");
                  },
                  false,
                  "\r\n扫码检测超时，检测失败",
                  "扫码检测超时，检测失败",
                  {"扫码检测超时，检测失败", "已正常结束 二维码扫描测试线程"},
                  0,
                  "/netsdk/V2/Stat/QRProductResult"}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// A press the camera held before the thread cleared the key states is
// forgotten: only a press after the thread's start passes.
TEST_F(KeyItems, PressBeforeTheThreadStartIsForgotten) {
    Only(Item::Record, 3);
    Session(0);
    camsim::PressKey(Camera(0).State(), "Video");
    RunToFinish();
    EXPECT_TRUE(Has(Cell(0).Texts(0), "录像键检测超时，检测失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// With iTestMode no countdown runs: the thread waits for the press.
TEST_F(KeyItems, TestModeWaitsForThePressWithoutACountdown) {
    Only(Item::Record, 3, {"[IPCChecParam]", "iTestMode=1"});
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Requests(0, "GET", kKeyPress) > 20; }, 10000));
    RunUntil([] { return false; }, 10000);
    EXPECT_EQ(Finishes(0), 0) << "no time-up after more than the countdown";
    EXPECT_TRUE(Cell(0).Timers().empty());
    camsim::PressKey(Camera(0).State(), kVideo);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "录像键检测合格"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

// A camera unplugged while its record key is watched: the thread reports
// the loss, the run ends failed once, no done flag from the thread.
TEST_F(KeyItems, UnplugDuringTheRecordKey) {
    Only(Item::Record, 30);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Requests(0, "GET", kKeyPress) > 3; }, 10000));
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    ASSERT_TRUE(
        RunUntil([&] { return LogCount("设备断开，已提前结束 录像键测试线程") > 0; }, 10000));
    CDevTestSession& s = Session(0);
    EXPECT_EQ(s.m_nRecKeyResult.load(), 1);
    EXPECT_EQ(s.m_bRecKeyDone.load(), 0);
    EXPECT_TRUE(Has(Cell(0).Texts(0), "网络断开，录像键线程结束"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "网络断开，检测退出"));
    EXPECT_EQ(LogCount("设备断开，已提前结束 录像键测试线程"), 1);
    EXPECT_EQ(LogCount("已正常结束 录像键测试线程"), 0);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// The test stopped (countdown -2) during the talk key: the stop's log line,
// a failed item, and none of the time-up texts.
TEST_F(KeyItems, StopDuringTheTalkKey) {
    Only(Item::Call, 30);
    Connect(0);
    CDevTestSession& s = Session(0);
    ASSERT_TRUE(RunUntil([&] { return Requests(0, "GET", kKeyPress) > 3; }, 10000));
    s.m_nCountdown = -2;
    ASSERT_TRUE(RunUntil([&] { return LogCount("测试通话键时网络断开") == 1; }, 10000));
    EXPECT_EQ(s.m_nCallKeyResult.load(), 1);
    EXPECT_EQ(s.m_bCallKeyDone.load(), 0);
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(LogCount("通话键检测超时，检测失败"), 0);
    EXPECT_FALSE(Has(Cell(0).Results(1), "\r\n通话键检测超时，检测失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// A time-out set below zero in the settings is a time already up, also the
// value -2 that a stop writes into the countdown: the item fails with its
// time-up line instead of waiting until the camera is unplugged.
struct NegativeTimeoutCase {
    const char* name;
    Item item;
    int seconds;
    const char* line;
};
void PrintTo(const NegativeTimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class NegativeTimeout : public KeyItems,
                        public ::testing::WithParamInterface<NegativeTimeoutCase> {};

TEST_P(NegativeTimeout, IsATimeUp) {
    const NegativeTimeoutCase& c = GetParam();
    Only(c.item, c.seconds);
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), c.line)) << c.line;
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(
    Items, NegativeTimeout,
    ::testing::Values(
        NegativeTimeoutCase{"RecordKey", Item::Record, -2, "录像键检测超时，检测失败"},
        NegativeTimeoutCase{"RecordKeyFarBelow", Item::Record, -7, "录像键检测超时，检测失败"},
        NegativeTimeoutCase{"SyncKey", Item::Sync, -2, "对码键检测超时，检测失败"},
        NegativeTimeoutCase{"TalkKey", Item::Call, -2, "通话键检测超时，检测失败"},
        NegativeTimeoutCase{"ResetKey", Item::Reset, -2, "复位键检测超时，检测失败"},
        NegativeTimeoutCase{"QrScan", Item::Qr, -2, "扫码检测超时，检测失败"},
        NegativeTimeoutCase{"Pir", Item::Pir, -2, "人体感应器检测超时"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reset key's own line comes before the run's exit when the camera
// goes away during its countdown.
TEST_F(KeyItems, UnplugDuringTheResetKeyLogsItsExitFirst) {
    Only(Item::Reset, 30);
    Connect(0);
    ASSERT_TRUE(RunUntil(
        [&] { return Requests(0, "GET", "/NetSDK/Factory?cmd=GetResetKeyInfo") > 2; }, 20000));
    Unplug(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    ExpectLogOrder({"复位键测试 - 网络断开，检测退出", "网络断开，检测退出"});
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// The reset-key thread of a camera lost while the camera still holds one of
// its questions unanswered: when the answer comes, the next camera in the
// window is already connected.
class LostKeyThread : public KeyItems {
  protected:
    // Shared with the camera's connection thread, which may outlive a
    // failed assertion; the answer is given at the latest when the test ends.
    struct Gate {
        std::atomic<bool> hold{false}, held{false}, release{false}, pressed{false};
    };
    static constexpr const char* kPolled = "/NetSDK/Factory?cmd=GetResetKeyInfo";

    void SetUp() override {
        KeyItems::SetUp();
        Only(Item::Reset, 30);
        std::shared_ptr<Gate> gate = gate_;
        Camera(0).AddRoute(Handled("GET", kPolled, [gate](const Request&, camsim::CameraState&) {
            if (gate->hold.exchange(false)) {
                gate->held = true;
                while (!gate->release.load()) {
                    ::usleep(1000);
                }
            } else if (gate->pressed.exchange(false)) {
                return Reply::Json("{\"Result\":\"Success\"}");
            }
            return Reply::Json("{\"Result\":\"Fail\"}");
        }));
    }
    void TearDown() override {
        gate_->release = true;
        KeyItems::TearDown();
    }
    // The first camera is lost while its key thread waits for an answer;
    // its run ends (the clock moves on beside the thread's socket wait),
    // then the next camera comes. Returns the polls so far.
    int LoseTheFirstCameraAndConnectTheNext() {
        Connect(0);
        EXPECT_TRUE(RunUntil([&] { return Requests(0, "GET", kPolled) > 1; }, 20000));
        gate_->hold = true;
        EXPECT_TRUE(RunUntil([&] { return gate_->held.load(); }, 20000));
        Unplug(0);
        for (int i = 0; i < 600 && Session(0).m_bHaveTestFuncRun.load() != 0; ++i) {
            AdvanceTime(100);
            ::usleep(1000);
        }
        EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
        EXPECT_EQ(Session(0).m_bHaveTestFuncRun.load(), 0);
        Connect(0);
        return Requests(0, "GET", kPolled);
    }
    // Moves the clock while the next camera's run gets to its own key
    // thread (or waits for the lost camera's), at most `steps` times.
    void AdvanceUntilPolled(int before, int steps) {
        for (int i = 0; i < steps && Requests(0, "GET", kPolled) < before + 3; ++i) {
            AdvanceTime(100);
            ::usleep(1000);
        }
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// That thread must not poll the next camera beside the next camera's own
// thread, nor fail it once the own thread has ended the item.
TEST_F(LostKeyThread, NeverJudgesTheNextCamera) {
    const int before = LoseTheFirstCameraAndConnectTheNext();
    AdvanceUntilPolled(before, 100);
    gate_->release = true;  // the lost camera's question is answered at last
    ASSERT_TRUE(RunUntil([&] { return Requests(0, "GET", kPolled) > before + 3; }, 20000));
    gate_->pressed = true;
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 2; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    ASSERT_TRUE(RunUntil([&] { return SessionThreads().empty(); }, 20000));
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_EQ(Session(0).m_nLastResult.load(), 0);
    const std::string log = MainLog();
    const size_t second = log.find("开始检测复位键", log.find("开始检测复位键") + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.find("复位键线程结束", second), std::string::npos)
        << "the lost camera's thread judged the next camera";
}

// A next camera the window leaves again while its run waits for that
// thread is not tested: no run starts for a camera that is gone.
TEST_F(LostKeyThread, NextCameraLostWhileWaitingIsNotTested) {
    const int before = LoseTheFirstCameraAndConnectTheNext();
    AdvanceUntilPolled(before, 10);
    Unplug(0);
    gate_->release = true;
    ASSERT_TRUE(RunUntilIdle(0));
    ASSERT_TRUE(RunUntil([&] { return SessionThreads().empty(); }, 20000));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Session(0).m_bTestRunning.load(), 0);
    EXPECT_EQ(MainLog().find("==========第[ 2 ]次测试=========="), std::string::npos);
}

// --- threads that cannot start -------------------------------------------------------------

struct NoThreadCase {
    const char* name;
    Item item;
    const char* failed;  // the failed-list line
};

void PrintTo(const NoThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class NoThread : public KeyItems, public ::testing::WithParamInterface<NoThreadCase> {};

TEST_P(NoThread, FailsTheItemAndTheCamera) {
    const NoThreadCase& c = GetParam();
    Only(c.item);
    // The next thread to start after the lens step is the item's.
    Session(0).SetStepBody(2, [](CDevTestSession&) {
        pl::test::FailNextThreadCreation(1);
        return StepEnd::Done;
    });
    RunToFinish();
    EXPECT_TRUE(Has(Cell(0).Texts(0), c.failed)) << c.failed;
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NoThread,
    ::testing::Values(NoThreadCase{"Record", Item::Record, "创建录像键线程失败"},
                      NoThreadCase{"Sync", Item::Sync, "创建对码键线程失败"},
                      NoThreadCase{"Talk", Item::Call, "创建通话键线程失败"},
                      NoThreadCase{"Reset", Item::Reset, "创建复位键线程失败"},
                      NoThreadCase{"Qr", Item::Qr, "创建扫二维码线程失败"},
                      NoThreadCase{"GSensor", Item::GSensor, "创建G-Sensor线程失败"},
                      NoThreadCase{"Pir", Item::Pir, "创建人体感应器线程失败"}),
    [](const ::testing::TestParamInfo<NoThreadCase>& info) {
        return std::string(info.param.name);
    });

// --- the QR scan's production mode and its window ------------------------------------------

class QrItem : public KeyItems {
  protected:
    // Records the QR window's show and hide calls and, at each hide, how
    // many of `scanning` had ended their scan.
    void RecordWindow(std::vector<CDevTestSession*> scanning) {
        OperatorPrompts p;
        p.qrWindow = [this, scanning](bool show) {
            std::lock_guard<std::mutex> lock(windowMutex_);
            window_.push_back(show ? "show" : "hide");
            if (!show) {
                int ended = 0;
                for (CDevTestSession* s : scanning) {
                    ended += s->m_bScanCodeDone.load();
                }
                endedAtHide_.push_back(ended);
            }
        };
        SetOperatorPrompts(p);
    }
    std::vector<std::string> WindowCalls() {
        std::lock_guard<std::mutex> lock(windowMutex_);
        return window_;
    }
    std::vector<int> EndedAtHide() {
        std::lock_guard<std::mutex> lock(windowMutex_);
        return endedAtHide_;
    }
    std::mutex windowMutex_;
    std::vector<std::string> window_;
    std::vector<int> endedAtHide_;
};

TEST_F(QrItem, RefusedOnStillSendsOffAndClearsTheMark) {
    Only(Item::Qr);
    RecordWindow({&Session(0)});
    Camera(0).AddRoute(
        Handled("PUT", "/netsdk/V2/R/ProductionTest", [](const Request& r, camsim::CameraState&) {
            return r.body.find("ON") != std::string::npos ? Reply::Text(500, "")
                                                          : Reply::Json("{\"statusCode\":0}");
        }));
    RunToFinish();
    EXPECT_TRUE(Has(Cell(0).Texts(0), "打开二维码产测模式失败"));
    std::vector<std::string> bodies;
    for (const Request& r : Camera(0).Log().Snapshot()) {
        if (r.target == "/netsdk/V2/R/ProductionTest") {
            bodies.push_back(r.body);
        }
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"{\"R/ProductionTest\":\"ON\"}",
                                                "{\"R/ProductionTest\":\"OFF\"}"}));
    EXPECT_EQ(Requests(0, "GET", "/netsdk/V2/Stat/QRProductResult"), 0) << "no thread";
    EXPECT_FALSE(manager_->AnyChannelFlag());
    EXPECT_EQ(WindowCalls(), std::vector<std::string>{"hide"});
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

TEST_F(QrItem, RefusedOffFailsAPassedScan) {
    Only(Item::Qr);
    Session(0);
    Camera(0).AddRoute(
        Handled("PUT", "/netsdk/V2/R/ProductionTest", [](const Request& r, camsim::CameraState&) {
            return r.body.find("OFF") != std::string::npos ? Reply::Text(500, "")
                                                           : Reply::Json("{\"statusCode\":0}");
        }));
    RunToFinish();
    EXPECT_TRUE(Has(Cell(0).Texts(1), "扫码检测合格"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "关闭二维码产测模式失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// Two windows scan at once: the shared QR window is hidden only when the
// second has ended its scan.
TEST_F(QrItem, WindowStaysShownUntilBothScansEnded) {
    Only(Item::Qr, 20);
    RecordWindow({&Session(0), &Session(1)});
    camsim::SetQrReply(Camera(0).State(), "{\"QRProductResult\":0}");
    camsim::SetQrReply(Camera(1).State(), "{\"QRProductResult\":0}");
    Connect(0);
    Connect(1);
    ASSERT_TRUE(RunUntil([&] { return WindowCalls().size() == 2; }, 30000));
    camsim::SetQrReply(Camera(0).State(), "{\"QRProductResult\":1}");
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
    EXPECT_EQ(WindowCalls(), (std::vector<std::string>{"show", "show"}));
    EXPECT_TRUE(manager_->AnyChannelFlag());
    camsim::SetQrReply(Camera(1).State(), "{\"QRProductResult\":1}");
    ASSERT_TRUE(RunUntil([&] { return Finishes(1) == 1; }, 30000));
    ASSERT_TRUE(RunUntilIdle(0));
    ASSERT_TRUE(RunUntilIdle(1));
    EXPECT_EQ(WindowCalls(), (std::vector<std::string>{"show", "show", "hide"}));
    EXPECT_EQ(EndedAtHide(), std::vector<int>{2});
    EXPECT_FALSE(manager_->AnyChannelFlag());
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
    EXPECT_EQ(FinishResults(1), std::vector<bool>{true});
}

// --- the G-sensor --------------------------------------------------------------------------

TEST_F(KeyItems, GSensorTurnedPasses) {
    Only(Item::GSensor);
    modules_.gsensorStillPolls = 5;
    RunToFinish();
    EXPECT_GE(modules_.Count("GetGsensorAngles"), 6);
    EXPECT_TRUE(Has(Cell(0).Results(1), "\r\nG-Sensor检测合格"));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "G-Sensor检测合格"));
    EXPECT_EQ(Session(0).m_dGsensorReference, (std::array<double, 3>{}));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

TEST_F(KeyItems, GSensorNeverTurnedTimesOutAfterFifteenSeconds) {
    Only(Item::GSensor);
    modules_.gsensorStillPolls = 1000000;
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return modules_.Count("GetGsensorAngles") > 0; }, 10000));
    RunUntil([] { return false; }, 12000);
    EXPECT_EQ(Finishes(0), 0) << "still within the 15 s";
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 10000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Results(1), "\r\nG-Sensor检测超时，检测失败"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "G-Sensor检测失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

// --- the motion sensor ---------------------------------------------------------------------

struct PirCase {
    const char* name;
    int standard;  // iPIRStandardTime as written
    bool automatic;
    int triggers;
    bool passes;
};

void PrintTo(const PirCase& c, std::ostream* os) {
    *os << c.name;
}

class PirItem : public KeyItems, public ::testing::WithParamInterface<PirCase> {};

// Out-of-range standards count as three; the automatic mode passes at the
// count, the manual mode only when the countdown ends.
TEST_P(PirItem, TriggersAgainstTheStandard) {
    const PirCase& c = GetParam();
    Only(Item::Pir, 10,
         {"[IPCChecParam]", "iPIRStandardTime=" + std::to_string(c.standard),
          std::string("iAutoCheckPIR=") + (c.automatic ? "1" : "0")});
    Connect(0);
    // The thread has started (its first line) and its countdown of 10 s runs
    // out about 11 s from here.
    ASSERT_TRUE(RunUntil([&] { return LogCount("PIR标准合格触发次数：3 次") > 0; }, 10000));
    const std::uint64_t start = Clock().NowMs();
    StartPirEvents(0, c.triggers, 500, 1000);
    std::uint64_t decidedAt = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (decidedAt == 0 && Session(0).m_nPIRResult.load() != -1) {
                decidedAt = Clock().NowMs();
            }
            return Finishes(0) == 1;
        },
        60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(LogCount("PIR标准合格触发次数：3 次"), 1);
    EXPECT_EQ(FinishResults(0), std::vector<bool>{c.passes});
    if (c.passes) {
        EXPECT_TRUE(Has(Cell(0).Texts(1), "人体感应器检测合格"));
        EXPECT_TRUE(Has(Cell(0).Results(1),
                        "\r\n人体感应器检测合格，当前触发次数： " + std::to_string(c.triggers)));
    } else {
        EXPECT_TRUE(Has(Cell(0).Texts(0), "人体感应器检测超时"));
        EXPECT_TRUE(Has(Cell(0).Results(1), "\r\n人体感应器检测超时"));
    }
    const std::uint64_t took = decidedAt - start;
    if (c.automatic && c.passes) {
        EXPECT_LT(took, 8000u) << "passes at the third trigger";
    } else {
        EXPECT_GE(took, 9500u) << "decided at the countdown's end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PirItem,
    ::testing::Values(PirCase{"AutoStandard1NeedsThree", 1, true, 2, false},
                      PirCase{"AutoStandard100NeedsThree", 100, true, 2, false},
                      PirCase{"AutoPassesAtTheThird", 3, true, 3, true},
                      PirCase{"ManualPassesAtTheEnd", 3, false, 3, true},
                      PirCase{"ManualTooFew", 3, false, 2, false}),
    [](const ::testing::TestParamInfo<PirCase>& info) { return std::string(info.param.name); });

// --- the retest ----------------------------------------------------------------------------

// A record key that failed in the run is watched again in the retest.
TEST_F(KeyItems, RetestWatchesTheFailedKeyAgain) {
    Only(Item::Record, 3);
    OperatorPrompts p;
    std::atomic<int> retests{0};
    p.retest = [&retests](CDevTestSession& s, const std::string&, bool) {
        ++retests;
        s.iRecKeyTimeout = 20;  // the retest's key is pressed: time enough
        return pl::IDOK;
    };
    SetOperatorPrompts(p);
    Session(0);
    std::atomic<int> resets{0};
    Camera(0).AddRoute(
        Handled("PUT", kKeyPress, [&resets](const Request&, camsim::CameraState& state) {
            // Not pressed in the run; pressed in the retest.
            if (resets.fetch_add(1) > 0) {
                camsim::PressKeyAfterPolls(state, "Video", 2);
            }
            return Reply::Json("{\"Result\":\"Success\"}");
        }));
    RunToFinish(0, 2);
    EXPECT_EQ(retests.load(), 1);
    EXPECT_EQ(resets.load(), 2);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "录像键检测超时，检测失败"));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "录像键检测合格"));
}

// The retest reads the G-sensor switch again: turned off after a failed
// run, the G-sensor is not asked again and the retest passes.
TEST_F(KeyItems, RetestReadsTheGSensorSwitchAgain) {
    Only(Item::GSensor);
    modules_.gsensorStillPolls = 1000000;
    std::atomic<int> pollsInRun{0};
    OperatorPrompts p;
    p.retest = [this, &pollsInRun](CDevTestSession&, const std::string&, bool) {
        pollsInRun = modules_.Count("GetGsensorAngles");
        cfg::WriteInt(cfg::NewParam::bTestGSensor, 0);
        return pl::IDOK;
    };
    SetOperatorPrompts(p);
    RunToFinish(0, 2);
    EXPECT_EQ(FinishResults(0), (std::vector<bool>{false, true}));
    EXPECT_GT(pollsInRun.load(), 0);
    EXPECT_EQ(modules_.Count("GetGsensorAngles"), pollsInRun.load());
}

// A gateway's sync and reset keys are asked through its test-device object
// (operations 5 and 4); only the reset key clears the camera's key states
// first.
TEST_F(KeyItems, GatewayKeysGoThroughTheTestDevice) {
    Only(Item::Sync);
    EditOptions([](CCheckOptions& o) { o.bResetKey = 1; });
    camsim::Identity id = Camera(0).State().GetIdentity();
    id.firmware = "3.5.2.0";
    Camera(0).State().SetIdentity(id);
    Session(0).m_pTestDevice = &device_;
    Connect(0, "GATEWAY");
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Session(0).m_bUseTestDevice.load(), 1);
    const std::vector<int> ops = device_.Positions();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), kTestDeviceSyncKey), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), kTestDeviceResetKey), 1);
    EXPECT_EQ(Requests(0, "PUT", kKeyPress), 1) << "the reset key's only";
    EXPECT_EQ(Requests(0, "GET", kKeyPress), 0);
    EXPECT_TRUE(Has(Cell(0).Texts(1), "对码键检测合格"));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "复位键检测合格"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{true});
}

// A gateway whose test-device object could not be made: its key queries
// answer "interface missing", so the sync key fails at once instead of
// polling the missing object until the time is up, and the reset key asks
// the camera's key list as it does for a camera without the factory key.
TEST_F(KeyItems, GatewayWithoutItsObjectFailsTheSyncKeyAtOnce) {
    Only(Item::Sync);
    EditOptions([](CCheckOptions& o) { o.bResetKey = 1; });
    camsim::Identity id = Camera(0).State().GetIdentity();
    id.firmware = "3.5.2.0";
    Camera(0).State().SetIdentity(id);
    Session(0);
    PressAfterReset(0, "Reset", 1);
    Connect(0, "GATEWAY");
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_EQ(Session(0).m_bUseTestDevice.load(), 1);
    EXPECT_EQ(Session(0).m_pTestDevice.load(), nullptr);
    EXPECT_TRUE(Has(Cell(0).Results(1), "\r\n对码键检测失败"));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "对码键检测失败"));
    EXPECT_FALSE(Has(Cell(0).Texts(0), "对码键检测超时，检测失败"));
    EXPECT_TRUE(Has(Cell(0).Texts(1), "复位键检测合格"));
    EXPECT_TRUE(Has(Cell(0).Results(1), "网关测试对象不可用"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
}

}  // namespace
