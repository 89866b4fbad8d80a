// The debug watchdog: a worker stuck on a widget getter while the GUI thread
// waits without serving anything is reported with both threads' stacks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pl/sync.h"
#include "pl/test/uitest.h"
#include "pl/thread.h"
#include "testwindows.h"
#include "watchdog.h"

namespace plui_test {
namespace {

using pl::test::UiTest;

TEST_F(UiTest, WatchdogReportsAWorkerStuckOnAGuiThatServesNothing) {
    UseRealClock();
    Recorder dlg;
    ASSERT_TRUE(dlg.Create());
    Hwnd edit = dlg.GetDlgItem(kEdit).GetSafeHwnd();
    pl::ui::detail::SetGuiWatchdog(200);
    testing::internal::CaptureStderr();
    pl::Event release(true, false);
    std::atomic<bool> got{false};
    ASSERT_TRUE(pl::StartWorker("getter", [&] {
        GetWindowText(edit);  // waits for the GUI thread
        got = true;
    }));
    // The one real-time wait of these tests: the GUI must stay stuck for
    // longer than the watchdog's threshold to be reported.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        release.Set();
    });
    release.Wait(pl::INFINITE);  // the GUI thread in a wait that serves nothing
    releaser.join();
    ASSERT_TRUE(WaitFor([&] { return got.load(); }));
    std::string err = testing::internal::GetCapturedStderr();
    pl::ui::detail::SetGuiWatchdog(0);
    EXPECT_NE(err.find("waits for the GUI thread for more than 200 ms"), std::string::npos) << err;
    EXPECT_NE(err.find("the GUI thread is here"), std::string::npos) << err;
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace plui_test
