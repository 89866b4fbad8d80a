// The operator panel opened alone in a station folder of the test's own
// (Quorvex.ini, the day's log), over a test-installed device manager whose
// four windows are fakes and whose pan/tilt requests are recorded, with the
// record windows' openers recorded too.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/test/uitest.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/recordwindows_fake.h"
#include "qvtest/temp_dir.h"
#include "window/userctrldlg.h"

namespace paneltest {

class PanelTest : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("logs")));
        manager_.SetCellTag({&cells_[0], &cells_[1], &cells_[2], &cells_[3]});
    }
    void TearDown() override {
        Close();
        manager_.SetCellTag({});
        pl::test::SetModuleFileName("");
        UiTest::TearDown();
    }

    void WriteIni(const std::string& text) {
        ASSERT_TRUE(qvtest::WriteFile(IniPath(), text));
        pl::test::ClearProfileCache();
    }
    std::string IniPath() const { return tmp_.Path("Quorvex.ini"); }
    std::string IniText() const { return qvtest::ReadFile(IniPath()).value_or(""); }
    std::string Log() const {
        return qvtest::ReadFile(pl::NativePath(GetLogFilePath())).value_or("");
    }

    // Opens the panel as the main window does (created, then shown).
    CUserCtrlDlg& Open(const std::string& ini) {
        WriteIni(ini);
        panel_ = std::make_unique<CUserCtrlDlg>(nullptr);
        EXPECT_TRUE(panel_->Create(nullptr));
        panel_->ShowWindow(pl::SW_SHOW);
        Settle();
        return *panel_;
    }
    void Close() {
        if (panel_ != nullptr) {
            panel_.reset();
            Settle();
        }
    }
    pl::ui::Hwnd H() const { return panel_->GetSafeHwnd(); }
    // The list's "ID" cell of a window.
    std::string IdCell(int window) {
        const auto rows = ListRows(H(), 1342);
        const auto row = static_cast<std::size_t>(window);
        return row < rows.size() && rows[row].size() > 1 ? rows[row][1] : "?";
    }
    std::vector<bool> Ticks() {
        pl::ui::ListCtrl list(panel_->GetDlgItem(1342).GetSafeHwnd());
        return {list.GetCheck(0), list.GetCheck(1), list.GetCheck(2), list.GetCheck(3)};
    }

    qvtest::TempDir tmp_;
    devtest::FakeClient client_;
    devtest::FakeCell cells_[4];
    devtest::FakePtz ptz_;
    CDevMnger manager_{DevMngerDeps{&client_, nullptr, &ptz_}};
    CDevMnger::ScopedTestInstance installed_{manager_};
    qvtest::FakeRecordWindows records_;
    std::unique_ptr<CUserCtrlDlg> panel_;
};

inline int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace paneltest
