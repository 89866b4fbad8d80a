// The verdict prompts of the items: their countdowns, their answers, their
// placement over the window's picture, and their close on NewTestMessage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/devmnger.h"
#include "common/ui/newtestmessage.h"
#include "prompt_fixture.h"
#include "session/prompts.h"

namespace prompttest {
namespace {

using pl::test::ByTemplate;
using pl::ui::Hwnd;

constexpr int kAudio = 130, kLed = 134, kPtzResult = 156, kTips = 158;

int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

int FailedLines(PromptCell& cell) {
    int n = 0;
    for (const std::string& r : cell.Results()) {
        n += r.rfind("Text:", 0) == 0 && r.size() > 2 && r.substr(r.size() - 2) == ":0" ? 1 : 0;
    }
    return n;
}

class TipsBoxTest : public PromptTest {};

// A time-out must be reported as a time-out, and only once: the LED box
// shows T ... 0 over T + 1 ticks and gives its verdict at the tick after.
TEST_F(TipsBoxTest, LedCountdownShowsEverySecondAndTimesOutOnce) {
    Ini({"[IPCChecParam]", "iLEDTimeout=3"});
    Station();
    auto done = Open([&] { return ShowLedPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(kLed));
    EXPECT_EQ(Text(box, 1049), "秒");
    const char* shown[] = {" 3  秒", " 2  秒", " 1  秒", " 0  秒"};
    for (const char* text : shown) {
        AdvanceTime(1000);
        EXPECT_EQ(Text(box, 1049), text);
    }
    EXPECT_TRUE(pl::ui::IsWindow(box));
    AdvanceTime(1000);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_LT(Session(0).m_nLedPromptLeft.load(), 0);
    EXPECT_EQ(Session(0).m_nLedResult.load(), 1);
    EXPECT_EQ(Count(Cell(0).Results(), "Text:LED灯检测超时!:0"), 1);
    EXPECT_EQ(FailedLines(Cell(0)), 1);

    // The next camera's LED that blinks passes: the time-out was the last one's.
    auto next = Open([&] { return ShowLedPrompt(Session(0)); });
    Click(WaitForWindow(ByTemplate(kLed)), 1);
    EXPECT_EQ(Finish(next), pl::IDOK);
    EXPECT_EQ(Session(0).m_nLedResult.load(), 0);
    EXPECT_EQ(Count(Cell(0).Results(), "Text:LED灯检测超时!:0"), 1);
}

TEST_F(TipsBoxTest, LedAnswersGiveTheirVerdicts) {
    struct Case {
        const char* name;
        int button;
        int code;
        int result;
    } cases[] = {{"blinks", 1, pl::IDOK, 0}, {"does not blink", 2, pl::IDCANCEL, 1}};
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session(0).m_nLedResult = -1;
        auto done = Open([&] { return ShowLedPrompt(Session(0)); });
        const Hwnd box = WaitForWindow(ByTemplate(kLed));
        Click(box, c.button);
        EXPECT_EQ(Finish(done), c.code);
        EXPECT_EQ(Session(0).m_nLedResult.load(), c.result);
    }
    EXPECT_EQ(Count(Cell(0).Results(), "Text:LED灯检测失败!:0"), 1);
}

// A session stopped while the box counts down gets exactly one failed
// verdict, the same as the answer 不闪烁, and the box closes.
TEST_F(TipsBoxTest, LedStoppedSessionGetsOneFailedVerdict) {
    Station();
    auto done = Open([&] { return ShowLedPrompt(Session(0)); });
    WaitForWindow(ByTemplate(kLed));
    AdvanceTime(2000);
    Session(0).m_bTestEnabled = 0;
    AdvanceTime(1000);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    AdvanceTime(5000);
    EXPECT_EQ(Count(Cell(0).Results(), "Text:LED灯检测失败!:0"), 1);
    EXPECT_EQ(FailedLines(Cell(0)), 1);
}

TEST_F(TipsBoxTest, AudioWithoutCountdownWaitsForTheOperator) {
    Ini({"[IPCChecParam]", "iAudioTestMode=1"});
    Station();
    auto done = Open([&] { return ShowAudioPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(kAudio));
    EXPECT_FALSE(Visible(box, 1051));
    EXPECT_FALSE(Visible(box, 1049));
    EXPECT_FALSE(Visible(box, 1082));  // nDeviceSPPlay 0: no replay
    EXPECT_EQ(Text(box, 1153), "请确认工具是否输出声音？");
    AdvanceTime(120000);
    ASSERT_TRUE(pl::ui::IsWindow(box));
    Click(box, 1);
    EXPECT_EQ(Finish(done), pl::IDOK);
    EXPECT_EQ(Session(0).m_nAudioResult.load(), 0);
}

// 30 s of countdown: 30 after 1 s, 0 after 31 s, closed at 32 s, reported as
// a time-out and not as the operator's 否.
TEST_F(TipsBoxTest, AudioCountdownEndsAsTimeOut) {
    Ini({"[IPCChecParam]", "iAudioTestMode=0", "iAudioTimeout=30", "nDeviceSPPlay=1"});
    Station();
    auto done = Open([&] { return ShowAudioPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(kAudio));
    EXPECT_EQ(Text(box, 1153), "请分别确认工具和设备喇叭是否输出声音？");
    EXPECT_TRUE(Visible(box, 1082));
    AdvanceTime(1000);
    EXPECT_EQ(Text(box, 1049), "30  秒");
    AdvanceTime(30000);
    EXPECT_EQ(Text(box, 1049), " 0  秒");
    EXPECT_TRUE(pl::ui::IsWindow(box));
    AdvanceTime(1000);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_EQ(Session(0).m_nAudioResult.load(), 1);
    EXPECT_EQ(Count(Cell(0).Results(), "Result:音频检测超时！:1"), 1);

    // The next camera's 否 is an answer, not the last camera's time-out.
    RewriteIni({"[IPCChecParam]", "iAudioTestMode=1"});
    auto next = Open([&] { return ShowAudioPrompt(Session(0)); });
    Click(WaitForWindow(ByTemplate(kAudio)), 2);
    EXPECT_EQ(Finish(next), pl::IDCANCEL);
    EXPECT_EQ(Count(Cell(0).Results(), "Result:音频检测超时！:1"), 1);
    EXPECT_EQ(Count(Cell(0).Results(), "Text:音频检测失败！:0"), 2);
}

TEST_F(TipsBoxTest, PtzResultAnswersSetTheVerdict) {
    struct Case {
        const char* name;
        int button;
        int verdict;
        int manual;
    } cases[] = {{"合格", 1, 0, 0}, {"不合格", 2, 1, 0}, {"人工测试", 1333, -1, 1}};
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = Open([&] { return ShowPtzResultPrompt(Session(0)); });
        const Hwnd box = WaitForWindow(ByTemplate(kPtzResult));
        EXPECT_EQ(Text(box, 1368), "一键合格 (包括其他窗口)");
        Click(box, c.button);
        EXPECT_EQ(Finish(done), pl::IDCANCEL);
        EXPECT_EQ(Session(0).m_nYTCtrlResult.load(), c.verdict);
        EXPECT_EQ(Session(0).m_bManualYTTest.load(), c.manual);
    }
}

// Placement: one sixth into the window's picture; a window off screen
// falls back to the device manager's rectangle of that window.
TEST_F(TipsBoxTest, PromptsOpenOneSixthIntoTheirWindow) {
    struct Case {
        const char* name;
        pl::RECT cell;
        pl::LONG x, y;
    } cases[] = {{"right upper cell", {960, 0, 1920, 540}, 1120, 90},
                 {"minimised cell", {-32000, -32000, -31840, -31970}, 100 + 600 / 6, 50 + 300 / 6}};
    Station();
    Manager().SetWindowRect(0, DevMngerRect{100, 50, 700, 350});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cell(0).SetRect(c.cell);
        TipsBoxArgs args{"重要", "提示", "好", "不"};
        auto done = Open([&] { return ShowTipsBox(Session(0), args); });
        const Hwnd box = WaitForWindow(ByTemplate(kTips));
        const pl::RECT r = pl::ui::Control(box).GetWindowRect();
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(Text(box, 1177), "重要");
        Click(box, 2);
        EXPECT_EQ(Finish(done), pl::IDCANCEL);
    }
}

// The IR-cut box keeps the window's own rectangle even off screen.
TEST_F(TipsBoxTest, IrCutBoxDoesNotFallBack) {
    Station();
    Manager().SetWindowRect(0, DevMngerRect{100, 50, 700, 350});
    Cell(0).SetRect(pl::RECT{-600, -30, 0, 330});
    auto done = Open([&] { return ShowIrCutPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(137));
    const pl::RECT r = pl::ui::Control(box).GetWindowRect();
    EXPECT_EQ(r.left, -600 + 600 / 6);
    EXPECT_EQ(r.top, -30 + 360 / 6);
    Click(box, 1);
    EXPECT_EQ(Finish(done), pl::IDOK);
    EXPECT_EQ(Session(0).m_nIrCutResult.load(), 0);
}

// The IR-cut answers go through the session's callback, whose done flag
// ends the IR-cut cycle; the box never decides the verdict on its own.
TEST_F(TipsBoxTest, IrCutAnswersEndTheCycleThroughTheSession) {
    struct Case {
        const char* name;
        int button;
        int result;
        const char* line;
    } cases[] = {{"确定", 1, 0, "Text:IRCUT检测成功！:1"},
                 {"取消", 2, 1, "Text:IRCUT检测失败！:0"}};
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session(0).m_bIrCutDone = 0;
        auto done = Open([&] { return ShowIrCutPrompt(Session(0)); });
        Click(WaitForWindow(ByTemplate(137)), c.button);
        Finish(done);
        EXPECT_EQ(Session(0).m_nIrCutResult.load(), c.result);
        EXPECT_EQ(Session(0).m_bIrCutDone.load(), 1);
        EXPECT_EQ(Count(Cell(0).Results(), c.line), 1);
    }
}

// A timed-out IR-cut prompt leaves its negative countdown behind; the next
// camera's prompt answered before its first tick is no time-out.
TEST_F(TipsBoxTest, IrCutTimeOutIsNotTheNextCamerasOwn) {
    Ini({"[IPCChecParam]", "iIRcutTimeout=1"});
    Station();
    auto timeOuts = [&] {
        const std::string log = ChannelLog(0);
        const std::string line = "IRCUT检测超时!";
        int n = 0;
        for (auto pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1)) {
            ++n;
        }
        return n;
    };
    auto done = Open([&] { return ShowIrCutPrompt(Session(0)); });
    const Hwnd box = WaitForWindow(ByTemplate(137));
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_TRUE(pl::ui::IsWindow(box));
        AdvanceTime(1000);
    }
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_LT(Session(0).m_nIrCutPromptLeft.load(), 0);
    EXPECT_EQ(Session(0).m_nIrCutResult.load(), 1);
    EXPECT_EQ(timeOuts(), 1);

    Session(0).m_bIrCutDone = 0;
    auto next = Open([&] { return ShowIrCutPrompt(Session(0)); });
    Click(WaitForWindow(ByTemplate(137)), 1);
    EXPECT_EQ(Finish(next), pl::IDOK);
    EXPECT_EQ(Session(0).m_nIrCutResult.load(), 0);
    EXPECT_EQ(timeOuts(), 1);
}

// A double click on an answer (the mouse gives press, release, double
// click, release) answers once: the verdict line is written once, and the
// next prompt of the same thread does not take the second click for its own.
TEST_F(TipsBoxTest, DoubleClickedAnswerCountsOnce) {
    struct Case {
        const char* name;
        int templateId;
        int button;
        std::function<int(CDevTestSession&)> open;
        const char* line;
    } cases[] = {
        {"LED", kLed, 2, [](CDevTestSession& s) { return ShowLedPrompt(s); },
         "Text:LED灯检测失败!:0"},
        {"IR-cut", 137, 2, [](CDevTestSession& s) { return ShowIrCutPrompt(s); },
         "Text:IRCUT检测失败！:0"},
        {"IR-cut OK", 137, 1, [](CDevTestSession& s) { return ShowIrCutPrompt(s); },
         "Text:IRCUT检测成功！:1"},
    };
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = Open([&] { return c.open(Session(0)); });
        const Hwnd box = WaitForWindow(ByTemplate(c.templateId));
        const pl::RECT r = ControlRect(box, c.button);
        DoubleClick(box, pl::POINT{r.left + r.right / 2, r.top + r.bottom / 2});
        Finish(done);
        Settle();
        EXPECT_EQ(Count(Cell(0).Results(), c.line), 1);
        auto next = Open([&] { return c.open(Session(0)); });
        const Hwnd again = WaitForWindow(ByTemplate(c.templateId));
        AdvanceTime(100);
        EXPECT_TRUE(pl::ui::IsWindow(again));
        EXPECT_EQ(Count(Cell(0).Results(), c.line), 1);
        Click(again, c.button);
        Finish(next);
        EXPECT_EQ(Count(Cell(0).Results(), c.line), 2);
    }
}

TEST_F(TipsBoxTest, NewTestMessageForAnotherWindowLeavesThePromptOpen) {
    Station();
    auto done = Open([&] { return ShowLedPrompt(Session(2)); });
    const Hwnd box = WaitForWindow(ByTemplate(kLed));
    BroadcastNewTestMessage(1);
    Settle();
    EXPECT_TRUE(pl::ui::IsWindow(box));
    BroadcastNewTestMessage(2);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
    EXPECT_EQ(Session(2).m_nLedResult.load(), -1);  // no verdict
}

}  // namespace
}  // namespace prompttest
