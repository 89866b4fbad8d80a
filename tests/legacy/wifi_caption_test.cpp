// The Wi-Fi module test's caption in the main window: the first preview
// window's picture text and control 1227, which shows the caption while
// the module samples and is hidden and emptied when the test ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "legacy/legacycontrols.h"
#include "pl/ui/msg.h"
#include "session/sessionoutput.h"
#include "windowfixture.h"

namespace {

class LegacyWifiCaption : public wintest::MainWindowTest {};

TEST_F(LegacyWifiCaption, ShownWhileSamplingHiddenAndEmptiedAtTheEnd) {
    CQuorvexDlg& dlg = Open();
    dlg.Grid().Cell(0).ClearCalls();
    SessionOutput& sink = dlg.Flow().Session().Output();
    // The module's thread writes the caption while the GUI thread pumps.
    auto fromTheModuleThread = [&sink](bool on, const std::string& text) {
        std::atomic<bool> done{false};
        std::thread step([&sink, on, &text, &done] {
            sink.Caption(on, text);
            done = true;
        });
        EXPECT_TRUE(pl::ui::WaitPumping([&done] { return done.load(); }, 20, 10000));
        step.join();
    };
    auto cellGot = [&dlg](const std::string& call) {
        const std::vector<std::string> calls = dlg.Grid().Cell(0).Calls();
        return std::count(calls.begin(), calls.end(), call);
    };

    fromTheModuleThread(true, "TX:-12 dbm");
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(legacy::IDC_PIR_COUNT), "TX:-12 dbm");
    EXPECT_TRUE(Visible(dlg.GetSafeHwnd(), legacy::IDC_PIR_COUNT));
    EXPECT_EQ(cellGot("SetRenderText 1 TX:-12 dbm"), 1);

    fromTheModuleThread(true, "Succ:3 Fail:1");
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(legacy::IDC_PIR_COUNT), "Succ:3 Fail:1");
    EXPECT_EQ(cellGot("SetRenderText 1 Succ:3 Fail:1"), 1);

    fromTheModuleThread(false, "");
    Settle();
    EXPECT_EQ(dlg.GetDlgItemText(legacy::IDC_PIR_COUNT), "");
    EXPECT_FALSE(Visible(dlg.GetSafeHwnd(), legacy::IDC_PIR_COUNT));
    EXPECT_EQ(cellGot("SetRenderText 0 "), 1);
    for (int w = 1; w < 4; ++w) {
        for (const std::string& call : dlg.Grid().Cell(w).Calls()) {
            EXPECT_EQ(call.rfind("SetRenderText", 0), std::string::npos) << w << ": " << call;
        }
    }
}

}  // namespace
