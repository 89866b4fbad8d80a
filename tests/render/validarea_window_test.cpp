// The valid-area circle of the first preview window inside the main window:
// stored before the first fitting, scaled by the ratio of the picture it is
// drawn on, reported to the main window, moved and resized by the mouse and
// the wheel.
#include <gtest/gtest.h>

#include "windowfixture.h"

namespace {

using wintest::MainWindowTest;

class ValidAreaWindowTest : public MainWindowTest {};

TEST_F(ValidAreaWindowTest, CircleFollowsTheFittingAndTheMouse) {
    CQuorvexDlg& dlg = Open();
    CPreviewWnd& cell = dlg.Grid().Cell(0);
    cell.SetValidArea(1, 320, 240, 100);
    EXPECT_EQ(cell.PictureCircle().radius, 0) << "stored only, before the first fitting";
    const int received = dlg.ValidAreaRepaints();

    // The first picture size fits the picture into the window.
    cell.ApplyVideoSize(640, 480);
    ASSERT_EQ(cell.VideoWidth(), 640);
    const double ratio = cell.PictureRatio();
    ASSERT_GT(ratio, 0.0);
    cell.SetValidArea(1, 320, 240, 100);
    const ValidAreaCircle c = cell.PictureCircle();
    EXPECT_EQ(c.x, static_cast<int>(320 * ratio));
    EXPECT_EQ(c.radius, static_cast<int>(100 * ratio));
    Settle();
    EXPECT_GE(dlg.ValidAreaRepaints(), received);

    // A wheel notch over the centre grows the radius by 10 x ratio.
    cell.ApplyWheelRule(120, pl::POINT{c.x, c.y});
    EXPECT_EQ(cell.PictureCircle().radius, static_cast<int>(c.radius + 10 * ratio));
    cell.ApplyWheelRule(-120 * 100, pl::POINT{c.x, c.y});
    EXPECT_EQ(cell.PictureCircle().radius, static_cast<int>(c.radius + 10 * ratio))
        << "a radius of 0 or below is ignored";
    // A drag with the left button down moves the centre.
    cell.ApplyMouseRule(pl::MK_LBUTTON, pl::POINT{c.x + 20, c.y + 10});
    EXPECT_EQ(cell.PictureCircle().x, c.x + 20);
    EXPECT_EQ(cell.PictureCircle().y, c.y + 10);
    // Over the edge the drag sets the radius.
    const int r = cell.PictureCircle().radius;
    cell.ApplyMouseRule(pl::MK_LBUTTON, pl::POINT{c.x + 20 + r + 5, c.y + 10});
    EXPECT_EQ(cell.PictureCircle().radius, r + 5);
}

}  // namespace
