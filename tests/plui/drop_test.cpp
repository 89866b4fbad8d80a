// Files dropped from the desktop reach OnDropFiles whole and in their order,
// only on an enabled window that accepts them; a mouse drag reaches a custom
// window as press, moves and release with its modifiers; the application's
// title reaches Qt.
#include <gtest/gtest.h>

#include "pl/test/uitest.h"
#include "pl/ui/app.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

class DropTarget : public Recorder {
  public:
    std::vector<std::vector<std::string>> drops;

  protected:
    void OnDropFiles(const std::vector<std::string>& paths) override { drops.push_back(paths); }
};

TEST_F(UiTest, DroppedFilesReachOnDropFilesInTheirOrder) {
    DropTarget dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_FALSE(DropFiles(h, {"/tmp/a.fr3"})) << "not before DragAcceptFiles";

    dlg.DragAcceptFiles(true);
    Settle();
    const std::vector<std::string> paths = {"/tmp/标签 1.fr3", "/tmp/b c.fr3", "/tmp/a.fr3"};
    const RECT edit = ControlRect(h, kEdit);  // x, y, width, height
    EXPECT_TRUE(DropFiles(h, paths, POINT{edit.left + 2, edit.top + 2}))
        << "over a control the dialog takes the drop";
    ASSERT_EQ(dlg.drops.size(), 1u);
    EXPECT_EQ(dlg.drops[0], paths) << "CP936 paths, in the order dropped";

    dlg.EnableWindow(false);
    Settle();
    EXPECT_FALSE(DropFiles(h, {"/tmp/a.fr3"})) << "a disabled window takes no drop";
    dlg.EnableWindow(true);
    dlg.DragAcceptFiles(false);
    Settle();
    EXPECT_FALSE(DropFiles(h, {"/tmp/a.fr3"}));
    EXPECT_EQ(dlg.drops.size(), 1u);
    dlg.EndModal();
}

// A dropped file that no CP936 path names is left out: a character CP936
// lacks would arrive as "?", and a "\\" in a Linux name would be read as a
// separator, so the program would open (and later save over) another file.
TEST_F(UiTest, DroppedFilesTheProgramCannotNameAreLeftOut) {
    DropTarget dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    dlg.DragAcceptFiles(true);
    Settle();
    // "\xFF" is no CP936 character: the desktop's name holds U+FFFD there.
    EXPECT_TRUE(DropFiles(h, {"/tmp/模板\\备份.fr3", "/tmp/标签.fr3", "/tmp/x\xFF.fr3"}));
    ASSERT_EQ(dlg.drops.size(), 1u);
    EXPECT_EQ(dlg.drops[0], std::vector<std::string>{"/tmp/标签.fr3"});

    EXPECT_FALSE(DropFiles(h, {"/tmp/a\\b.fr3"})) << "nothing usable: the drop is not taken";
    EXPECT_EQ(dlg.drops.size(), 1u);
    dlg.EndModal();
}

class Pad : public Wnd {
  public:
    std::vector<std::string> log;

  protected:
    void Add(const char* what, UINT flags, POINT pt) {
        log.push_back(
            pl::str::Format("%s %d,%d%s%s%s", what, pt.x, pt.y, (flags & MK_LBUTTON) ? " L" : "",
                            (flags & MK_SHIFT) ? " S" : "", (flags & MK_CONTROL) ? " C" : ""));
    }
    void OnLButtonDown(UINT flags, POINT pt) override { Add("down", flags, pt); }
    void OnMouseMove(UINT flags, POINT pt) override { Add("move", flags, pt); }
    void OnLButtonUp(UINT flags, POINT pt) override { Add("up", flags, pt); }
};

class PadHost : public Recorder {
  public:
    Pad pad;

  protected:
    bool OnInitDialog() override {
        pad.Create("", WS_CHILD | WS_VISIBLE, RECT{200, 10, 300, 60}, this, 901);
        return Recorder::OnInitDialog();
    }
};

TEST_F(UiTest, DragGivesPressMovesAndReleaseWithTheModifiers) {
    PadHost dlg;
    OpenModal(dlg);
    Drag(dlg.GetSafeHwnd(), POINT{210, 20}, POINT{220, 28}, MK_SHIFT);
    const std::vector<std::string> want = {"down 10,10 L S", "move 13,12 L S", "move 16,15 L S",
                                           "move 20,18 L S", "up 20,18 S"};
    EXPECT_EQ(dlg.pad.log, want);

    dlg.pad.log.clear();
    Drag(dlg.GetSafeHwnd(), POINT{250, 30}, POINT{250, 30});
    EXPECT_EQ(dlg.pad.log, (std::vector<std::string>{"down 50,20 L", "up 50,20"})) << "a click";
    dlg.EndModal();
}

TEST_F(UiTest, TheApplicationTitleReachesQt) {
    App* app = App::Get();
    ASSERT_NE(app, nullptr);
    const std::string before = app->Title();
    app->SetTitle("Pagewright 标签");
    EXPECT_EQ(app->Title(), "Pagewright 标签");
    app->SetTitle(before);
}

}  // namespace
}  // namespace plui_test
