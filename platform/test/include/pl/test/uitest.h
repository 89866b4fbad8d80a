// pl/test/uitest.h: the headless test driver of the window layer.
//
// UiTest is a GoogleTest fixture for window tests under Qt's offscreen
// platform. The test thread is the GUI thread. Per test binary the App is
// made once (never re-made); per test the fixture installs a ManualClock
// (with a settable wall time), pins the dialog base units at (6, 13),
// records message boxes, file and folder choosers and shell calls (answers
// come from the script), and fails the test on Qt's warnings about objects
// used from another thread. At teardown it fails when a window is left open
// (and closes it) or a scripted box was never shown.
//
// Time moves only through AdvanceTime: every due timer and sleep of the GUI
// and of worker threads runs in order, and the queues settle after each.
// Tests with real peers use the real clock (UseRealClock) instead.
//
// This header brings no Qt header: most tests that include it never look at
// a picture, and Qt's headers would double their parse time (and those that
// include <chrono> do not compile in GBK tests at all). A test that looks at
// Grab's picture includes <QImage> itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pl/clock.h"
#include "pl/ui/dialog.h"
#include "pl/ui/msg.h"
#include "pl/ui/services.h"

class QImage;

namespace pl::test {

using pl::ui::Hwnd;

struct WindowInfo {
    Hwnd hwnd = Hwnd::Null;
    int templateId = 0;
    std::string title;  // CP936
    Hwnd owner = Hwnd::Null;
    DWORD threadId = 0;
    bool visible = false;
};
using WindowPredicate = std::function<bool(const WindowInfo&)>;
WindowPredicate ByTemplate(int templateId);
WindowPredicate ByTitle(std::string_view title);

class MessageBoxScript {
  public:
    struct Shown {
        std::string text;
        std::string caption;
        UINT flags = 0;
        DWORD threadId = 0;
        Hwnd owner = Hwnd::Null;
    };
    // The next box whose text is `text` gets `answer` without being shown.
    MessageBoxScript& Expect(std::string_view text, int answer);
    // The next box whose text is `text` is shown for real (answer it with
    // AnswerBox).
    MessageBoxScript& ShowReal(std::string_view text);
    std::vector<Shown> shown() const;
    // Scripted entries never used.
    std::vector<std::string> Unused() const;

    // The handler behind the service (any thread).
    std::optional<int> Handle(const pl::ui::MessageBoxRequest& req);
    void Reset();

  private:
    struct Entry {
        std::string text;
        std::optional<int> answer;  // nullopt: real
    };
    mutable std::mutex mu_;
    std::vector<Entry> script_;
    std::vector<Shown> shown_;
};

class UiScript {
  public:
    // Runs action once for each window that appears and matches, also while
    // a nested modal loop runs on the test thread.
    UiScript& When(WindowPredicate pred, std::function<void(Hwnd)> action);
    void Poll();
    void Reset();

  private:
    struct Rule {
        WindowPredicate pred;
        std::function<void(Hwnd)> action;
        std::vector<Hwnd> done;
    };
    std::vector<Rule> rules_;
    bool polling_ = false;
};

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    pl::ManualClock& Clock() { return *clock_; }
    // Replaces the manual clock by the real one for this test.
    void UseRealClock();

    // --- modal runs ------------------------------------------------------------------
    // BeginModal: shown as if modal, no nested loop.
    void OpenModal(pl::ui::Dialog& dlg);
    std::optional<INT_PTR> ModalResult(const pl::ui::Dialog& dlg);
    // A real DoModal (or any body) on a pl thread of its own; the thread
    // counts as busy for Settle until it waits for messages or ends.
    std::future<INT_PTR> RunModalOnThread(std::function<INT_PTR()> body);

    // --- finding and driving windows -------------------------------------------------
    // Fails after realMs, a budget that only catches a hang: a loaded machine
    // may starve the thread that opens the window for seconds.
    Hwnd WaitForWindow(WindowPredicate pred, DWORD realMs = 30000);
    std::vector<WindowInfo> Windows();
    void Click(Hwnd dlg, int id);
    void TypeText(Hwnd dlg, int id, std::string_view text, bool pressEnter = false);
    void SelectItem(Hwnd dlg, int id, int index);
    void CheckListRow(Hwnd dlg, int id, int row, bool checked);
    // A key to the focus widget of the window (or the window itself).
    void Key(Hwnd h, UINT vk, UINT mods = 0);
    void DoubleClick(Hwnd h, POINT clientPt);
    // A left click on a control as the mouse gives it (press and release
    // through the input path, not QAbstractButton::click).
    void MouseClick(Hwnd dlg, int id);
    // The two halves of MouseClick, for a button held down between them.
    void MousePress(Hwnd dlg, int id);
    void MouseRelease(Hwnd dlg, int id);
    void Wheel(Hwnd h, int delta, POINT clientPt);
    // A left-button drag as the mouse gives it: press at `from`, moves in
    // steps of at most 4 px to `to`, release there (client points of h, or
    // of the child window under them); mods are MK_SHIFT / MK_CONTROL. A
    // drag from a point to itself is a click.
    void Drag(Hwnd h, POINT from, POINT to, UINT mods = 0);
    // Files dropped from the file manager at a client point of h (CP936
    // paths, in this order), as the desktop's drag and drop delivers them:
    // only to an enabled window that accepts drops and the drag's entry.
    // False when nothing took the drop.
    bool DropFiles(Hwnd h, const std::vector<std::string>& paths, POINT clientPt = {4, 4});
    // Closes the window as its close box would (WM_CLOSE through Qt).
    void CloseBox(Hwnd h);
    // Opens the window's background context menu and chooses the system-menu
    // command with that text, as a user would; false when it is not offered.
    bool ChooseSystemMenuItem(Hwnd h, std::string_view text);
    // Answers a real message box (IDOK, IDYES ...).
    void AnswerBox(Hwnd box, int id);

    // --- reading windows ------------------------------------------------------------------
    std::string Text(Hwnd dlg, int id);
    bool Visible(Hwnd dlg, int id);
    bool Enabled(Hwnd dlg, int id);
    UINT Check(Hwnd dlg, int id);
    std::vector<std::string> ComboItems(Hwnd dlg, int id);
    std::vector<std::vector<std::string>> ListRows(Hwnd dlg, int id);
    // The control that has the focus within the window (0 when none).
    int FocusId(Hwnd dlg);
    // Client rectangle of a control in its dialog (x, y, width, height).
    RECT ControlRect(Hwnd dlg, int id);

    // --- time and settling ---------------------------------------------------------------
    // Pumps the GUI until pred() holds (real time, at most realMs); false
    // (and a failure) when it never does. For waits on worker threads.
    bool WaitFor(std::function<bool()> pred, DWORD realMs = 10000);
    // The manual clock through every due timer and sleep, settling after each.
    void AdvanceTime(DWORD ms);
    // Until the queues are idle and pl threads parked; fails naming the busy
    // threads after realCapMs, a cap that only catches a hang (a designer
    // loading on a loaded machine has stayed busy past 2 s).
    void Settle(DWORD realCapMs = 30000);

    // --- pictures ------------------------------------------------------------------------
    QImage Grab(Hwnd h);
    // Writes <build>/test-output/<name>; returns the path.
    std::string SavePng(Hwnd h, std::string_view name);

    // --- services ------------------------------------------------------------------------
    MessageBoxScript& Boxes() { return *boxes_; }
    UiScript& When(WindowPredicate pred, std::function<void(Hwnd)> action) {
        return ui_.When(std::move(pred), std::move(action));
    }
    // File and folder choosers answer from these queues (nullopt: Cancel);
    // an unscripted chooser fails the test and cancels.
    void ExpectFileDialog(std::optional<std::vector<std::string>> answer);
    void ExpectFolderDialog(std::optional<std::string> answer);
    std::vector<pl::ui::FileDialogOptions> FileDialogsShown();
    // For a real chooser (its service handler cleared): the next file or
    // folder chooser that opens goes to `cp936Path` (a file, or a folder;
    // a bare name is looked up in the folder the chooser shows) and is
    // accepted as the user's OK would; cancelled when there is no such name.
    void PickInNextRealChooser(std::string cp936Path);
    std::vector<std::string> ShellOpens();

  private:
    std::unique_ptr<pl::ManualClock> clock_;
    std::shared_ptr<MessageBoxScript> boxes_;
    UiScript ui_;
    struct State;
    std::shared_ptr<State> state_;
};

// The layout check of a shown dialog: visible controls that overlap, leave
// the client area or their enclosing group frame, and captions wider than
// their control measured with the control's font. Empty when the layout is
// sound; one line per problem naming the control id and its rectangle.
std::vector<std::string> LayoutProblems(const pl::ui::Dialog& dlg);

}  // namespace pl::test
