// The label's APP download link and the 4G revision list in the real
// window: loading, editing in place (saved trimmed at once), the APP change
// while editing, OK's refusal of an unsaved edit, and the revision list's
// load and save rules.
#include <gtest/gtest.h>

#include "pl/ui/controls.h"
#include "qvtest/gbk.h"
#include "settingswin_fixture.h"

namespace settingswin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::Hwnd;

// Each test writes a station file, opens the settings window on it, works the controls through the
// fixture's helpers, then checks both the controls and the file's text. Answers to message boxes
// are queued before the click that raises them. The probe makes three inherited members callable,
// so a save rule can be tried alone, without OK and the questions it asks. The revision list tests
// share the fixture and differ only in the extra section they append.
class AppLinkProbe : public CParaSetup {
  public:
    using CParaSetup::OnBnClicked4GAti;
    using CParaSetup::Save4GRevisionList;
    using CParaSetup::SaveAppLinkSettings;
};

// Queued once per edit, ahead of the click that starts it. The second click on the same button
// saves and has no question queued.
constexpr const char* kAsk = "下载链接不能有误，确认需要 编辑下载链接吗？";

class AppLink : public SettingsWindowTest {
  public:
    // The station with its [IPCChecParam] values replaced and more sections.
    void Station(std::string_view need, std::string_view index, std::string_view extra) {
        // The anchor line is put back in front of the two new keys, so they land in the section
        // that already holds it.
        std::string text = With(kStation, "bRecordIDBelong=false\r\n",
                                "bRecordIDBelong=false\r\nbNeedODMAPP=" + std::string(need) +
                                    "\r\nnODMAPPIndex=" + std::string(index) + "\r\n");
        // AppA is stored with two spaces on each side and AppB with none, which lets a test tell
        // trimming for display from rewriting the file.
        WriteStation(text +
                     "[ODMAppLink]\r\nAppA=  http://a.example/x  \r\nAppB=http://b.example/y\r\n" +
                     std::string(extra));
    }
    bool Has(const std::string& line) const {
        // The line end is part of the search, so a longer value that merely starts with the
        // expected one does not match, and a line ending in "=" asserts an empty value.
        return Ini().find(line + "\r\n") != std::string::npos;
    }
    void SetText(Hwnd h, int id, std::string_view text) {
        pl::ui::SetWindowText(pl::ui::GetDlgItem(h, id), text);
    }
};

TEST_F(AppLink, LoadShowsTheChosenAppsTrimmedLink) {
    // "TRUE" ticks this box, while the revision list's switch below takes only the exact "true".
    // Index 0 is the first key of the section, AppA.
    Station("TRUE", "0", "");
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Check(h, IDC_APPDOWNLOAD), BST_CHECKED);
    EXPECT_EQ(ComboItems(h, IDC_APPLIST), (std::vector<std::string>{"AppA", "AppB"}));
    EXPECT_EQ(Text(h, IDC_APPLIST), "AppA");
    EXPECT_EQ(Text(h, IDC_APPLINK), "http://a.example/x");
    EXPECT_TRUE(Enabled(h, IDC_APPLIST));
    EXPECT_TRUE(Enabled(h, IDC_EDITLINK));
    EXPECT_THAT(Text(h, IDC_EDITLINK), qvtest::GbkEq("编辑链接"));
    dlg.EndModal();
}

TEST_F(AppLink, IndexBeyondTheListLeavesNoSelection) {
    // Two links are stored, so only 0 and 1 name an entry.
    Station("true", "5", "");
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(pl::ui::ComboBox(pl::ui::GetDlgItem(h, IDC_APPLIST)).GetCurSel(), -1);
    EXPECT_EQ(Text(h, IDC_APPLINK), "");
    // The save records what the window shows, not what was loaded: the stored 5 becomes -1 and the
    // current link is written empty.
    ASSERT_TRUE(dlg.SaveAppLinkSettings());
    EXPECT_TRUE(Has("nODMAPPIndex=-1"));
    EXPECT_TRUE(Has("bNeedODMAPP=true"));
    EXPECT_TRUE(Has("CurODMAPPLink="));
    dlg.EndModal();
}

TEST_F(AppLink, EditSavesTheLinkTrimmedAtOnce) {
    Station("true", "1", "");
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Boxes().Expect(kAsk, IDYES);
    Click(h, IDC_EDITLINK);
    EXPECT_TRUE(dlg.LinkEditing());
    EXPECT_THAT(Text(h, IDC_EDITLINK), qvtest::GbkEq("保存链接"));
    EXPECT_TRUE(Enabled(h, IDC_APPLINK));
    // The trailing tab checks that trimming covers more than spaces.
    SetText(h, IDC_APPLINK, "  http://b.example/new \t");
    Click(h, IDC_EDITLINK);
    EXPECT_FALSE(dlg.LinkEditing());
    EXPECT_THAT(Text(h, IDC_EDITLINK), qvtest::GbkEq("编辑链接"));
    EXPECT_FALSE(Enabled(h, IDC_APPLINK));
    // No save method and no OK has run: the button's second click alone wrote the file.
    EXPECT_TRUE(Has("AppB=http://b.example/new"));
    // AppA keeps its outer spaces although the window shows them trimmed, so the save touches one
    // key and does not write the whole loaded list back.
    EXPECT_TRUE(Has("AppA=  http://a.example/x  ")) << "the other line untouched";
    dlg.EndModal();
}

TEST_F(AppLink, DeclinedQuestionStartsNoEdit) {
    Station("true", "1", "");
    AppLinkProbe dlg;
    Open(dlg);
    Boxes().Expect(kAsk, IDNO);
    Click(dlg.GetSafeHwnd(), IDC_EDITLINK);
    EXPECT_FALSE(dlg.LinkEditing());
    dlg.EndModal();
}

// Another APP while editing shows that APP's stored link and stays in
// editing; the first APP's unsaved change is lost.
TEST_F(AppLink, ChangingTheAppWhileEditing) {
    Station("true", "1", "");
    // Taken before the window opens, so the comparisons below also cover anything written while
    // opening.
    const std::string before = Ini();
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Boxes().Expect(kAsk, IDYES);
    Click(h, IDC_EDITLINK);
    SetText(h, IDC_APPLINK, "http://b.example/lost");
    SelectItem(h, IDC_APPLIST, 0);
    EXPECT_EQ(Text(h, IDC_APPLINK), "http://a.example/x");
    EXPECT_TRUE(dlg.LinkEditing());
    EXPECT_THAT(Text(h, IDC_EDITLINK), qvtest::GbkEq("保存链接"));
    EXPECT_EQ(Ini(), before);
    // Unticking the box ends the edit without saving.
    Click(h, IDC_APPDOWNLOAD);
    EXPECT_FALSE(dlg.LinkEditing());
    EXPECT_EQ(Ini(), before);
    dlg.EndModal();
}

TEST_F(AppLink, OkRefusesAnUnsavedEdit) {
    Station("true", "1", "");
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    Boxes().Expect(kAsk, IDYES);
    Click(h, IDC_EDITLINK);
    // The confirmations that OK asks for are queued first, then the refusal of the unsaved link.
    ExpectOkConfirmations();
    Boxes().Expect("下载链接还未保存，请先确认是否有误", IDOK);
    Click(h, IDOK);
    EXPECT_FALSE(ModalResult(dlg).has_value()) << "the window stays open";
    EXPECT_TRUE(Has("nODMAPPIndex=1"));
    // OK stopped before recording the chosen APP's link as the current one.
    EXPECT_FALSE(Has("CurODMAPPLink=http://b.example/y"));
    dlg.EndModal();
}

using RevisionList = AppLink;

TEST_F(RevisionList, LoadSkipsEmptyPiecesAndTicksOnlyForExactTrue) {
    Station("false", "0", "[4GTest]\r\nReversionHabites=A,,B\r\nReversionEnable=TRUE\r\n");
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // "A,,B" splits into three pieces and the empty middle one gives no item. The list is filled
    // even though the box stays clear.
    EXPECT_EQ(ComboItems(h, IDC_ATI4GLIST), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Check(h, IDC_ATI4G), BST_UNCHECKED);
    EXPECT_FALSE(Enabled(h, IDC_ATI4GLIST));
    EXPECT_EQ(Text(h, IDC_ATI4GLIST), "");
    dlg.EndModal();
}

TEST_F(RevisionList, SaveKeepsTheCurrentTextFirst) {
    struct Row {
        const char* name;
        const char* habits;
        int pick;  // -1: typed
        const char* typed;
        const char* saved;
        const char* current;
    };
    // Newest first, without duplicates. Typed C goes in front of A,B,D,E,F and the sixth entry, F,
    // drops off. Picked B moves from second place to first. Typed B2 is a new entry, so B keeps
    // its place behind A.
    const Row rows[] = {
        {"typed C over A", "A,B,D,E,F", -1, "C", "C,A,B,D,E", "C"},
        {"picked B", "A,B,D", 1, nullptr, "B,A,D", "B"},
        {"picked B, typed B2", "A,B,D", 1, "B2", "B2,A,B,D", "B2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // "old" differs from each expected current value, so finding the new one proves that the
        // save wrote it.
        Station("false", "0",
                std::string("[4GTest]\r\nReversionHabites=") + row.habits +
                    "\r\nReversion=old\r\nReversionEnable=true\r\n");
        AppLinkProbe dlg;
        Open(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        ASSERT_EQ(Check(h, IDC_ATI4G), BST_CHECKED);
        EXPECT_EQ(Text(h, IDC_ATI4GLIST), "A") << "the first entry chosen";
        pl::ui::ComboBox list(pl::ui::GetDlgItem(h, IDC_ATI4GLIST));
        if (row.pick >= 0) {
            SelectItem(h, IDC_ATI4GLIST, row.pick);
        }
        // Runs after the pick: in the third row the typed B2 must win over the selected B.
        if (row.typed != nullptr) {
            list.SetWindowText(row.typed);  // typed over what was shown
        }
        ASSERT_TRUE(dlg.Save4GRevisionList());
        EXPECT_TRUE(Has(std::string("ReversionHabites=") + row.saved));
        EXPECT_TRUE(Has(std::string("Reversion=") + row.current));
        EXPECT_TRUE(Has("ReversionEnable=true"));
        dlg.EndModal();
    }
}

TEST_F(RevisionList, UntickedSaveWritesOnlyTheSwitch) {
    Station("false", "0",
            "[4GTest]\r\nReversionHabites=A,B\r\nReversion=A\r\nReversionEnable=true\r\n");
    AppLinkProbe dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    // The box is enabled by a model's 4G rows; here it is unticked directly.
    pl::ui::Button(pl::ui::GetDlgItem(h, IDC_ATI4G)).SetCheck(BST_UNCHECKED);
    // SetCheck only changes the tick, so the click handler is called by hand to disable and blank
    // the list.
    dlg.OnBnClicked4GAti();
    EXPECT_FALSE(Enabled(h, IDC_ATI4GLIST));
    EXPECT_EQ(Text(h, IDC_ATI4GLIST), "");
    const std::string before = Ini();
    ASSERT_TRUE(dlg.Save4GRevisionList());
    // Comparing the whole file shows that the stored list and current revision survive, although
    // the list's text is now empty.
    EXPECT_EQ(Ini(), With(before, "ReversionEnable=true", "ReversionEnable=false"));
    dlg.EndModal();
}

}  // namespace
}  // namespace settingswin
