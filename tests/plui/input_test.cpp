// Pre-translation of input: the message each key and mouse event becomes,
// the order target-then-parents, swallowing, and GetKeyState during it.
#include <gtest/gtest.h>

#include <algorithm>

#include "pl/test/uitest.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

// One row of the log that the canvas and the dialog both append to, so the order of rows is the
// order in which the windows saw the messages. altDown is sampled inside PreTranslateMessage,
// because the tests want the key state as it is while that message is handled.
struct Seen {
    std::string who;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool altDown;
    Hwnd hwnd = Hwnd::Null;
};

class Canvas : public Wnd {
  public:
    // Not owned, and dereferenced without a check in PreTranslateMessage, so it must be set before
    // the window can get any input.
    std::vector<Seen>* log = nullptr;
    // (-1, -1) means no double click so far; a point inside the client area is never negative.
    POINT dblClick{-1, -1};
    bool PreTranslateMessage(Msg& m) override {
        // GetKeyState returns a signed value whose top bit says the key is down, so a held Alt
        // reads as negative.
        log->push_back({"canvas", m.message, m.wParam, m.lParam, GetKeyState(VK_MENU) < 0, m.hwnd});
        // False lets the message go on, which is why the dialog logs the same press after the
        // canvas.
        return false;
    }

  protected:
    void OnLButtonDblClk(UINT, POINT pt) override { dblClick = pt; }
};

class Host : public Recorder {
  public:
    std::vector<Seen> seen;
    Canvas canvas;
    bool swallowEscape = false;
    bool PreTranslateMessage(Msg& m) override {
        // Logged before the decision below, so an Escape that is swallowed still leaves its row in
        // the log.
        seen.push_back({"dialog", m.message, m.wParam, m.lParam, GetKeyState(VK_MENU) < 0, m.hwnd});
        return swallowEscape && m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE;
    }

  protected:
    bool OnInitDialog() override {
        // The log is set before Create, as the canvas may be sent messages from the moment it
        // exists.
        canvas.log = &seen;
        // The canvas is 100 by 50 with its corner at (200, 10) of the dialog. The point (210, 30)
        // used by the tests is therefore (10, 20) inside it, and 900 is the id by which MousePress
        // and MouseRelease name it.
        canvas.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, RECT{200, 10, 300, 60}, this, 900);
        return Recorder::OnInitDialog();
    }
};

// Returns the first matching row or null. The pointer goes into the vector, so it is good only
// until the log grows or is cleared; use it before sending the next input.
const Seen* Find(const std::vector<Seen>& log, const std::string& who, UINT message) {
    for (const Seen& s : log) {
        if (s.who == who && s.message == message) {
            return &s;
        }
    }
    return nullptr;
}

TEST_F(UiTest, MouseInputIsTranslatedForTheTargetThenItsParents) {
    Host dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    DoubleClick(h, POINT{210, 30});
    const Seen* down = Find(dlg.seen, "canvas", WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(LOWORD(down->lParam), 10) << "client coordinates of the target";
    EXPECT_EQ(HIWORD(down->lParam), 20);
    ASSERT_NE(Find(dlg.seen, "dialog", WM_LBUTTONDOWN), nullptr) << "then its parent";
    EXPECT_NE(Find(dlg.seen, "canvas", WM_LBUTTONDBLCLK), nullptr);
    EXPECT_EQ(dlg.canvas.dblClick, (POINT{10, 20}));
    // The second press of a double click arrives as WM_LBUTTONDBLCLK, so each window logs a single
    // WM_LBUTTONDOWN: one for the canvas plus one for the dialog makes 2.
    std::size_t downs = std::count_if(dlg.seen.begin(), dlg.seen.end(),
                                      [](const Seen& s) { return s.message == WM_LBUTTONDOWN; });
    EXPECT_EQ(downs, 2u) << "once for the target, once for the dialog";

    dlg.seen.clear();
    Wheel(h, -240, POINT{210, 30});
    const Seen* wheel = Find(dlg.seen, "canvas", WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr);
    // The wheel distance sits in the high word as a signed 16-bit number. Without the cast -240,
    // two notches down, would read as 65296.
    EXPECT_EQ(static_cast<short>(HIWORD(wheel->wParam)), -240);
    // Unlike button messages, WM_MOUSEWHEEL carries screen coordinates, so the expected point is
    // converted from the dialog's client area. The casts to short keep positions left of or above
    // the primary screen negative.
    POINT screen = dlg.ClientToScreen(POINT{210, 30});
    EXPECT_EQ(static_cast<short>(LOWORD(wheel->lParam)), screen.x) << "screen coordinates";
    EXPECT_EQ(static_cast<short>(HIWORD(wheel->lParam)), screen.y);
    dlg.EndModal();
}

TEST_F(UiTest, KeysBecomeVirtualKeysAndMaybeSwallowed) {
    Host dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Key(h, 'F', kAltMod);
    // A key pressed with Alt held comes as WM_SYSKEYDOWN, not WM_KEYDOWN, so a search for the
    // latter would find nothing here.
    const Seen* alt = Find(dlg.seen, "dialog", WM_SYSKEYDOWN);
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->wParam, static_cast<WPARAM>('F'));
    // Bit 29 of a key message's lParam is the context code, set while Alt is held.
    EXPECT_NE(static_cast<std::uint32_t>(alt->lParam) & (1u << 29), 0u) << "Alt is down";
    EXPECT_TRUE(alt->altDown) << "GetKeyState sees the message's modifiers";

    dlg.seen.clear();
    Key(h, 'A');
    const Seen* a = Find(dlg.seen, "dialog", WM_KEYDOWN);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->wParam, static_cast<WPARAM>('A'));
    // The Alt of the earlier key must not linger in the key state once that message is done.
    EXPECT_FALSE(a->altDown);

    dlg.swallowEscape = true;
    Key(h, VK_ESCAPE);
    // nullopt means the modal loop has not ended. The same key without swallowing gives IDCANCEL
    // below, which proves that PreTranslateMessage made the difference.
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "a swallowed Escape cancels nothing";
    dlg.swallowEscape = false;
    Key(h, VK_ESCAPE);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL);
    dlg.EndModal();
}

// As on Windows: a click or wheel over a disabled child reaches its enabled
// parent (for which the message is made), and a window whose top level is
// disabled, as a modal dialog's owner is, gets no mouse or key input at all.
TEST_F(UiTest, DisabledWindowsGetNoInput) {
    Host dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();

    // The dialog itself stays enabled, so only the choice of target changes: the same point now
    // belongs to the parent.
    dlg.canvas.EnableWindow(false);
    DoubleClick(h, POINT{210, 30});
    Wheel(h, -120, POINT{210, 30});
    EXPECT_EQ(Find(dlg.seen, "canvas", WM_LBUTTONDOWN), nullptr) << "a disabled child gets none";
    EXPECT_EQ(Find(dlg.seen, "canvas", WM_MOUSEWHEEL), nullptr);
    EXPECT_EQ(dlg.canvas.dblClick, (POINT{-1, -1}));
    const Seen* down = Find(dlg.seen, "dialog", WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr) << "its enabled parent gets the click";
    EXPECT_EQ(down->hwnd, h) << "made for the parent";
    // The same point gave 10 and 20 when the canvas was the target. Here it stays 210 and 30,
    // since the message is made anew for the parent and not merely passed up.
    EXPECT_EQ(LOWORD(down->lParam), 210) << "in the parent's client coordinates";
    EXPECT_EQ(HIWORD(down->lParam), 30);
    ASSERT_NE(Find(dlg.seen, "dialog", WM_MOUSEWHEEL), nullptr);
    EXPECT_EQ(Find(dlg.seen, "dialog", WM_MOUSEWHEEL)->hwnd, h);

    // A press the canvas took gets its release, as a held button that has the
    // mouse captured does, though the canvas was disabled meanwhile.
    dlg.canvas.EnableWindow(true);
    // Cleared so that the rows found below can come only from this press and release.
    dlg.seen.clear();
    MousePress(h, 900);
    ASSERT_NE(Find(dlg.seen, "canvas", WM_LBUTTONDOWN), nullptr);
    // Disabled between press and release. If the target were looked up again on release, the
    // dialog would get the WM_LBUTTONUP and the canvas would never see its button come up.
    dlg.canvas.EnableWindow(false);
    MouseRelease(h, 900);
    const Seen* up = Find(dlg.seen, "canvas", WM_LBUTTONUP);
    ASSERT_NE(up, nullptr) << "the window that took the press takes its release";
    EXPECT_EQ(up->hwnd, dlg.canvas.GetSafeHwnd());
    dlg.canvas.EnableWindow(true);

    // A modal dialog over it disables the whole window.
    Recorder box(kNoCancelTemplate, &dlg);
    // Opening the box with dlg as its owner is what disables dlg; nothing here calls
    // EnableWindow(false) on it.
    OpenModal(box);
    ASSERT_FALSE(dlg.IsWindowEnabled());
    dlg.seen.clear();
    DoubleClick(h, POINT{210, 30});
    Wheel(h, -120, POINT{210, 30});
    // (5, 5) lies outside the canvas, so this wheel would go to the dialog directly and not by way
    // of a child.
    Wheel(h, -120, POINT{5, 5});
    Key(h, 'A');
    Key(h, VK_ESCAPE);
    EXPECT_TRUE(dlg.seen.empty()) << dlg.seen.size() << " inputs reached a disabled window";
    EXPECT_EQ(dlg.canvas.dblClick, (POINT{-1, -1}));
    CloseBox(h);
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "close"), 0) << "no WM_CLOSE";
    EXPECT_EQ(ModalResult(dlg), std::nullopt) << "neither Escape nor the close box ends it";
    box.EndModal();

    // Ending the box enables its owner again, without which the input below would be dropped too.
    ASSERT_TRUE(dlg.IsWindowEnabled());
    DoubleClick(h, POINT{210, 30});
    Key(h, 'A');
    EXPECT_NE(Find(dlg.seen, "canvas", WM_LBUTTONDOWN), nullptr) << "enabled again";
    EXPECT_NE(Find(dlg.seen, "dialog", WM_KEYDOWN), nullptr);
    CloseBox(h);
    // The count is 1 and not 2: the close box pressed while the dialog was disabled was dropped,
    // not kept for later.
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "close"), 1);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL);
    dlg.EndModal();
}

TEST_F(UiTest, SystemMenuCommandsComeFromTheBackgroundMenu) {
    class About : public Recorder {
      public:
        std::vector<UINT> commands;

      protected:
        bool OnInitDialog() override {
            // System menu ids keep their low four bits clear and stay below 0xF000, where the SC_
            // commands begin.
            AppendSystemMenuItem(0x0010, "关于(&A)...");
            return Recorder::OnInitDialog();
        }
        void OnSysCommand(UINT id, LPARAM l) override {
            commands.push_back(id);
            // Passing the command on to the base keeps the standard ones working; the SC_CLOSE
            // sent at the end of the test takes this way.
            Recorder::OnSysCommand(id, l);
        }
    };
    About dlg;
    OpenModal(dlg);
    EXPECT_TRUE(ChooseSystemMenuItem(dlg.GetSafeHwnd(), "关于(&A)..."));
    EXPECT_EQ(dlg.commands, std::vector<UINT>{0x0010});
    EXPECT_FALSE(ChooseSystemMenuItem(dlg.GetSafeHwnd(), "没有这一项"));
    // Still the one command from before: a title that matches no item sends nothing.
    EXPECT_EQ(dlg.commands.size(), 1u);
    // Commands that do exist on Linux still work when sent.
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ModalResult(dlg), IDCANCEL) << "SC_CLOSE is WM_CLOSE, which is IDCANCEL";
    dlg.EndModal();
}

}  // namespace
}  // namespace plui_test
