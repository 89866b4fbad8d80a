// The full-screen lock across threads: a layout repeated in full-screen mode
// (a resize) takes the lock once, and a session thread waiting for the grid
// to come back (WaitFullScreenCancel of the real manager) goes on only after
// the grid is restored.
#include <gtest/gtest.h>

#include <atomic>

#include "windowfixture.h"

namespace {

using wintest::MainWindowTest;

TEST_F(MainWindowTest, ResizeInFullScreenHoldsTheLockOnceUntilRestore) {
    UseRealClock();
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    grid.SelectCell(1);
    grid.EnterFullGrid();
    grid.MoveWindow(pl::RECT{0, 0, 700, 500});
    Settle();
    grid.MoveWindow(pl::RECT{0, 0, 640, 480});
    Settle();
    EXPECT_EQ(grid.ScreenToClient(grid.Cell(1).GetWindowRect()), (pl::RECT{0, 0, 640, 480}));

    std::atomic<bool> through{false};
    auto session = RunModalOnThread([&]() -> pl::INT_PTR {
        manager_.WaitFullScreenCancel(1);
        through = true;
        return 0;
    });
    EXPECT_FALSE(pl::ui::WaitPumping([&] { return through.load(); }, 10, 300))
        << "the session went on while one window was full screen";
    grid.LeaveFullGrid();
    EXPECT_TRUE(WaitFor([&] { return through.load(); }));
    session.get();
}

}  // namespace
