// Control rules the station's code relies on: ANSI byte positions in edits,
// sorted combos and their searches, the progress bar's wrap, dates in local
// time, OnCtlColor at paint time, and a window moved out to the desktop.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "pl/test/uitest.h"
#include "pl/ui/controls.h"
#include "qvtest/gbk.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

// Opens dialogs with real controls and compares what the wrappers report with the rules of ANSI
// Windows controls. Most tests wrap a control by its id, change it, read the result back and end
// the modal run. Steps build on the text, items or position left by earlier ones, so the expected
// values depend on their order. The last test uses a modeless dialog and moves a child window out
// of it and back.
enum : int { kProgress = 1101, kDate = 1102, kRich = 1103, kTitle = 1104 };

// CBS_SORT makes AddString choose the position itself, and ES_READONLY bars only typing: the
// program still appends lines to the rich edit.
const DialogTemplate kControlsTemplate = {
    .id = 504,
    .caption = "控件",
    .cx = 260,
    .cy = 180,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
    .exStyle = 0,
    .controls = {
        {kMulti,
         Ctl::MultiEdit,
         "",
         {10, 10, 120, 50},
         WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
        {kCombo, Ctl::DropList, "", {140, 10, 110, 80}, WS_VISIBLE | WS_TABSTOP | CBS_SORT},
        {kProgress, Ctl::Progress, "", {10, 70, 240, 10}, WS_VISIBLE},
        {kDate, Ctl::DatePicker, "", {10, 90, 100, 14}},
        {kRich, Ctl::RichEdit, "", {120, 90, 130, 40}, WS_VISIBLE | ES_MULTILINE | ES_READONLY},
        {kTitle, Ctl::LText, "标题", {10, 140, 100, 20}, WS_VISIBLE},
        {IDOK, Ctl::DefPushButton, "确定", {200, 160, 50, 14}},
    }};

class Painted : public Dialog {
  public:
    Painted() : Dialog(kControlsTemplate) {}
    int asked = 0;

  protected:
    bool OnCtlColor(CtlColor& c, Control control, int type) override {
        if (control.GetDlgCtrlID() != kTitle || type != CTLCOLOR_STATIC) {
            return false;
        }
        ++asked;
        c.textColor = RGB(255, 0, 0);
        c.backColor = RGB(0, 0, 128);
        return true;
    }
};

TEST_F(UiTest, EditPositionsCountAnsiBytesWithCrLfAsTwo) {
    Painted dlg;
    OpenModal(dlg);
    Edit e(dlg.GetDlgItem(kMulti).GetSafeHwnd());
    e.SetWindowText("中文ab\r\n第二行");
    EXPECT_THAT(e.GetWindowText(), qvtest::GbkEq("中文ab\r\n第二行"));
    // 中文 is 4 bytes, ab 2, the line break 2 and 第二行 6.
    EXPECT_EQ(e.GetWindowTextLength(), 14);
    EXPECT_EQ(e.GetLineCount(), 2);
    EXPECT_EQ(e.LineIndex(1), 8) << "4 + 2 bytes, then CR LF";
    // Takes a byte position, not a line number; 8 lies in the second line, and its break would not
    // count.
    EXPECT_EQ(e.LineLength(8), 6);
    e.SetSel(8, 10);
    EXPECT_EQ(e.GetSel(), (std::pair<int, int>{8, 10}));
    // A start of -1 takes the selection away, whatever the end: a following
    // ReplaceSel inserts and never replaces the whole text.
    e.SetSel(-1, -1);
    // The caret stays at the end of the former selection, 8 to 10.
    EXPECT_EQ(e.GetSel(), (std::pair<int, int>{10, 10}));
    e.SetSel(8, 10);
    e.ReplaceSel("首");
    EXPECT_THAT(e.GetWindowText(), qvtest::GbkEq("中文ab\r\n首二行"));
    e.AppendText("\r\n三");
    e.ReplaceLastLine("最后");
    EXPECT_THAT(e.GetWindowText(), qvtest::GbkEq("中文ab\r\n首二行\r\n最后"));
    dlg.EndModal();
}

// LimitText counts CP936 bytes of what the user types, as an ANSI edit's
// EM_LIMITTEXT does, and never cuts the program's own texts.
TEST_F(UiTest, LimitTextCountsTypedBytesAndLeavesProgramTextsWhole) {
    Recorder dlg;
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    Edit e(dlg.GetDlgItem(kEdit).GetSafeHwnd());
    e.ShowWindow(SW_SHOW);
    e.LimitText(5);
    e.SetWindowText("1234567");
    EXPECT_EQ(e.GetWindowText(), "1234567") << "SetWindowText is not limited";
    e.SetFocus();
    Settle();
    // Leaves 6 bytes, still over the limit of 5.
    Key(h, VK_BACK);
    EXPECT_EQ(e.GetWindowText(), "123456") << "a text over the limit can still be shortened";
    e.SetWindowText("");
    // Two characters make 4 bytes and a third would make 6. The free byte then takes the x, and
    // the 9 is refused.
    TypeText(h, kEdit, "标签号码");
    EXPECT_THAT(e.GetWindowText(), qvtest::GbkEq("标签")) << "5 bytes: two characters";
    TypeText(h, kEdit, "x9");
    EXPECT_THAT(e.GetWindowText(), qvtest::GbkEq("标签x"));
    e.LimitText(0);  // no limit
    TypeText(h, kEdit, "号码");
    EXPECT_THAT(e.GetWindowText(), qvtest::GbkEq("标签x号码"));
    dlg.EndModal();
}

TEST_F(UiTest, SortedComboAndItsSearches) {
    Painted dlg;
    OpenModal(dlg);
    ComboBox c(dlg.GetDlgItem(kCombo).GetSafeHwnd());
    // AddString returns where the item landed at that moment: Alpha goes in at 0 and moves beta to
    // 1, then alphabet goes between them.
    EXPECT_EQ(c.AddString("beta"), 0);
    EXPECT_EQ(c.AddString("Alpha"), 0) << "sorted without regard to case";
    EXPECT_EQ(c.AddString("gamma"), 2);
    EXPECT_EQ(c.AddString("alphabet"), 1);
    EXPECT_EQ(ComboItems(dlg.GetSafeHwnd(), kCombo),
              (std::vector<std::string>{"Alpha", "alphabet", "beta", "gamma"}));
    // FindString matches a prefix and starts behind the given index, so -1 begins at the first
    // item; FindStringExact needs the whole text.
    EXPECT_EQ(c.FindString(-1, "ALP"), 0);
    EXPECT_EQ(c.FindString(0, "alp"), 1) << "starts after the given index";
    EXPECT_EQ(c.FindString(1, "alp"), 0) << "and wraps";
    EXPECT_EQ(c.FindStringExact(-1, "BETA"), 2);
    EXPECT_EQ(c.FindStringExact(-1, "bet"), CB_ERR);
    EXPECT_EQ(c.SetItemData(2, 77), 0);
    EXPECT_EQ(c.GetItemData(2), 77u);
    EXPECT_EQ(c.GetCurSel(), -1);
    EXPECT_EQ(c.SetCurSel(9), CB_ERR);
    // Returns the number of items left; the others move up by one.
    EXPECT_EQ(c.DeleteString(0), 3);
    EXPECT_EQ(c.GetLBText(0), "alphabet");
    EXPECT_EQ(c.GetLBText(7), "");
    dlg.EndModal();
}

TEST_F(UiTest, ProgressStepsAndDatesAndRichText) {
    Painted dlg;
    OpenModal(dlg);
    Progress p(dlg.GetDlgItem(kProgress).GetSafeHwnd());
    p.SetRange(0, 100);
    p.SetStep(40);
    EXPECT_EQ(p.StepIt(), 0);
    EXPECT_EQ(p.StepIt(), 40);
    EXPECT_EQ(p.StepIt(), 80) << "the old position comes back";
    // 80 plus 40 is 120, which wraps by the range of 100 to 20. SetPos clamps instead: 500 becomes
    // 100, and it returns the old 20.
    EXPECT_EQ(p.GetPos(), 20) << "past the end it starts over";
    EXPECT_EQ(p.SetPos(500), 20);
    EXPECT_EQ(p.GetPos(), 100);

    DateTimeCtrl d(dlg.GetDlgItem(kDate).GetSafeHwnd());
    // In SYSTEMTIME the day of the week comes before the day, so 1, 3 means Monday the 3rd.
    SYSTEMTIME in{2024, 6, 1, 3, 9, 30, 15, 0};
    ASSERT_TRUE(d.SetTime(in));
    SYSTEMTIME out{};
    ASSERT_TRUE(d.GetTime(out));
    EXPECT_EQ(out.wYear, 2024);
    EXPECT_EQ(out.wMonth, 6);
    EXPECT_EQ(out.wDay, 3);
    EXPECT_EQ(out.wDayOfWeek, 1) << "a Monday";
    EXPECT_EQ(out.wHour, 9);
    // Month 13 and day 40 are refused instead of rolling over into a later date.
    SYSTEMTIME bad{2024, 13, 0, 40, 0, 0, 0, 0};
    EXPECT_FALSE(d.SetTime(bad));

    RichEdit r(dlg.GetDlgItem(kRich).GetSafeHwnd());
    r.AppendLine("通过", RGB(0, 128, 0));
    r.AppendLine("失败", RGB(255, 0, 0));
    // Counts characters with the break as one, 2 + 1 + 2, unlike the edit's byte length, while the
    // text comes back with CR LF.
    EXPECT_EQ(r.GetTextLength(), 5);
    EXPECT_THAT(r.GetWindowText(), qvtest::GbkEq("通过\r\n失败"));
    dlg.EndModal();
}

TEST_F(UiTest, CtlColorAnswerIsAppliedAtPaintAndSettles) {
    Painted dlg;
    OpenModal(dlg);
    QImage img = Grab(dlg.GetSafeHwnd());
    RECT r = ControlRect(dlg.GetSafeHwnd(), kTitle);
    // ControlRect gives x, y, width and height, so this point is near the lower right corner,
    // clear of the letters.
    EXPECT_EQ(QColor(img.pixel(r.left + r.right - 2, r.top + r.bottom - 2)), QColor(0, 0, 128));
    int after = dlg.asked;
    EXPECT_GT(after, 0);
    Grab(dlg.GetSafeHwnd());
    // If applying the same colours caused a new paint each time, the count would keep growing.
    EXPECT_LE(dlg.asked, after + 2) << "a repaint asks again and finds nothing to change";
    dlg.EndModal();
}

TEST_F(UiTest, WindowMovedToTheDesktopAndBack) {
    Recorder dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.MoveWindow(RECT{100, 100, 600, 500});
    dlg.ShowWindow(SW_SHOW);
    Wnd cell;
    ASSERT_TRUE(cell.Create("cell", WS_CHILD | WS_VISIBLE, RECT{20, 30, 120, 110}, &dlg, 77));
    Settle();
    // Desktop coordinates, so the position can be compared both as a child and as a top-level
    // window.
    RECT before = cell.GetWindowRect();
    cell.SetParent(nullptr);
    Settle();
    EXPECT_EQ(cell.GetStyle() & WS_CHILD, 0u);
    EXPECT_EQ(cell.GetWindowRect(), before) << "at the same desktop position";
    auto tops = Windows();
    EXPECT_TRUE(std::any_of(tops.begin(), tops.end(), [&](const auto& w) {
        return w.hwnd == cell.GetSafeHwnd();
    })) << "a top-level window now (broadcasts reach it)";
    cell.SetParent(&dlg);
    Settle();
    EXPECT_NE(cell.GetStyle() & WS_CHILD, 0u);
    EXPECT_EQ(cell.GetWindowRect(), before);
    EXPECT_EQ(GetParentOf(cell.GetSafeHwnd()), dlg.GetSafeHwnd());
    // The cell is a child again, so its window goes with the dialog's, while the C++ object lives
    // until the test returns.
    dlg.DestroyWindow();
    EXPECT_FALSE(IsWindow(cell.GetSafeHwnd())) << "the child died with its parent";
}

}  // namespace
}  // namespace plui_test
