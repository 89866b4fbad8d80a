// The dialogs that drive the camera while the operator watches: the light,
// the battery and doorbell key, and the pan/tilt head, against the camera
// simulator's request log.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "camsim/factory.h"
#include "common/ui/newtestmessage.h"
#include "prompt_fixture.h"
#include "prompts/batterytest.h"
#include "prompts/installprompts.h"
#include "prompts/ptzbutton.h"
#include "prompts/tipsboxes.h"
#include "session/prompts.h"

namespace prompttest {
namespace {

using camsim::Reply;
using pl::test::ByTemplate;
using pl::ui::Hwnd;

// Template ids that ByTemplate uses to find the window a test has just opened. The small numbers
// given to Click, Text and Visible are control ids inside that window, where 1 and 2 are the two
// answer buttons.
constexpr int kLight = 141, kBattery = 143, kPtz = 138;
constexpr char kWhiteCtrl[] = "/netsdk/factory?cmd=WhiteLightCtrl";

// The light prompt blocks until it is answered, so it is run through Open, and the test drives the
// window while the returned future is pending. A test has to answer or close the box before Finish
// can give a result.
class LightTest : public PromptTest {
  protected:
    // The lambda copies `window` and `args` because the prompt may still be using them after this
    // helper has returned, when the caller's braced temporary is gone.
    std::future<pl::INT_PTR> OpenLight(int window, LightPromptArgs args) {
        return Open([this, window, args] { return ShowLightPrompt(Session(window), args); });
    }
};

// The enable level the camera reports is the value that turns the light on, and the opposite value
// turns it off. With level 1 the clicks send 1, then 0; with level 0 they send 0, then 1. The
// button text names the next action, so it flips after each successful click.
TEST_F(LightTest, SwitchesWithTheCamerasEnableLevel) {
    struct Case {
        const char* name;
        const char* oem;
        const char* onBody;
        const char* offBody;
    } cases[] = {
        {"level 0", R"({"Function":{"whiteLightLevel":0}})", R"({"WhiteLightLevel": 0})",
         R"({"WhiteLightLevel": 1})"},
        {"level 1", R"({"Function":{"whiteLightLevel":1}})", R"({"WhiteLightLevel": 1})",
         R"({"WhiteLightLevel": 0})"},
    };
    Station();
    Route("PUT", kWhiteCtrl, {Reply::Json(R"({"Result":"Success"})")});
    // The control route stays the same for both rounds. Only the OEM answer is replaced, and the
    // log is cleared so that Requests() holds just this round's four entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Route("GET", "/custom/OEM", {Reply::Json(c.oem)});
        Camera().Log().Clear();
        auto done = OpenLight(0, {"WhiteLight", true, false, 0});
        const Hwnd box = WaitForWindow(ByTemplate(kLight));
        EXPECT_EQ(pl::ui::GetWindowText(box), "白光灯检测");
        EXPECT_EQ(Text(box, 3), "点亮白光灯");
        Click(box, 3);
        EXPECT_EQ(Text(box, 3), "关闭白光灯");
        Click(box, 3);
        EXPECT_EQ(Text(box, 3), "点亮白光灯");
        Click(box, 1);
        EXPECT_EQ(Finish(done), pl::IDOK);
        // The level is read again before each switch, not remembered from the first click, so the
        // order is GET, PUT, GET, PUT.
        EXPECT_EQ(Requests(),
                  (std::vector<std::string>{
                      "GET /custom/OEM", std::string("PUT ") + kWhiteCtrl + " " + c.onBody,
                      "GET /custom/OEM", std::string("PUT ") + kWhiteCtrl + " " + c.offBody}));
        // Verdicts in these tests are 0 for passed (button 1), 1 for failed (button 2) and -1 for
        // undecided.
        EXPECT_EQ(Session(0).m_nWhiteLightResult.load(), 0);
    }
}

// The operator must see why a light did not switch: the error line shows
// the reason (red) and the button keeps its text.
TEST_F(LightTest, FailuresShowOnTheErrorLine) {
    // Each case breaks a different step. In the first, the blank after the colon is enough for the
    // level not to be found, so no PUT may go out (`puts` is 0). In the other two the level is
    // read and one PUT is sent, but its answer is a refusal or lacks a result. Tidying the spacing
    // in these JSON strings would change what is tested.
    struct Case {
        const char* name;
        const char* oem;
        const char* control;
        const char* error;
        int puts;
    } cases[] = {
        {"level with a blank", R"({"whiteLightLevel": 0})", R"({"Result":"Success"})",
         "获取不到灯的使能电平(0)", 0},
        {"camera refuses", R"({"whiteLightLevel":0})", R"({"Result":"Fail"})", "点亮白光灯 失败! ",
         1},
        {"no result", R"({"whiteLightLevel":0})", R"({"x":1})", "点亮白光灯 失败! 获取不到结果(0)",
         1},
    };
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Route("GET", "/custom/OEM", {Reply::Json(c.oem)});
        Route("PUT", kWhiteCtrl, {Reply::Json(c.control)});
        Camera().Log().Clear();
        auto done = OpenLight(0, {"WhiteLight", true, false, 0});
        const Hwnd box = WaitForWindow(ByTemplate(kLight));
        // The error line starts hidden and appears with the first failure, which is why its
        // visibility is checked before and after the click.
        EXPECT_FALSE(Visible(box, 1290));
        Click(box, 3);
        EXPECT_EQ(Text(box, 3), "点亮白光灯");
        EXPECT_EQ(Text(box, 1290), c.error);
        EXPECT_TRUE(Visible(box, 1290));
        EXPECT_EQ(LogCount(c.error), 1);
        int puts = 0;
        for (const std::string& r : Requests()) {
            // rfind with position 0 can match only at the start of the string, so this counts
            // requests whose method is PUT and ignores any later occurrence of the letters.
            puts += r.rfind("PUT", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(puts, c.puts);
        Click(box, 2);
        EXPECT_EQ(Finish(done), pl::IDCANCEL);
        EXPECT_EQ(Session(0).m_nWhiteLightResult.load(), 1);
    }
    // The error line is drawn in red.
    Route("GET", "/custom/OEM", {Reply::Json(R"({"whiteLightLevel": 0})")});
    // The unreadable level is used again because it fails without depending on the control route
    // left over from the last case.
    auto done = OpenLight(0, {"WhiteLight", true, false, 0});
    const Hwnd box = WaitForWindow(ByTemplate(kLight));
    Click(box, 3);
    const pl::RECT line = ControlRect(box, 1290);
    const QImage image = Grab(box);
    bool red = false;
    // ControlRect gives x, y, width and height.
    for (int y = line.top; y < line.top + line.bottom && !red; ++y) {
        for (int x = line.left; x < line.left + line.right && !red; ++x) {
            const QColor px = image.pixelColor(x, y);
            // One clearly red pixel is enough, and both loops stop at it. The limits leave room
            // for smoothed text edges, while a white or grey background fails the green and blue
            // tests.
            red = px.red() > 200 && px.green() < 60 && px.blue() < 60;
        }
    }
    EXPECT_TRUE(red);
    SavePng(box, "prompt-141-light-error.png");
    Click(box, 2);
    Finish(done);
}

// A camera that cannot switch its IR-cut filter on demand: the light is
// still reported switched, the log and the error line say why.
TEST_F(LightTest, InfraredWithIrCutThatTheCameraLacks) {
    // Two PUTs are expected after the level is read: the light itself, which succeeds, and then
    // the filter, which the simulator refuses. The button must still change to the "off" text,
    // because it follows the light and not the filter.
    Station();
    camsim::SetIrCutControlStatus(Camera().State(), 404);
    Route("GET", "/custom/OEM", {Reply::Json(R"({"infraRedLevel":1})")});
    Route("PUT", "/netsdk/factory?cmd=InfraRedCtrl", {Reply::Json(R"({"Result":"Success"})")});
    auto done = OpenLight(2, {"InfraRedLight", true, false, 1});
    const Hwnd box = WaitForWindow(ByTemplate(kLight));
    EXPECT_EQ(pl::ui::GetWindowText(box), "红外灯检测");
    Click(box, 3);
    EXPECT_EQ(Text(box, 3), "关闭红外灯");
    EXPECT_EQ(Text(box, 1290), "设备可能不支持临时切换ircut接口(错误码500)");
    EXPECT_EQ(LogCount("切换ircut模式 失败"), 1);
    const std::vector<std::string> r = Requests();
    // ASSERT rather than EXPECT, since the next lines index the vector and must not run if a
    // request is absent.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], R"(PUT /netsdk/factory?cmd=InfraRedCtrl {"InFraRedLevel": 1})");
    EXPECT_EQ(r[2], R"(PUT /netsdk/factory?cmd=IrCutFilterCtrl {"irCutMode": "night"})");
    BroadcastNewTestMessage(2);  // closes without a verdict, light left on
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    // The broadcast gives the same IDCANCEL as button 2, but the verdict stays at -1 where button
    // 2 would have stored 1. The return value alone can't tell the two apart.
    EXPECT_EQ(Session(2).m_nInfraRedLightResult.load(), -1);
    EXPECT_EQ(Requests().size(), 3u);
}

// With the second argument false, a click reads no enable level and sends no level PUT. The one
// LIGHTMODE request is all the camera sees, and answering adds nothing to it.
TEST_F(LightTest, LightModeOnlyWithoutOnOff) {
    Station();
    auto done = OpenLight(0, {"WhiteLight", false, false, 0});
    const Hwnd box = WaitForWindow(ByTemplate(kLight));
    Click(box, 3);
    Click(box, 1);
    EXPECT_EQ(Finish(done), pl::IDOK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /NetSdk/Factory?cmd=LIGHTMODE"}));
}

// The simulator's own factory profile: an alarm light of level 1, a doorbell
// whose key is pressed while it is polled and whose reset answers "true".
TEST_F(LightTest, FactoryProfileCamera) {
    // With the third argument true the light comes on without a click, so the test waits for the
    // button to offer "off". Answering with button 1 then switches it off again: the control body
    // goes from level 1 to level 0.
    Station();
    camsim::SetLightResult(Camera().State(), "Success");
    auto done = OpenLight(3, {"AlarmLight", true, true, 0});
    const Hwnd box = WaitForWindow(ByTemplate(kLight));
    ASSERT_TRUE(WaitFor([&] { return Text(box, 3) == "关闭报警灯"; }));
    EXPECT_EQ(camsim::LightControlBody(Camera().State(), "AlarmLightCtrl"),
              R"({"AlarmLightLevel": 1})");
    Click(box, 1);
    EXPECT_EQ(Finish(done), pl::IDOK);
    EXPECT_EQ(camsim::LightControlBody(Camera().State(), "AlarmLightCtrl"),
              R"({"AlarmLightLevel": 0})");
    EXPECT_EQ(Session(3).m_nAlarmLightResult.load(), 0);
}

// A light or pan/tilt test window that could not be shown (DoModal's -1)
// gives no answer: its item fails at once instead of waiting for a verdict
// nobody can give, or being left undecided and not counting.
TEST_F(LightTest, WindowsThatCannotBeShownFailTheirItems) {
    // The prompts are replaced by functions that return -1 at once, so no window is opened here
    // and the calls can run directly instead of through Open.
    Station();
    OperatorPrompts p;
    p.light = [](CDevTestSession&, const LightPromptArgs&) { return -1; };
    p.ptzDialog = [](CDevTestSession&, int, int) { return -1; };
    SetOperatorPrompts(p);
    struct Case {
        const char* kind;
        // The pointer to member lets one loop read a different verdict for each light kind from
        // the same session.
        CDevTestSession::Flag CDevTestSession::*verdict;
    } cases[] = {
        {"WhiteLight", &CDevTestSession::m_nWhiteLightResult},
        {"InfraRedLight", &CDevTestSession::m_nInfraRedLightResult},
        {"AlarmLight", &CDevTestSession::m_nAlarmLightResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // All three kinds share Session(1). Finding -1 before each call shows that the earlier
        // kinds changed only their own verdict, and that the 1 afterwards comes from this call.
        EXPECT_EQ((Session(1).*c.verdict).load(), -1);
        EXPECT_EQ(ShowLightPrompt(Session(1), {c.kind, true, false, 0}), pl::IDCANCEL);
        EXPECT_EQ((Session(1).*c.verdict).load(), 1);
    }
    // The session starts in the state of a manual test, so the two checks after the call show both
    // results of the failure: the item reads failed and the manual flag is cleared.
    Session(2).SetPtzVerdict(1, 1);  // the operator chose 人工测试
    EXPECT_EQ(ShowPtzTestDialog(Session(2), 0, 0), pl::IDCANCEL);
    EXPECT_EQ(Session(2).m_nYTCtrlResult.load(), 1);
    EXPECT_EQ(Session(2).m_bManualYTTest.load(), 0);
    // One that answered before its window went away keeps the answer.
    p.ptzDialog = [](CDevTestSession& s, int, int) {
        // The verdict is stored before -1 is returned. The failure handling must therefore look at
        // whether an answer exists, and not overwrite the 0 with 1.
        s.SetPtzVerdict(0, 0);
        return -1;
    };
    SetOperatorPrompts(p);
    Session(3).SetPtzVerdict(1, 1);
    ShowPtzTestDialog(Session(3), 0, 0);
    EXPECT_EQ(Session(3).m_nYTCtrlResult.load(), 0);
}

class BatteryTest : public PromptTest {
  protected:
    // Sets the answers to the key reset (PUT) and to the key poll (GET). In the pressed answer
    // "Reset" comes before "Door". In the released one "Door" is up on every poll, so the worker
    // keeps waiting.
    void KeyRoutes(bool down) {
        Route("PUT", "/NetSDK/Factory?cmd=KeyPressStatus", {Reply::Json(R"({"Result":"true"})")});
        Route("GET", "/NetSDK/Factory?cmd=KeyPressStatus",
              {Reply::Json(down ? R"({"KeyStatus":[{"KeyName":"Reset","Status":"down"},)"
                                  R"({"KeyName":"Door","Status":"down"}]})"
                                : R"({"KeyStatus":[{"KeyName":"Door","Status":"up"}]})")});
    }
    // The worker may finish a little after its window has closed, so the flag is polled instead of
    // read once. If there is no dialog record the null test keeps this false until the wait runs
    // out.
    bool WorkerEnded() {
        auto shared = LastBatteryDialog(0);
        return WaitFor([&] { return shared && shared->workerEnded.load() == 1; });
    }
};

// `r` as ControlRect gives it: x, y, width, height.
bool HasColour(const QImage& image, const pl::RECT& r, int red, int green, int blue) {
    // Each channel must lie less than 40 from the wanted value, so a wanted 255 accepts 216 and
    // up, and a wanted 0 accepts up to 39. A single matching pixel is enough.
    for (int y = r.top; y < r.top + r.bottom; ++y) {
        for (int x = r.left; x < r.left + r.right; ++x) {
            const QColor px = image.pixelColor(x, y);
            if (std::abs(px.red() - red) < 40 && std::abs(px.green() - green) < 40 &&
                std::abs(px.blue() - blue) < 40) {
                return true;
            }
        }
    }
    return false;
}

// The cases fix the order of the decisions. 4100 mV with 120 mA counts as charging although it is
// above the 3984 mV limit, so the current outweighs the voltage. With no current, 3984 mV means
// too full to judge and 3983 mV means a charging fault. Missing external power gives its own
// message, and an answer without that field counts as unreadable.
TEST_F(BatteryTest, FindingsAfterTheKeyAndTheChargersPause) {
    struct Case {
        const char* name;
        const char* state;
        const char* shown;
        int red, green;
        // Kept apart from `shown` because the log can be worded differently: in the "no supply"
        // case the window asks for the 24V supply to be checked, while the log says the doorbell
        // is on its battery.
        const char* logged;
    } cases[] = {
        {"charging",
         R"j({"External Power":1,"Battery Voltage (mV)":4100,"Charge Current (mA)":120})j",
         "电池管理芯片-充电功能运行正常！(V:4100mv,A:120ma)", 0, 255,
         "电池管理芯片-充电功能运行正常！(V:4100mv,A:120ma)"},
        {"full battery",
         R"j({"External Power":1,"Battery Voltage (mV)":3984,"Charge Current (mA)":0})j",
         "电池电压在3984(mv)及以上，需要释放更多的电量，再重新测试！(V:3984mv,A:0ma)", 255, 0,
         "电池电压在3984(mv)及以上"},
        {"not charging",
         R"j({"External Power":1,"Battery Voltage (mV)":3983,"Charge Current (mA)":0})j",
         "电池管理芯片-充电功能运行异常！(V:3983mv,A:0ma)", 255, 0, "运行异常"},
        {"no supply",
         R"j({"External Power":0,"Battery Voltage (mV)":3983,"Charge Current (mA)":0})j",
         "检查24V供电是否正常", 255, 0, "门铃当前使用锂电池"},
        {"unreadable", R"j({"Battery Voltage (mV)":3983})j", "获取门铃电压电流值失败", 255, 0,
         "获取门铃电压电流值失败"},
    };
    Station();
    KeyRoutes(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Route("GET", "/netsdk/factory?cmd=BATTERY_TEST", {Reply::Json(c.state)});
        auto done = Open([this] { return ShowBatteryPrompt(Session(0)); });
        const Hwnd box = WaitForWindow(ByTemplate(kBattery));
        ASSERT_TRUE(WaitFor([&] { return Text(box, 1177) == "门铃按键被按下，请等待..."; }));
        // The worker must already be asleep on the simulated clock. If time moved first, its pause
        // would start late and the 16000 ms below would not end it.
        ASSERT_TRUE(Clock().WaitForSleepers(1));
        // 15999 ms must change nothing and one more must bring the finding, which pins the pause
        // at exactly 16000 ms.
        AdvanceTime(15999);
        EXPECT_EQ(Text(box, 1177), "门铃按键被按下，请等待...");
        AdvanceTime(1);
        ASSERT_TRUE(WaitFor([&] { return Text(box, 1177) == c.shown; }));
        Settle();
        EXPECT_TRUE(HasColour(Grab(box), ControlRect(box, 1177), c.red, c.green, 0));
        EXPECT_GE(LogCount(c.logged), 1);
        CloseBox(box);  // the close box does nothing
        ASSERT_TRUE(pl::ui::IsWindow(box));
        Click(box, 1);
        EXPECT_EQ(Finish(done), pl::IDOK);
        // The verdict is the operator's alone: button 1 stores 0 even in the cases whose finding
        // is shown in red.
        EXPECT_EQ(Session(0).m_nBatteryChipResult.load(), 0);
        EXPECT_TRUE(WorkerEnded());
    }
}

TEST_F(BatteryTest, AnswerBeforeTheKeyStopsTheWorker) {
    Station();
    KeyRoutes(false);
    auto done = Open([this] { return ShowBatteryPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(kBattery));
    EXPECT_TRUE(WaitFor([&] { return Text(box, 1177) == "请按下门铃按键!"; }));
    // The first request is the key reset, so three or more show that the worker is already polling
    // when the answer arrives.
    ASSERT_TRUE(WaitFor([&] { return Camera().Log().Snapshot().size() >= 3; }));
    Click(box, 2);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_EQ(Session(0).m_nBatteryChipResult.load(), 1);
    // The clock is not advanced in this test, so the worker has to notice the answer by itself.
    EXPECT_TRUE(WorkerEnded());
}

TEST_F(BatteryTest, FactoryProfileDoorbell) {
    Station();
    camsim::SetKeyResetResult(Camera().State(), "true");
    auto done = Open([this] { return ShowBatteryPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(kBattery));
    // The reset releases every key; the operator presses after it.
    ASSERT_TRUE(WaitFor([&] {
        // Pressing the key too early would be undone by the reset, so the test first sees the
        // reset at the head of the log with at least two requests after it.
        const auto r = Requests();
        return r.size() >= 3 && r[0].rfind("PUT /NetSDK/Factory?cmd=KeyPressStatus", 0) == 0;
    }));
    camsim::PressKey(Camera().State(), "Door");
    ASSERT_TRUE(WaitFor([&] { return Text(box, 1177) == "门铃按键被按下，请等待..."; }));
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    AdvanceTime(16000);
    ASSERT_TRUE(WaitFor(
        [&] { return Text(box, 1177) == "电池管理芯片-充电功能运行正常！(V:4100mv,A:120ma)"; }));
    Click(box, 1);
    EXPECT_EQ(Finish(done), pl::IDOK);
    EXPECT_TRUE(WorkerEnded());
}

// The dialog goes away while its worker sleeps out the charger's pause: the
// worker's late text is dropped with its window, nothing is touched.
TEST_F(BatteryTest, DialogGoneDuringThePause) {
    Station();
    KeyRoutes(true);
    Route("GET", "/netsdk/factory?cmd=BATTERY_TEST",
          {Reply::Json(
              R"j({"External Power":1,"Battery Voltage (mV)":4100,"Charge Current (mA)":120})j")});
    auto done = Open([this] { return ShowBatteryPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(kBattery));
    ASSERT_TRUE(WaitFor([&] { return Text(box, 1177) == "门铃按键被按下，请等待..."; }));
    ASSERT_TRUE(Clock().WaitForSleepers(1));
    AbortBatteryPrompt(0);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    // Aborting closes the window with IDCANCEL but stores no verdict, unlike button 2.
    EXPECT_EQ(Session(0).m_nBatteryChipResult.load(), -1);  // no verdict
    AdvanceTime(16000);
    EXPECT_TRUE(WorkerEnded());
    // The single log entry shows that the worker woke after the pause and finished its reading
    // with the window already gone.
    EXPECT_EQ(LogCount("电池管理芯片-充电功能运行正常！"), 1);
}

class PtzDialogTest : public PromptTest {
  protected:
    std::future<pl::INT_PTR> OpenPtz() {
        return Open([this] { return ShowPtzTestDialog(Session(0), 0, 0); });
    }
    // Builds the exact log entry for one head command. Ptz("up", 60) ends in "-act=up&-speed=60".
    // In these tests a button held in the dialog uses speed 60, and the quick test and the
    // operator panel use 8.
    static std::string Ptz(const char* action, int speed) {
        return std::string("GET /cgi-bin/hi3510/ptzctrl.cgi?-step=0&-act=") + action +
               "&-speed=" + std::to_string(speed);
    }
};

TEST_F(PtzDialogTest, HoldingAButtonMovesUntilReleased) {
    Station();
    auto done = OpenPtz();
    const Hwnd box = WaitForWindow(ByTemplate(kPtz));
    MousePress(box, 1083);
    EXPECT_TRUE(WaitFor([&] { return Requests().size() == 1; }));
    // Three seconds of holding must add no request: the press sends one move command, which is not
    // repeated, and the release sends the stop.
    AdvanceTime(3000);
    EXPECT_EQ(Requests(), (std::vector<std::string>{Ptz("up", 60)}));
    MouseRelease(box, 1083);
    EXPECT_TRUE(WaitFor([&] { return Requests().size() == 2; }));
    EXPECT_EQ(Requests(), (std::vector<std::string>{Ptz("up", 60), Ptz("stop", 60)}));
    Click(box, 2);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_EQ(Session(0).m_nYTCtrlResult.load(), 1);
}

// The quick test: up, down, left, right for two seconds each with 50 ms
// between, all on the clock.
TEST_F(PtzDialogTest, QuickTestRunsTheFourDirections) {
    Station();
    auto done = OpenPtz();
    const Hwnd box = WaitForWindow(ByTemplate(kPtz));
    Click(box, 1369);
    // Every timer moment, the step timer's included: the clock stops at each,
    // so a handler that waits for the GUI thread starts its next timer on
    // time.
    struct Step {
        // Times count from the click on the quick test button. The first move comes at 500 ms, a
        // direction lasts 2000 ms and the gap is 50 ms: 500, 2500, 2550, 4550 and so on. The
        // moments that end a direction send nothing, because the stop goes out together with the
        // next move; only the last, at 8650, sends a stop alone.
        unsigned atMs;
        std::vector<std::string> sent;
    } steps[] = {
        {500, {Ptz("stop", 8), Ptz("up", 8)}},     {2500, {}},
        {2550, {Ptz("stop", 8), Ptz("down", 8)}},  {4550, {}},
        {4600, {Ptz("stop", 8), Ptz("left", 8)}},  {6600, {}},
        {6650, {Ptz("stop", 8), Ptz("right", 8)}}, {8650, {Ptz("stop", 8)}},
    };
    unsigned now = 0;
    std::size_t seen = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        // Goes to one millisecond before the moment and checks that nothing was sent early, then
        // takes the last millisecond. From 500 to 2500 that is 1999 and then 1.
        AdvanceTime(s.atMs - now - 1);
        EXPECT_EQ(Requests().size(), seen);
        AdvanceTime(1);
        now = s.atMs;
        // The timer's requests run on the dialog's thread: wait until they landed.
        WaitFor([&] { return Requests().size() >= seen + s.sent.size(); }, 3000);
        // The wait above returns as soon as the expected number is reached, at once for an empty
        // step. Settling gives surplus requests time to arrive, so that the exact count below can
        // catch them.
        Settle();
        // The dialog's thread is back waiting for its next timer.
        if (s.atMs < 8650) {
            // Skipped at 8650, where the sequence is over and no further timer is pending.
            ASSERT_TRUE(Clock().WaitForSleepers(1));
        }
        const std::vector<std::string> r = Requests();
        ASSERT_EQ(r.size(), seen + s.sent.size());
        // Compares only the entries added since the previous moment; `seen` marks where they
        // begin.
        EXPECT_EQ(std::vector<std::string>(r.begin() + static_cast<long>(seen), r.end()), s.sent);
        seen = r.size();
        if (s.atMs == 500) {
            EXPECT_EQ(Text(box, 1083), "上 测试中...");
            EXPECT_FALSE(Enabled(box, 1311));
        }
    }
    EXPECT_EQ(Text(box, 1279), "已完成自转，请确认是否合格 !");
    EXPECT_TRUE(Enabled(box, 1311));
    EXPECT_EQ(Text(box, 1083), "上");
    AdvanceTime(5000);
    EXPECT_EQ(Requests().size(), seen);
    Click(box, 1);
    // The pan/tilt dialog returns IDCANCEL for button 1 as well, so whether the head passed can be
    // read only from the session.
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_EQ(Session(0).m_nYTCtrlResult.load(), 0);
    EXPECT_EQ(Session(0).m_bManualYTTest.load(), 0);
}

// An answer while the quick test has the head moving stops the head: the
// sequence's own stop never comes once the dialog has gone.
TEST_F(PtzDialogTest, AnswerDuringTheQuickTestStopsTheHead) {
    for (int button : {1, 2}) {
        SCOPED_TRACE(button);
        Station();
        Camera().Log().Clear();
        auto done = OpenPtz();
        const Hwnd box = WaitForWindow(ByTemplate(kPtz));
        Click(box, 1369);
        // At 500 ms the head has just been told to stop and move up, so the answer falls inside
        // the first direction.
        AdvanceTime(500);
        ASSERT_TRUE(WaitFor([&] { return Requests().size() == 2; }));
        Click(box, button);
        EXPECT_EQ(Finish(done), pl::IDCANCEL);
        EXPECT_EQ(Session(0).m_nYTCtrlResult.load(), button == 1 ? 0 : 1);
        // Runs past 2500 and 2550 ms, where the next direction would have started. The log must
        // end with the one extra stop and contain no "down".
        AdvanceTime(5000);
        Settle();
        EXPECT_EQ(Requests(),
                  (std::vector<std::string>{Ptz("stop", 8), Ptz("up", 8), Ptz("stop", 8)}));
    }
}

TEST_F(PtzDialogTest, RetestWithoutMultiModeTriggersTheSelfCheck) {
    // Both mode values must lead to the same single self-check request.
    for (const char* mode : {"0", "2"}) {
        SCOPED_TRACE(mode);
        Station();
        RewriteIni({"[MultChannelSettings]", std::string("MtltPTZMode=") + mode});
        Camera().Log().Clear();
        auto done = OpenPtz();
        const Hwnd box = WaitForWindow(ByTemplate(kPtz));
        Click(box, 1311);
        EXPECT_EQ(Text(box, 1279), "已触发云台自检...");
        EXPECT_TRUE(WaitFor([&] {
            const auto r = Requests();
            return r.size() == 1 && r[0] == "PUT /netsdk/ptz/channel/1/control?command=self_check";
        }));
        // The light prompt closes on this broadcast, but the pan/tilt dialog must survive it and
        // wait for its own answer.
        BroadcastNewTestMessage(0);  // stays open
        Settle();
        EXPECT_TRUE(pl::ui::IsWindow(box));
        Click(box, 2);
        Finish(done);
    }
}

// The button depends on the exact upper-case name in round brackets: the same name in lower case,
// or without brackets, leaves it hidden.
TEST_F(PtzDialogTest, AfButtonOnlyForPelkorHeadsAndItsPresets) {
    struct Case {
        const char* name;
        const char* custom;
        bool shown;
    } cases[] = {{"PELKOR", "CurCustom=Head (PELKOR)", true},
                 {"lower case", "CurCustom=Head (pelkor)", false},
                 {"no brackets", "CurCustom=PELKOR", false}};
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are rewritten before the dialog is opened, because the button's visibility
        // is checked as soon as the window appears.
        RewriteIni({"[YTParamSet]", c.custom, "Preset1=-1"});
        Camera().Log().Clear();
        auto done = OpenPtz();
        const Hwnd box = WaitForWindow(ByTemplate(kPtz));
        EXPECT_EQ(Visible(box, 1248), c.shown);
        if (c.shown) {
            Click(box, 1248);
            EXPECT_EQ(Requests(),
                      (std::vector<std::string>{
                          "GET /cgi-bin/hi3510/preset.cgi?-act=goto&-speed=30&-number=222"}));
            // This control folds the dialog and unfolds it again. Folding hides the movement and
            // preset buttons but must keep answer button 1 in reach, and the arrow text shows
            // which state the dialog is in.
            Click(box, 1329);
            EXPECT_FALSE(Visible(box, 1248));
            EXPECT_FALSE(Visible(box, 1083));
            EXPECT_EQ(Text(box, 1329), "︽");
            EXPECT_TRUE(Visible(box, 1));
            Click(box, 1329);
            EXPECT_TRUE(Visible(box, 1248));
            EXPECT_EQ(Text(box, 1329), "︾");
        }
        Click(box, 1);
        EXPECT_EQ(Finish(done), pl::IDCANCEL);
    }
}

// The operator panel's buttons move every ticked window's head while held.
TEST_F(PtzDialogTest, PanelButtonMovesEveryTickedWindow) {
    // Windows 1 and 3 are ticked. The press sends a stop and a move to each, which makes 4
    // requests, and the release adds one stop each, for 6 in total.
    Ini({"[MultChannelSettings]", "Dev1_Check=1", "Dev2_Check=0", "Dev3_Check=1", "Dev4_Check=0"});
    Station();
    CMsgTipsBox panel("", "", "下", "", Hwnd::Null, &Session(0), 0);
    ASSERT_TRUE(panel.Create());
    PTZButton4Mult down;
    // Attaches the button object to the panel's control 1, so the mouse events sent to that
    // control below reach its press and release handling.
    ASSERT_TRUE(panel.SubclassDlgItem(1, down));
    down.SetChannel(1);
    MousePress(panel.GetSafeHwnd(), 1);
    ASSERT_TRUE(WaitFor([&] { return Requests().size() == 4; }));
    MouseRelease(panel.GetSafeHwnd(), 1);
    ASSERT_TRUE(WaitFor([&] { return Requests().size() == 6; }));
    std::vector<std::string> r = Requests();
    // The two windows' requests may arrive interleaved, so the log is sorted before comparing.
    // This checks how many of each were sent, not their order.
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (std::vector<std::string>{Ptz("down", 8), Ptz("down", 8), Ptz("stop", 8),
                                           Ptz("stop", 8), Ptz("stop", 8), Ptz("stop", 8)}));
    // The panel was created directly and not through Open, so the test closes it itself, while
    // `down` is still alive.
    panel.DestroyWindow();
}

}  // namespace
}  // namespace prompttest
