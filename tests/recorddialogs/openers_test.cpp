// The windows that open the record dialogs: the operator panel's three
// openers as start-up installs them, and the settings window's "查询导出ID"
// button and Alt+K.
#include <gtest/gtest.h>

#include "record_dialogs.h"
#include "settings_dialog.h"
#include "settingswin_fixture.h"
#include "startup/recorddialogs.h"

namespace recorddialogs {
namespace {

using namespace production::res;
using pl::test::ByTemplate;
using pl::ui::Hwnd;

using PanelOpeners = pl::test::UiTest;

TEST_F(PanelOpeners, OpenTheRealDialogs) {
    IRecordWindows* previous = SetRecordWindows(&RecordDialogOpeners());
    std::vector<int> seen;
    for (int id : {IDD_TESTDATA_EXPORT, IDD_IDBELONG_EXPORT, IDD_IDBELONG_QUERY}) {
        When(ByTemplate(id), [this, id, &seen](Hwnd h) {
            seen.push_back(id);
            CloseBox(h);
        });
    }
    EXPECT_EQ(GetRecordWindows().OpenTestDataExport(nullptr), pl::IDCANCEL);
    EXPECT_EQ(GetRecordWindows().OpenIdBelongDataExport(nullptr), pl::IDCANCEL);
    EXPECT_EQ(GetRecordWindows().OpenQueryIdBelongUpload(nullptr), pl::IDCANCEL);
    EXPECT_EQ(seen,
              (std::vector<int>{IDD_TESTDATA_EXPORT, IDD_IDBELONG_EXPORT, IDD_IDBELONG_QUERY}));
    SetRecordWindows(previous);
}

using SettingsWindowTools = settingswin::SettingsWindowTest;

TEST_F(SettingsWindowTools, QueryButtonAndAltKOpenTheRealTools) {
    CParaSetup dlg;
    Open(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    int exports = 0;
    When(ByTemplate(IDD_TESTDATA_EXPORT), [this, &exports](Hwnd w) {
        ++exports;
        CloseBox(w);
    });
    Click(h, settings::res::IDC_QUERYEXPORT);
    EXPECT_EQ(exports, 1);
    // Alt+K twice: one tool window, shown.
    Key(h, 'K', pl::ui::kAltMod);
    Key(h, 'K', pl::ui::kAltMod);
    int tools = 0;
    Hwnd tool = Hwnd::Null;
    for (const auto& w : Windows()) {
        if (w.templateId == IDD_DELREPEAT) {
            ++tools;
            tool = w.hwnd;
            EXPECT_TRUE(w.visible);
            EXPECT_EQ(w.title, "去重复ID");
        }
    }
    EXPECT_EQ(tools, 1);
    // "取消" hides it; the next Alt+K shows the same window again.
    Click(tool, pl::IDCANCEL);
    EXPECT_FALSE(pl::ui::IsWindowVisible(tool));
    Key(h, 'K', pl::ui::kAltMod);
    EXPECT_TRUE(pl::ui::IsWindowVisible(tool));
    dlg.EndModal();
    EXPECT_FALSE(pl::ui::IsWindow(tool)) << "the tool dies with the settings window";
}

}  // namespace
}  // namespace recorddialogs
