// Dialog rules as the programs rely on them: the keys, WM_CLOSE, which
// changes notify, creation order and the owner of a modal run.
#include <gtest/gtest.h>

#include <climits>

#include "pl/test/uitest.h"
#include "pl/ui/controls.h"
#include "qvtest/gbk.h"
#include "testwindows.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

// Drives Recorder dialogs with keys, clicks and calls from code, then judges them by the modal
// result and by the lines in the Recorder's log. Looking up a line shows only that it is there, so
// tests that care about order or number index the log or count its lines. Most tests open a
// dialog, act, let pending events settle and check. Where DoModal is called directly, the action
// is registered beforehand, because the call returns only once the dialog has ended.
bool Logged(const Recorder& r, const std::string& line) {
    return std::find(r.log.begin(), r.log.end(), line) != r.log.end();
}

// Must spell the line exactly as the Recorder logs it, since lines are compared whole: a click on
// OK is "command 1 0".
std::string Command(int id, UINT code) {
    return pl::str::Format("command %d %u", id, code);
}

// Each case opens a dialog, does one thing, and names the end it must have.
struct KeyCase {
    const char* name;
    // Points to a shared template and does not own it, so the template must outlive the case.
    const DialogTemplate* tmpl;
    std::function<void(UiTest&, Recorder&)> act;  // runs with the dialog open
    std::optional<INT_PTR> result;                // nullopt: still open
    // Lines that must be present; others may be too, and an empty list checks nothing.
    std::vector<std::string> mustLog;
};

class DialogKeys : public UiTest {
  protected:
    void Run(const KeyCase& c) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case keeps the log of one out of the next.
        Recorder dlg(*c.tmpl);
        OpenModal(dlg);
        c.act(*this, dlg);
        // Read before EndModal, so that a dialog the case left open still shows as nullopt.
        EXPECT_EQ(ModalResult(dlg), c.result);
        for (const std::string& line : c.mustLog) {
            EXPECT_TRUE(Logged(dlg, line)) << "missing \"" << line << "\"";
        }
        dlg.EndModal();
    }
};

TEST_F(DialogKeys, EscapeEnterAndCloseFollowTheDialogManager) {
    // IDCANCEL arrives as a button command even where the template has no such button. The nullopt
    // rows must leave the dialog open.
    const KeyCase cases[] = {
        {"Escape without a Cancel button is IDCANCEL",
         &kNoCancelTemplate,
         [](UiTest& t, Recorder& d) { t.Key(d.GetSafeHwnd(), VK_ESCAPE); },
         IDCANCEL,
         {Command(IDCANCEL, BN_CLICKED), "cancel"}},
        {"Escape with a Cancel button is IDCANCEL",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) { t.Key(d.GetSafeHwnd(), VK_ESCAPE); },
         IDCANCEL,
         {"cancel"}},
        {"close box with an enabled Cancel button is IDCANCEL",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) { t.CloseBox(d.GetSafeHwnd()); },
         IDCANCEL,
         {"close", "cancel"}},
        {"close box with a disabled Cancel button does nothing",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) {
             // The close request still reaches the dialog, hence the close line, but the disabled
             // button keeps it from becoming a cancel.
             d.GetDlgItem(IDCANCEL).EnableWindow(false);
             t.CloseBox(d.GetSafeHwnd());
         },
         std::nullopt,
         {"close"}},
        {"close box without a Cancel button is IDCANCEL",
         &kNoCancelTemplate,
         [](UiTest& t, Recorder& d) { t.CloseBox(d.GetSafeHwnd()); },
         IDCANCEL,
         {"cancel"}},
        {"Enter in an edit sends the default id",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) { t.TypeText(d.GetSafeHwnd(), kEdit, "x", true); },
         IDOK,
         {Command(IDOK, BN_CLICKED), "ok"}},
        {"Enter on a focused push button clicks it",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) {
             // The focus must have arrived before the key is sent, because Enter clicks the
             // focused push button instead of the default one.
             d.GotoDlgCtrl(kApply);
             t.Settle();
             t.Key(d.GetSafeHwnd(), VK_RETURN);
         },
         std::nullopt,
         {Command(kApply, BN_CLICKED)}},
        {"Enter with the default button disabled does nothing",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) {
             d.GetDlgItem(IDOK).EnableWindow(false);
             t.TypeText(d.GetSafeHwnd(), kEdit, "x", true);
         },
         std::nullopt,
         {}},
        {"SetDefID moves Enter",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) {
             // Apply does not end the dialog, so the run staying open shows that OK was not
             // pressed.
             d.SetDefID(kApply);
             t.TypeText(d.GetSafeHwnd(), kEdit, "x", true);
         },
         std::nullopt,
         {Command(kApply, BN_CLICKED)}},
        {"Enter in a multi-line edit without ES_WANTRETURN is the dialog's",
         &kRecorderTemplate,
         [](UiTest& t, Recorder& d) { t.TypeText(d.GetSafeHwnd(), kMulti, "ab", true); },
         IDOK,
         {"ok"}},
    };
    for (const KeyCase& c : cases) {
        Run(c);
    }
}

TEST_F(UiTest, SetCheckAndSetCurSelNotifyNothingWhileTheUserDoes) {
    Recorder dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    ComboBox combo(dlg.GetDlgItem(kCombo).GetSafeHwnd());
    combo.AddString("一");
    combo.AddString("二");
    Button check(dlg.GetDlgItem(kCheck).GetSafeHwnd());

    check.SetCheck(BST_CHECKED);
    combo.SetCurSel(1);
    // Lets queued notifications arrive first; otherwise the checks for absent lines could pass too
    // early.
    Settle();
    EXPECT_FALSE(Logged(dlg, Command(kCheck, BN_CLICKED)));
    EXPECT_FALSE(Logged(dlg, Command(kCombo, CBN_SELCHANGE)));
    EXPECT_EQ(Check(h, kCheck), BST_CHECKED);
    EXPECT_EQ(combo.GetCurSel(), 1);

    Click(h, kCheck);
    SelectItem(h, kCombo, 0);
    EXPECT_TRUE(Logged(dlg, Command(kCheck, BN_CLICKED)));
    EXPECT_TRUE(Logged(dlg, Command(kCombo, CBN_SELCHANGE)));
    EXPECT_EQ(Check(h, kCheck), BST_UNCHECKED);
    EXPECT_THAT(combo.GetLBText(combo.GetCurSel()), qvtest::GbkEq("一"));
    dlg.EndModal();
}

// A handler that normalises its own text: the change it makes notifies once
// more, and the second run finds nothing to change.
class SelfEditing : public Recorder {
  public:
    int runs = 0;
    SelfEditing() {
        // Registered in the constructor, before the window exists, so the first text change
        // already finds the handler.
        OnCommand(
            kEdit,
            [this] {
                ++runs;
                std::string t = GetDlgItemText(kEdit);
                std::string up = pl::str::MakeUpper(t);
                // This comparison ends the chain: abc is set to ABC, which raises EN_CHANGE again,
                // and the second run finds both texts equal.
                if (up != t) {
                    SetDlgItemText(kEdit, up);
                }
            },
            EN_CHANGE);
    }
};

TEST_F(UiTest, TextChangeHandlerThatSetsItsOwnTextRunsOnceMoreAndSettles) {
    SelfEditing dlg;
    OpenModal(dlg);
    // Unlike SetCheck and SetCurSel, setting an edit's text from code does notify.
    dlg.SetDlgItemText(kEdit, "abc");
    Settle();
    EXPECT_EQ(dlg.runs, 2);
    EXPECT_EQ(Text(dlg.GetSafeHwnd(), kEdit), "ABC");
    dlg.EndModal();
}

TEST_F(UiTest, ListChecksRaiseItemChangedWithOldAndNewStates) {
    Recorder dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    ListCtrl list(dlg.GetDlgItem(kList).GetSafeHwnd());
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, "名称", LVCFMT_LEFT, 80);
    list.InsertColumn(1, "值", LVCFMT_LEFT, 60);
    list.InsertItem(0, "甲");
    list.InsertItem(1, "乙");
    list.SetItemText(1, 1, "2");
    Settle();
    // The numbers are list id, row, old state and new state. The check box image sits in bits 12
    // and up: image 1, unchecked, is 4096 and image 2, checked, is 8192.
    EXPECT_FALSE(Logged(dlg, "notify 1004 0 4096 8192")) << "inserting is no change";

    list.SetCheck(1, true);  // programmatic: notifies
    Settle();
    EXPECT_TRUE(Logged(dlg, "notify 1004 1 4096 8192"));
    list.SetItemText(1, 1, "3");       // text only: no state changed
    CheckListRow(h, kList, 1, false);  // the user
    Settle();
    EXPECT_TRUE(Logged(dlg, "notify 1004 1 8192 4096"));
    // One line from SetCheck and one from the user; the text change between them must add none.
    EXPECT_EQ(std::count_if(dlg.log.begin(), dlg.log.end(),
                            [](const std::string& l) { return l.rfind("notify", 0) == 0; }),
              2);
    EXPECT_FALSE(list.GetCheck(1));
    auto rows = ListRows(h, kList);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(rows[1][0], qvtest::GbkEq("乙"));
    EXPECT_EQ(rows[1][1], "3");
    dlg.EndModal();
}

// A batch fill must give the same rows as row-by-row inserts after the rows
// already there, check boxes included, without notifying anybody.
TEST_F(UiTest, ListAppendRowsAddsAfterTheExistingRowsQuietly) {
    Recorder dlg;
    OpenModal(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    ListCtrl list(dlg.GetDlgItem(kList).GetSafeHwnd());
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    list.InsertColumn(0, "名称", LVCFMT_CENTER, 80);
    list.InsertColumn(1, "值", LVCFMT_LEFT, 60);
    list.InsertItem(0, "甲");
    // The short row gets an empty second cell, the last row's third text has no column and is
    // dropped, and the result counts the rows added.
    EXPECT_EQ(list.AppendRows({{"乙", "2"}, {"丙"}, {"丁", "4", "beyond the columns"}}), 3);
    Settle();
    EXPECT_FALSE(Logged(dlg, "notify 1004 0 4096 8192")) << "appending is no change";
    EXPECT_EQ(list.GetItemCount(), 4);
    EXPECT_EQ(ListRows(h, kList), (std::vector<std::vector<std::string>>{
                                      {"甲", ""}, {"乙", "2"}, {"丙", ""}, {"丁", "4"}}));
    // Row 2 came in with the batch, so its check box must notify like that of an inserted row.
    list.SetCheck(2, true);
    Settle();
    EXPECT_TRUE(list.GetCheck(2));
    EXPECT_TRUE(Logged(dlg, "notify 1004 2 4096 8192"));
    dlg.EndModal();
}

TEST_F(UiTest, FirstSizeComesBeforeTheChildrenAndShowBeforeVisibility) {
    Recorder dlg;
    OpenModal(dlg);
    // The first size message comes before the controls exist, so a size handler that looks them up
    // must cope with finding none.
    EXPECT_EQ(dlg.childrenAtFirstSize, 0);
    EXPECT_FALSE(dlg.visibleAtShowWindow);
    EXPECT_TRUE(dlg.IsWindowVisible());
    ASSERT_GE(dlg.log.size(), 3u);
    EXPECT_EQ(dlg.log[0].rfind("size", 0), 0u);
    EXPECT_EQ(dlg.log[1], "init");
    EXPECT_EQ(dlg.log[2], "show");
    EXPECT_EQ(FocusId(dlg.GetSafeHwnd()), kEdit) << "the first tab stop has the focus";
    dlg.EndModal();
}

// GotoDlgCtrl selects an edit's whole text, as the dialog manager does, so
// the next scan replaces a refused one instead of being appended to it.
TEST_F(UiTest, GotoDlgCtrlSelectsTheEditSoTheNextScanReplacesIt) {
    Recorder dlg;
    OpenModal(dlg);
    const Hwnd h = dlg.GetSafeHwnd();
    struct Case {
        int id;
        int away;
    } cases[] = {{kEdit, kMulti}, {kMulti, kEdit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        dlg.SetDlgItemText(c.id, "WRONG-1");
        // Moving the focus away first makes the next call a real focus change.
        dlg.GotoDlgCtrl(c.away);
        dlg.GotoDlgCtrl(c.id);
        Settle();
        EXPECT_EQ(FocusId(h), c.id);
        // WRONG-1 has 7 bytes, so 0 to 7 is the whole text, and typing replaces it.
        EXPECT_EQ(Edit(dlg.GetDlgItem(c.id).GetSafeHwnd()).GetSel(), std::make_pair(0, 7));
        TypeText(h, c.id, "OK-2");
        EXPECT_EQ(Text(h, c.id), "OK-2");
    }
    dlg.EndModal();
}

TEST_F(UiTest, ModalRunDisablesItsTopLevelOwnerOnly) {
    // Three levels: main owns parent, and parent owns the modal dialog.
    Recorder main(kRecorderTemplate);
    ASSERT_TRUE(main.Create());
    main.ShowWindow(SW_SHOW);
    Recorder parent(kNoCancelTemplate, &main);  // owned by the main window
    ASSERT_TRUE(parent.Create());
    parent.ShowWindow(SW_SHOW);

    // A modal dialog owned by `parent`: its owner is disabled, the main
    // window of the owner chain is not.
    std::optional<INT_PTR> seen;
    // Both start at the value that must not come out, so the test fails if the action never runs.
    bool ownerEnabledDuring = true, mainEnabledDuring = false;
    // Registered before DoModal, which blocks; the click on OK in here is what ends it.
    When(pl::test::ByTemplate(kPromptTemplate.id), [&](Hwnd h) {
        ownerEnabledDuring = parent.IsWindowEnabled();
        mainEnabledDuring = main.IsWindowEnabled();
        Click(h, IDOK);
    });
    Recorder modal(kPromptTemplate, &parent);
    seen = modal.DoModal();
    EXPECT_EQ(seen, IDOK);
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_TRUE(mainEnabledDuring);
    EXPECT_TRUE(parent.IsWindowEnabled());
    EXPECT_FALSE(IsWindow(modal.GetSafeHwnd()));
    parent.DestroyWindow();
    main.DestroyWindow();
}

TEST_F(UiTest, DialogItemIntegers) {
    Recorder dlg;
    OpenModal(dlg);
    // The whole text must be a number: blanks around it are allowed, 12ab is refused. A failure
    // gives 0, which only ok tells from a real 0. The signed flag moves the limits: 2147483648 is
    // too large when signed, while 4294967295 fits unsigned and comes back as -1.
    struct Case {
        const char* text;
        bool isSigned;
        bool ok;
        int value;
    } cases[] = {
        {"42", true, true, 42},
        {" -7 ", true, true, -7},
        {"-7", false, false, 0},
        {"12ab", true, false, 0},
        {"", true, false, 0},
        {"2147483647", true, true, 2147483647},
        {"-2147483648", true, true, INT_MIN},
        {"2147483648", true, false, 0},
        {"99999999999", true, false, 0},
        {"-2147483649", true, false, 0},
        {"4294967295", false, true, -1},  // UINT_MAX as the int Windows' UINT becomes
        {"4294967296", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dlg.SetDlgItemText(kEdit, c.text);
        // Starts as the opposite of what is expected, so a call that leaves it alone fails.
        bool ok = !c.ok;
        EXPECT_EQ(dlg.GetDlgItemInt(kEdit, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    dlg.SetDlgItemInt(kEdit, -15);
    EXPECT_EQ(Text(dlg.GetSafeHwnd(), kEdit), "-15");
    dlg.EndModal();
}

TEST_F(UiTest, DestroyThenEndDialogInOneHandlerReturnsTheCode) {
    class Closer : public Recorder {
      public:
        Closer() {
            OnCommand(kApply, [this] {
                // The window is already gone when EndDialog is called, yet DoModal must still
                // return the code. The dialog object lives on the test's stack, so the handler can
                // go on using it.
                DestroyWindow();
                EndDialog(IDCANCEL);
            });
        }
    };
    Closer dlg;
    When(pl::test::ByTemplate(kRecorderTemplate.id), [&](Hwnd h) { Click(h, kApply); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);

    class Destroyer : public Recorder {
      public:
        Destroyer() {
            OnCommand(kApply, [this] { DestroyWindow(); });
        }
    };
    // The action registered above serves this dialog as well, since it is matched by template; its
    // click is what makes DoModal return.
    Destroyer gone;
    EXPECT_EQ(gone.DoModal(), -1) << "destroyed without EndDialog";
}

}  // namespace
}  // namespace plui_test
