// The main window opened as the start-up opens it, in a station folder of
// the test's own (Quorvex.ini, the day's log), with a test-installed device
// manager whose discovery client is a fake, the close sequence's exit
// replaced by a recorder and the window shells' calls traced in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "pl/test/uitest.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "window/quorvexdlg.h"
#include "window/windowtrace.h"

namespace wintest {

class MainWindowTest : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("Pelmora_log")));
        // The four windows' sessions open their serial-number log and
        // ownership export when they are built: test keys of their own.
        pl::SetDataKeyPath(tmp_.Path("account/datakey"));
        pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
        ASSERT_TRUE(
            qvtest::WriteFile(tmp_.Path("station-secrets.ini"),
                              "[Secrets]\nSnLogKey=Kq7-dummy#1\nSnLogWord=Wd-dummy-word4\n"));
        previousExit_ = CQuorvexDlg::SetExitFunction([this](int code) { exits_.push_back(code); });
        previousTrace_ = SetWindowTraceObserver([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(traceMutex_);
            trace_.emplace_back(line);
        });
    }
    void TearDown() override {
        Close();
        SetWindowTraceObserver(previousTrace_);
        CQuorvexDlg::SetExitFunction(previousExit_);
        qvproduction::test::ResetSnLog();
        qvproduction::test::ResetIdBelongExport();
        pl::SetSecretsFilePath("");
        pl::SetDataKeyPath("");
        pl::test::SetModuleFileName("");
        UiTest::TearDown();
    }

    std::string IniPath() const { return tmp_.Path("Quorvex.ini"); }
    void WriteIni(const std::string& text) {
        ASSERT_TRUE(qvtest::WriteFile(IniPath(), text));
        pl::test::ClearProfileCache();
    }
    CQuorvexDlg& Open(const std::string& ini = "") {
        WriteIni(ini);
        dlg_ = std::make_unique<CQuorvexDlg>();
        OpenModal(*dlg_);
        Settle();
        return *dlg_;
    }
    // Ends the window as the Escape path of the start-up does.
    void Close() {
        if (dlg_ != nullptr) {
            dlg_->EndModal();
            dlg_.reset();
        }
    }
    // The day's log lines without their stamps; every line must have one.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string text = qvtest::AllFilesBelow(tmp_.Path("Pelmora_log"));
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            const std::string line = text.substr(start, end - start);
            EXPECT_GE(line.size(), 22u);
            EXPECT_EQ(line[0], '[') << line;
            EXPECT_EQ(line.substr(20, 2), "] ") << line;
            lines.push_back(line.size() >= 22 ? line.substr(22) : line);
        }
        return lines;
    }
    std::vector<std::string> Trace() {
        std::lock_guard<std::mutex> lock(traceMutex_);
        return trace_;
    }
    void ClearTrace() {
        std::lock_guard<std::mutex> lock(traceMutex_);
        trace_.clear();
    }
    pl::RECT ClientRectOf(pl::ui::Wnd& parent, pl::RECT screen) {
        return parent.ScreenToClient(screen);
    }

    qvtest::TempDir tmp_;
    devtest::FakeClient client_;
    CDevMnger manager_{DevMngerDeps{&client_}};
    CDevMnger::ScopedTestInstance installed_{manager_};
    std::unique_ptr<CQuorvexDlg> dlg_;
    std::vector<int> exits_;

  private:
    CQuorvexDlg::ExitFunction previousExit_;
    WindowTraceObserver previousTrace_;
    std::mutex traceMutex_;
    std::vector<std::string> trace_;
};

inline int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == line) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace wintest
