// The retest prompt of a failed camera and the label prompt of a passed one.
#include <gtest/gtest.h>

#include "common/ui/newtestmessage.h"
#include "pl/str.h"
#include "prompt_fixture.h"
#include "qvtest/sessionfakes.h"
#include "session/productionprovider.h"
#include "session/prompts.h"

namespace prompttest {
namespace {

using pl::test::ByTemplate;
using pl::ui::Hwnd;

// Opens the retest and label prompts on a thread of their own, answers them from the test thread
// and compares the code each ends with. Station() has to run before Session(), and WaitForWindow
// must have found the prompt before its controls are read or clicked. Finish() then waits for the
// prompt's thread and fetches the code. The label reprint test also installs a production fake,
// whose recorded calls show whether a click printed.
constexpr int kRetest = 155, kLabel = 154;

class EndPromptTest : public PromptTest {
  protected:
    // The provider is unhooked first, since it points at production_, a member that dies with the
    // fixture. Tests that installed none pass through here too.
    void TearDown() override {
        SetProductionProvider(nullptr);
        PromptTest::TearDown();
    }
    // rfind with position 0 can match only at the start, so this counts calls whose text begins
    // with "PrintLabel".
    int Reprints() {
        int n = 0;
        for (const std::string& c : production_.Calls()) {
            n += c.rfind("PrintLabel", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    sessiontest::FakeProduction production_;
};

TEST_F(EndPromptTest, RetestWithTheCameraConnected) {
    struct Case {
        const char* name;
        std::function<void(EndPromptTest&, Hwnd)> answer;
        pl::INT_PTR code;
    } cases[] = {
        {"重测", [](EndPromptTest& t, Hwnd h) { t.Click(h, 1); }, pl::IDOK},
        {"次品处理", [](EndPromptTest& t, Hwnd h) { t.Click(h, 2); }, pl::IDCANCEL},
        {"Escape", [](EndPromptTest& t, Hwnd h) { t.Key(h, pl::VK_ESCAPE); }, pl::IDCANCEL},
        {"new camera", [](EndPromptTest&, Hwnd) { BroadcastNewTestMessage(0); }, pl::IDCANCEL},
    };
    // One station serves the four rounds, so each prompt opens on the same Session(0). The
    // broadcast in the last case carries 0 to match it.
    Station();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = Open([&] { return ShowRetestPrompt(Session(0), "VRN0001", true); });
        const Hwnd box = WaitForWindow(ByTemplate(kRetest));
        EXPECT_EQ(Text(box, 1362), "测试不合格，请重测或按次品处理");
        EXPECT_EQ(Text(box, 1), "重测");
        EXPECT_EQ(Text(box, 2), "次品处理");
        c.answer(*this, box);
        EXPECT_EQ(Finish(done), c.code);
    }
}

// A lost camera: ten seconds of "waiting for the camera", 9 ... 0, then a
// reject; the retest button cannot be pressed meanwhile.
TEST_F(EndPromptTest, RetestForALostCameraCountsDownToAReject) {
    Station();
    auto done = Open([&] { return ShowRetestPrompt(Session(0), "VRN0001", false); });
    const Hwnd box = WaitForWindow(ByTemplate(kRetest));
    EXPECT_EQ(Text(box, 1362), "连接断开，等待重连...10");
    EXPECT_EQ(Text(box, 2), "确定");
    // The prompt opens showing 10, so the first second must show 9 and the ninth 1. The tenth
    // second, advanced after the loop, ends the prompt, so no text is read then.
    for (int left = 9; left >= 1; --left) {
        EXPECT_FALSE(Enabled(box, 1));
        Click(box, 1);  // ignored while disabled
        AdvanceTime(1000);
        ASSERT_TRUE(pl::ui::IsWindow(box));
        EXPECT_EQ(Text(box, 1362), pl::str::Format("连接断开，等待重连...%d", left));
    }
    AdvanceTime(1000);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
}

// Enter, whatever holds the focus, never retests a lost camera: the
// disabled default button takes no Enter.
TEST_F(EndPromptTest, RetestForALostCameraTakesNoEnterAsRetest) {
    Station();
    auto done = Open([&] { return ShowRetestPrompt(Session(0), "VRN0001", false); });
    const Hwnd box = WaitForWindow(ByTemplate(kRetest));
    Key(box, pl::VK_RETURN);
    // Enter may close the prompt at once or do nothing, and both are accepted. If it is still
    // open, 11 seconds carry it past the ten second countdown.
    if (pl::ui::IsWindow(box)) {
        AdvanceTime(11000);
    }
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
}

TEST_F(EndPromptTest, LabelLineReprintsOnlyWhenAllowed) {
    struct Case {
        const char* name;
        std::vector<std::string> ini;
        const char* text;
        int reprints;
    } cases[] = {
        {"allowed", {"[SystemSet]", "bAllowSucRePrint=1"}, "请贴标   (单击此处可重打标)", 2},
        {"off", {"[SystemSet]", "bAllowSucRePrint=0"}, "请贴标", 0},
        {"missing", {}, "请贴标", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first round builds the station; later calls return at once. That is why the
        // setting is changed through RewriteIni and not Ini.
        Station();
        RewriteIni(c.ini);
        SetProductionProvider(&production_);
        // The fake keeps its calls over the rounds, so only the difference counts: after "allowed"
        // has added 2, "off" must add 0. Taking it before the prompt opens also catches a print
        // made on opening.
        const int before = Reprints();
        auto done = Open([&] { return ShowLabelPrompt(Session(1), "VRN0001"); });
        const Hwnd box = WaitForWindow(ByTemplate(kLabel));
        EXPECT_EQ(Text(box, 1353), c.text);
        EXPECT_EQ(Text(box, 1331), "ID:VRN0001");
        EXPECT_FALSE(Visible(box, 2));
        Click(box, 1353);
        Click(box, 1353);
        EXPECT_TRUE(pl::ui::IsWindow(box));
        EXPECT_EQ(Reprints() - before, c.reprints);
        Click(box, 1);
        EXPECT_EQ(Finish(done), pl::IDOK);
    }
}

// Full screen and back: the grid gets 380 then 920 for the window, and the
// button tells what it does next.
TEST_F(EndPromptTest, LabelFullScreenButtonTogglesTheCell) {
    Station();
    auto done = Open([&] { return ShowLabelPrompt(Session(2), "VRN0002"); });
    const Hwnd box = WaitForWindow(ByTemplate(kLabel));
    EXPECT_EQ(Text(box, 1339), "全屏");
    Click(box, 1339);
    EXPECT_EQ(Text(box, 1339), "恢复");
    Click(box, 1339);
    EXPECT_EQ(Text(box, 1339), "全屏");
    Settle();
    // The 2 is the lParam, equal to the index of the session used above. A nonzero wParam would
    // append ":w" and break the match.
    EXPECT_EQ(GridMessages(), (std::vector<std::string>{"380:2", "920:2"}));
    BroadcastNewTestMessage(2);
    EXPECT_EQ(Finish(done), pl::IDCANCEL);
}

}  // namespace
}  // namespace prompttest
