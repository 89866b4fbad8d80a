// The valid-area circle of the first preview window inside the main window:
// stored before the first fitting, scaled by the ratio of the picture it is
// drawn on, reported to the main window, moved and resized by the mouse and
// the wheel.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "common/icmpping.h"
#include "common/windowmessages.h"
#include "pl/winuser.h"
#include "windowfixture.h"

namespace {

using wintest::MainWindowTest;

// A notification window of the test's own: keeps every circle it is sent
// (copied while the sender waits) and counts the re-layout requests.
class CircleSink : public pl::ui::Wnd {
  public:
    CircleSink() {
        OnMessage(WM_VALID_AREA_CIRCLE, [this](pl::WPARAM wParam, pl::LPARAM) -> pl::LRESULT {
            circles.push_back(*reinterpret_cast<const ValidAreaCircle*>(wParam));
            return 1;
        });
        OnMessage(WM_RELAYOUT, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
            ++relayouts;
            return 1;
        });
    }
    std::vector<ValidAreaCircle> circles;
    int relayouts = 0;
};

// A black 640 x 480 picture with a white dot of 5 x 5 pixels at (320, 240).
struct DotPicture {
    DotPicture() : y(640 * 480, 16), u(320 * 240, 128), v(320 * 240, 128) {
        for (int row = 238; row <= 242; ++row) {
            for (int col = 318; col <= 322; ++col) {
                y[static_cast<std::size_t>(row * 640 + col)] = 235;
            }
        }
    }
    DecodedPicture Decoded() {
        DecodedPicture p;
        p.y = y.data();
        p.u = u.data();
        p.v = v.data();
        p.width = 640;
        p.height = 480;
        p.lumaStride = 640;
        p.chromaStride = 320;
        return p;
    }
    std::vector<uint8_t> y, u, v;
};

bool IsRed(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}
bool IsWhite(QRgb p) {
    return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) > 180;
}

class ValidAreaWindowTest : public MainWindowTest {
  protected:
    // Window 0 with a 640 x 480 picture and a circle, switched to its own
    // full-screen view by a double click.
    CPreviewWnd& EnterOwnViewWithCircle(CQuorvexDlg& dlg) {
        CPreviewWnd& cell = dlg.Grid().Cell(0);
        cell.ApplyVideoSize(640, 480);
        cell.SetValidArea(1, 320, 240, 100);
        ToggleOwnView(cell);
        return cell;
    }
    void ToggleOwnView(CPreviewWnd& cell) {
        DoubleClick(cell.GetSafeHwnd(), pl::POINT{10, 10});
        cell.Relayout();
        Settle();
    }
};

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

TEST_F(ValidAreaWindowTest, DragsMoveTheCentreAndSetTheRadiusWithTheirCursors) {
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    CPreviewWnd& cell = grid.Cell(0);
    grid.SelectCell(0);
    grid.EnterFullGrid();  // window 0 over the whole grid
    Settle();
    cell.ApplyVideoSize(640, 480);
    cell.SetValidArea(1, 320, 240, 100);
    Settle();
    const ValidAreaCircle c = cell.PictureCircle();
    ASSERT_GT(c.radius, 40);
    const pl::ui::Hwnd h = cell.GetSafeHwnd();

    Drag(h, pl::POINT{c.x, c.y}, pl::POINT{c.x + 40, c.y + 20});
    EXPECT_EQ(cell.PictureCircle().x, c.x + 40);
    EXPECT_EQ(cell.PictureCircle().y, c.y + 20);
    EXPECT_EQ(cell.PictureCircle().radius, c.radius);
    const int cx = c.x + 40;
    const int cy = c.y + 20;
    Drag(h, pl::POINT{cx + c.radius, cy}, pl::POINT{cx + c.radius + 20, cy});
    EXPECT_EQ(cell.PictureCircle().radius, c.radius + 20);
    EXPECT_EQ(cell.PictureCircle().x, cx) << "an edge drag leaves the centre";
    // Far from both: the arrow.
    Drag(h, pl::POINT{5, 5}, pl::POINT{9, 5});
    const std::vector<pl::ui::StdCursor> cursors = cell.CursorChanges();
    const std::vector<pl::ui::StdCursor> expected = {
        pl::ui::StdCursor::Hand, pl::ui::StdCursor::SizeWE, pl::ui::StdCursor::Arrow};
    ASSERT_GE(cursors.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cursors.end() - 3));
    // The first window reports the edited circle to the main window.
    EXPECT_EQ(dlg.ValidAreaState(), 1);
}

TEST_F(ValidAreaWindowTest, DoubleClickTakesTheWindowToItsOwnViewAtTheNextRelayout) {
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    CPreviewWnd& cell = grid.Cell(0);
    CircleSink sink;
    ASSERT_TRUE(sink.Create("", pl::WS_POPUP, pl::RECT{0, 0, 10, 10}, nullptr));
    cell.SetNotifyWindow(sink.GetSafeHwnd(), 1);
    cell.ApplyVideoSize(640, 480);
    cell.SetValidArea(1, 320, 240, 100);
    Settle();
    const pl::ui::Hwnd h = cell.GetSafeHwnd();
    const pl::RECT inGrid = cell.GetWindowRect();
    ASSERT_EQ(sink.relayouts, 1);

    DoubleClick(h, pl::POINT{10, 10});
    EXPECT_TRUE(cell.IsOwnFullScreen());
    EXPECT_TRUE(grid.IsFullGrid()) << "the grid sees the double click too";
    EXPECT_NE(cell.GetStyle() & pl::WS_CHILD, 0u) << "the window moves only at its next Relayout";
    EXPECT_EQ(cell.CountCalls("SetOverlayFullScreen 1"), 2) << "the window's and the grid's";

    const std::size_t sent = sink.circles.size();
    cell.Relayout();
    Settle();
    // 640 x 480 on the 1920 x 1080 screen: 1440 x 1080, centred.
    EXPECT_EQ(cell.PictureRect(), (pl::RECT{240, 0, 1680, 1080}));
    EXPECT_EQ(cell.GetWindowRect(), (pl::RECT{240, 0, 1680, 1080}));
    EXPECT_EQ(cell.GetStyle() & pl::WS_CHILD, 0u) << "a top-level window";
    EXPECT_DOUBLE_EQ(cell.PictureRatio(), 1080.0 / 480.0);
    EXPECT_EQ(cell.PictureCircle().x, 720);
    ASSERT_EQ(sink.circles.size(), sent + 1);
    EXPECT_EQ(sink.circles.back().ratio, 0.0) << "the video circle as it is";
    EXPECT_EQ(sink.circles.back().x, 320);
    EXPECT_EQ(sink.relayouts, 1) << "no WM_RELAYOUT in the own view";
    cell.SendValidArea();
    EXPECT_DOUBLE_EQ(sink.circles.back().ratio, 1080.0 / 480.0) << "then worked out again";

    // The second double click leaves the grid's full-grid view at once.
    DoubleClick(h, pl::POINT{10, 10});
    EXPECT_FALSE(cell.IsOwnFullScreen());
    EXPECT_FALSE(grid.IsFullGrid());
    cell.Relayout();
    Settle();
    EXPECT_NE(cell.GetStyle() & pl::WS_CHILD, 0u);
    EXPECT_EQ(pl::ui::GetParentOf(h), grid.GetSafeHwnd());
    EXPECT_EQ(cell.GetWindowRect(), inGrid) << "back at its place in the grid";
    EXPECT_EQ(sink.relayouts, 2);
    EXPECT_EQ(cell.PictureRect().left, 0);
    EXPECT_EQ(grid.Cell(1).CountCalls("SetNotifyWindow"), 0);
    sink.DestroyWindow();
    cell.SetNotifyWindow(dlg.GetSafeHwnd(), 1);
}

// The circle of a picture shown larger than its video lands on the same
// spot of the picture: drawn at the dot the camera sees at its centre.
TEST_F(ValidAreaWindowTest, OwnViewDrawsTheCircleOverThePictureSpotItStandsFor) {
    CQuorvexDlg& dlg = Open();
    CPreviewWnd& cell = EnterOwnViewWithCircle(dlg);
    DotPicture picture;
    DecodedPicture decoded = picture.Decoded();
    cell.Player().RenderPicture(&decoded, sizeof(decoded));
    Settle();
    const QImage image = cell.Grab();
    ASSERT_EQ(image.width(), 1440);
    // The dot's rendered centre.
    long long sx = 0, sy = 0, n = 0;
    std::vector<int> redInRow(static_cast<std::size_t>(image.height()), 0);
    std::vector<int> redInColumn(static_cast<std::size_t>(image.width()), 0);
    // Inside the window's border.
    for (int y = 10; y < image.height() - 10; ++y) {
        for (int x = 10; x < image.width() - 10; ++x) {
            const QRgb p = image.pixel(x, y);
            if (IsWhite(p)) {
                sx += x;
                sy += y;
                ++n;
            } else if (IsRed(p)) {
                ++redInRow[static_cast<std::size_t>(y)];
                ++redInColumn[static_cast<std::size_t>(x)];
            }
        }
    }
    ASSERT_GT(n, 0) << "the dot is drawn";
    // The cross's lines are the longest red runs of a row and of a column.
    const auto crossY =
        static_cast<int>(std::max_element(redInRow.begin(), redInRow.end()) - redInRow.begin());
    const auto crossX = static_cast<int>(std::max_element(redInColumn.begin(), redInColumn.end()) -
                                         redInColumn.begin());
    EXPECT_NEAR(crossX, static_cast<double>(sx) / static_cast<double>(n), 4.0);
    EXPECT_NEAR(crossY, static_cast<double>(sy) / static_cast<double>(n), 4.0);
    SavePng(cell.GetSafeHwnd(), "own_view_circle.png");
    ToggleOwnView(cell);
}

// In the own view the window stands centred on the desktop, away from its
// top-left corner: a notch over the circle's centre as the operator sees it
// still resizes the circle (the wheel's screen point is taken into the
// window's own coordinates, as everywhere else).
TEST_F(ValidAreaWindowTest, OwnViewWheelResizesTheCircleUnderTheCursor) {
    CQuorvexDlg& dlg = Open();
    CPreviewWnd& cell = EnterOwnViewWithCircle(dlg);
    ASSERT_EQ(cell.PictureRect().left, 240) << "centred on the 1920 x 1080 screen";
    const ValidAreaCircle c = cell.PictureCircle();
    ASSERT_EQ(c.x, 720);
    ASSERT_EQ(c.radius, 225);
    Wheel(cell.GetSafeHwnd(), 120, pl::POINT{c.x, c.y});
    EXPECT_EQ(cell.PictureCircle().radius, 225 + 22) << "10 x 2.25, truncated";
    // A notch over the screen point with the centre's own coordinates is
    // 240 pixels left of the circle: nothing changes.
    Wheel(cell.GetSafeHwnd(), 120, pl::POINT{c.x - 240, c.y});
    EXPECT_EQ(cell.PictureCircle().radius, 225 + 22);
    ToggleOwnView(cell);
}

TEST_F(ValidAreaWindowTest, AHiddenAreaStoresNothingAndTheOtherWindowsReportNothing) {
    CQuorvexDlg& dlg = Open();
    CPreviewWnd& cell = dlg.Grid().Cell(0);
    CircleSink sink;
    ASSERT_TRUE(sink.Create("", pl::WS_POPUP, pl::RECT{0, 0, 10, 10}, nullptr));
    cell.SetNotifyWindow(sink.GetSafeHwnd(), 1);
    cell.ApplyVideoSize(640, 480);
    cell.SetValidArea(1, 320, 240, 100);
    const ValidAreaCircle shown = cell.PictureCircle();
    const std::size_t sent = sink.circles.size();

    WriteIni("[IPCChecParam]\r\niShowAreaIndex=1\r\n");
    cell.SetValidArea(1, 10, 10, 10);
    EXPECT_EQ(sink.circles.size(), sent) << "hidden: nothing reported";
    EXPECT_EQ(cell.PictureCircle().x, shown.x);
    WriteIni("");
    // The next report after a double click sends the stored video circle.
    DoubleClick(cell.GetSafeHwnd(), pl::POINT{10, 10});
    cell.SendValidArea();
    ASSERT_EQ(sink.circles.size(), sent + 1);
    EXPECT_EQ(sink.circles.back().x, 320) << "the circle given before the hidden call";
    EXPECT_EQ(sink.circles.back().radius, 100);
    DoubleClick(cell.GetSafeHwnd(), pl::POINT{10, 10});

    for (int i = 1; i < 4; ++i) {
        CPreviewWnd& other = dlg.Grid().Cell(i);
        other.ApplyVideoSize(640, 480);
        other.SetValidArea(1, 320, 240, 100);
        other.Relayout();
    }
    Settle();
    EXPECT_EQ(sink.circles.size(), sent + 1) << "windows 1 to 3 have no notification window";
    sink.DestroyWindow();
    cell.SetNotifyWindow(dlg.GetSafeHwnd(), 1);
}

TEST_F(ValidAreaWindowTest, AReLayoutKeepsAWindowHiddenByTheFullGridView) {
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    grid.SelectCell(0);
    grid.EnterFullGrid();
    Settle();
    ASSERT_FALSE(grid.Cell(1).IsWindowVisible());
    grid.Cell(1).ApplyVideoSize(640, 480);  // a camera's first picture size
    grid.Cell(0).ApplyVideoSize(640, 480);
    Settle();
    EXPECT_FALSE(grid.Cell(1).IsWindowVisible()) << "window 0 is shown alone";
    EXPECT_TRUE(grid.Cell(0).IsWindowVisible());
    grid.LeaveFullGrid();
    Settle();
    EXPECT_TRUE(grid.Cell(1).IsWindowVisible());
}

// A camera of device type 2 streams no video: its window is fitted for
// 2304 x 1296 and its results are drawn over black every 500 ms.
TEST_F(ValidAreaWindowTest, DeviceTypeTwoShowsItsResultsOverBlack) {
    if (!CIcmpPing().IsReady()) {
        GTEST_SKIP() << "this process may not send ICMP echoes: the link check cannot run";
    }
    UseRealClock();
    // No session: the overlay is the test's.
    CPreviewWnd::SetStartTestHook([](int, const SDevSearchInfo*, int) { return 0; });
    client_.AddBatch({devtest::Record("T2", "127.0.0.2")});
    CQuorvexDlg& dlg = Open("[IPCChecParam]\r\niDeviceTypeIndex=2\r\niSearchInterval=1000\r\n");
    // Whichever of the four windows asks first takes the camera.
    int taken = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int i = 0; i < 4; ++i) {
                if (dlg.Grid().Cell(i).CountCalls("Relayout 2304x1296") == 1) {
                    taken = i;
                    return true;
                }
            }
            return false;
        },
        15000));
    CPreviewWnd& cell = dlg.Grid().Cell(taken);
    EXPECT_EQ(cell.VideoWidth(), 2304);
    EXPECT_EQ(cell.VideoHeight(), 1296);
    const pl::RECT client = cell.GetClientRect();
    ASSERT_TRUE(WaitFor(
        [&] {
            // As a session shows its verdict (again after the window's own
            // clearing at the connection).
            cell.AddOverlayResult("测试通过", 3);
            const QImage grab = Grab(cell.GetSafeHwnd());
            const QRgb line = grab.pixel(client.Width() / 2, client.Height() - 3 - 20);
            return qGreen(line) > 200 && qRed(line) < 60;
        },
        5000))
        << "the verdict line over black";
    SavePng(cell.GetSafeHwnd(), "device_type_2.png");
    const QImage grab = Grab(cell.GetSafeHwnd());
    const QRgb middle = grab.pixel(client.Width() / 2, client.Height() / 2);
    EXPECT_LT(qRed(middle) + qGreen(middle) + qBlue(middle), 30) << "black, no picture";
    Close();
    CPreviewWnd::SetStartTestHook(nullptr);
    const std::vector<std::string> lines = LogLines();
    const std::string prefix = std::to_string(taken) + " = Refresh test result thread ";
    EXPECT_GE(wintest::IndexOf(lines, prefix + "start!!!"), 0);
    EXPECT_GT(wintest::IndexOf(lines, prefix + "exit!!!"),
              wintest::IndexOf(lines, prefix + "start!!!"));
}

}  // namespace
