// A stream thread re-lays the first window out (sending WM_RELAYOUT and
// WM_VALID_AREA_CIRCLE to the main window and waiting for them) while the
// operator drags the circle on the GUI thread: neither waits for the other
// for ever, and the circle stays consistent. ThreadSanitizer runs it too.
#include <gtest/gtest.h>

#include <atomic>

#include "pl/thread.h"
#include "pl/ui/msg.h"
#include "windowfixture.h"

namespace {

using wintest::MainWindowTest;

class ValidAreaThreadsTest : public MainWindowTest {};

TEST_F(ValidAreaThreadsTest, RelayoutOnAStreamThreadWhileTheGuiDragsTheCircle) {
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    CPreviewWnd& cell = grid.Cell(0);
    grid.SelectCell(0);
    grid.EnterFullGrid();
    cell.ApplyVideoSize(640, 480);
    cell.SetValidArea(1, 320, 240, 100);
    Settle();
    const ValidAreaCircle start = cell.PictureCircle();
    std::atomic<bool> done{false};
    ASSERT_TRUE(pl::StartWorker("RelayoutLoop", [&] {
        for (int i = 0; i < 40; ++i) {
            cell.Relayout();
        }
        done.store(true);
    }));
    int x = start.x;
    for (int i = 0; i < 10 && !done.load(); ++i) {
        Drag(cell.GetSafeHwnd(), pl::POINT{x, start.y}, pl::POINT{x + 8, start.y});
        x += 8;
    }
    ASSERT_TRUE(pl::ui::WaitPumping([&] { return done.load(); }, 10, 60000));
    Settle();
    const ValidAreaCircle end = cell.PictureCircle();
    EXPECT_EQ(end.y, start.y);
    EXPECT_GE(end.x, start.x);
    EXPECT_EQ(end.radius, start.radius);
}

}  // namespace
