// The device grid inside the main window: its creation order and teardown
// order, the two-by-two cells, the full-grid view from a double click, from
// the prompts' messages and from a prompt's full-screen button, and the
// wheel notch that reaches window 0's rule exactly once, and the pictures
// of a window's new stream connection.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "common/videostate.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "pl/ui/dialog.h"
#include "qvtest/gbk.h"
#include "window/userctrldlg.h"
#include "windowfixture.h"
#ifdef QV_MEDIA_CLIPS
#include "clips.h"
#include "stream/packet.h"
#include "window/videorender.h"
#endif

namespace {

using pl::ui::Hwnd;
using wintest::IndexOf;
using wintest::MainWindowTest;

class GridTest : public MainWindowTest {
  protected:
    // The grid at 800 x 600 pixels.
    CDisplayArea& Grid800() {
        CQuorvexDlg& dlg = Open();
        dlg.Grid().MoveWindow(pl::RECT{0, 0, 800, 600});
        Settle();
        return dlg.Grid();
    }
    std::vector<bool> Shown(CDisplayArea& grid) {
        std::vector<bool> shown;
        for (int i = 0; i < 4; ++i) {
            shown.push_back(grid.Cell(i).IsWindowVisible());
        }
        return shown;
    }
};

TEST_F(GridTest, CreationAndTeardownOrder) {
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    const std::vector<std::string> trace = Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "InitRenderSystem") << "before any window is made";
    EXPECT_EQ(grid.GetDlgCtrlID(), CDisplayArea::kGridId);
    EXPECT_EQ(static_cast<Hwnd>(g_pDisplayArea.load()), grid.GetSafeHwnd());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(grid.Cell(i).GetDlgCtrlID(), CPreviewWnd::kCellId);
        EXPECT_EQ(grid.Cell(i).GetChannel(), i);
        EXPECT_EQ(grid.Cell(i).IsFullScreen(), i == 0 ? 1 : 0);
        EXPECT_EQ(manager_.GetCell(i), static_cast<IPreviewCell*>(&grid.Cell(i)));
    }
    EXPECT_EQ(client_.InitCalls(), 1) << "the search started once";
    EXPECT_THAT(grid.Cell(0).Calls(), testing::Contains(testing::StartsWith("SetNotifyWindow")));
    EXPECT_THAT(grid.Cell(1).Calls(),
                testing::Not(testing::Contains(testing::StartsWith("SetNotifyWindow"))));

    ClearTrace();
    Close();
    std::vector<std::string> want;
    for (int i = 0; i < 4; ++i) {
        want.push_back("cell " + std::to_string(i) + " WM_DESTROY");
    }
    want.push_back("DeinitRenderSystem");
    for (int i = 3; i >= 0; --i) {
        want.push_back("cell " + std::to_string(i) + " destroyed");
    }
    EXPECT_EQ(Trace(), want);
    EXPECT_EQ(manager_.GetCell(0), nullptr) << "the manager forgets the windows";
}

TEST_F(GridTest, CellsOfAnOddGridAndFullScreenWithoutSelection) {
    CQuorvexDlg& dlg = Open();
    CDisplayArea& grid = dlg.Grid();
    grid.MoveWindow(pl::RECT{0, 0, 801, 601});
    Settle();
    const pl::RECT want[] = {
        {0, 0, 399, 299}, {400, 0, 799, 299}, {0, 300, 399, 599}, {400, 300, 799, 599}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const pl::RECT rc = grid.ScreenToClient(grid.Cell(i).GetWindowRect());
        EXPECT_EQ(rc, (pl::RECT{want[i].left, want[i].top, want[i].right, want[i].bottom}));
        const DevMngerRect stored = manager_.GetWindowRect(i);
        EXPECT_EQ((pl::RECT{stored.left, stored.top, stored.right, stored.bottom}), want[i]);
    }
    for (int i = 0; i < 4; ++i) {
        grid.Cell(i).ClearCalls();
    }
    grid.SelectCell(-1);
    grid.EnterFullGrid();
    Settle();
    EXPECT_EQ(Shown(grid), (std::vector<bool>{false, false, false, false}));
    int shownWindow = 0;
    EXPECT_TRUE(manager_.GetFullScreenChannel(shownWindow));
    EXPECT_EQ(shownWindow, -1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(grid.Cell(i).CountCalls("SetOverlayFlag 0"), 1);
        const DevMngerRect stored = manager_.GetWindowRect(i);
        EXPECT_EQ((pl::RECT{stored.left, stored.top, stored.right, stored.bottom}), want[i])
            << "full screen leaves the grid rectangles";
    }
    grid.LeaveFullGrid();
}

TEST_F(GridTest, DoubleClickQuadrantsToggleTheFullGridView) {
    CDisplayArea& grid = Grid800();
    struct Case {
        pl::POINT pt;
        int window;
    };
    const Case cases[] = {{{394, 294}, 0}, {{395, 100}, -1}, {{406, 10}, 1},  {{405, 10}, -1},
                          {{10, 306}, 2},  {{10, 305}, -1},  {{406, 306}, 3}, {{400, 300}, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
        DoubleClick(grid.GetSafeHwnd(), c.pt);
        EXPECT_TRUE(grid.IsFullGrid());
        std::vector<bool> want(4, false);
        if (c.window >= 0) {
            want[static_cast<std::size_t>(c.window)] = true;
            EXPECT_EQ(grid.ScreenToClient(grid.Cell(c.window).GetWindowRect()),
                      (pl::RECT{0, 0, 800, 600}));
        }
        EXPECT_EQ(Shown(grid), want);
        DoubleClick(grid.GetSafeHwnd(), pl::POINT{700, 500});
        EXPECT_FALSE(grid.IsFullGrid());
        EXPECT_EQ(Shown(grid), (std::vector<bool>{true, true, true, true}));
    }
    // The window's own handler still sees its double click.
    grid.Cell(0).ClearCalls();
    DoubleClick(grid.GetSafeHwnd(), pl::POINT{100, 100});
    EXPECT_THAT(grid.Cell(0).Calls(), testing::Contains(testing::StartsWith("DblClk")));
    DoubleClick(grid.GetSafeHwnd(), pl::POINT{100, 100});
}

TEST_F(GridTest, PromptMessagesAndIndexOutsideTheGrid) {
    CDisplayArea& grid = Grid800();
    const Hwnd h = grid.GetSafeHwnd();
    EXPECT_EQ(pl::ui::SendMessage(h, WM_CELL_FULLSCREEN, 0, 7), 1);
    Settle();
    EXPECT_TRUE(grid.IsFullGrid());
    EXPECT_EQ(Shown(grid), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(pl::ui::SendMessage(h, WM_CELL_RESTORE, 0, 7), 0);
    Settle();
    EXPECT_EQ(Shown(grid), (std::vector<bool>{true, true, true, true}));

    // Only 0 to 3 name a window, whatever the low bits of a wider value say.
    for (const pl::LPARAM index : {pl::LPARAM{-1}, (pl::LPARAM{1} << 32) | 1,
                                   static_cast<pl::LPARAM>(0xFFFFFFFF00000002ULL)}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(pl::ui::SendMessage(h, WM_CELL_FULLSCREEN, 0, index), 1);
        Settle();
        EXPECT_EQ(Shown(grid), (std::vector<bool>{false, false, false, false}));
        EXPECT_EQ(pl::ui::SendMessage(h, WM_CELL_RESTORE, 0, index), 0);
        Settle();
    }
    EXPECT_EQ(pl::ui::SendMessage(h, WM_CELL_FULLSCREEN, 0, 2), 1);
    Settle();
    EXPECT_EQ(Shown(grid), (std::vector<bool>{false, false, true, false}));
}

// A prompt's full-screen button as the serial-number prompt has it: each
// press posts to the grid by handle, then flips its flag and its text.
const pl::ui::DialogTemplate kPrompt = {
    .id = 9301,
    .caption = "输入SN",
    .cx = 120,
    .cy = 40,
    .style = pl::WS_POPUP | pl::WS_CAPTION,
    .controls = {{1338, pl::ui::Ctl::PushButton, "全屏", {10, 10, 50, 14}}}};

class StandInPrompt : public pl::ui::Dialog {
  public:
    explicit StandInPrompt(int index) : Dialog(kPrompt), index_(index) {
        OnCommand(1338, [this] {
            const Hwnd grid = static_cast<Hwnd>(g_pDisplayArea.load());
            pl::ui::PostMessage(grid, fullScreen_ ? WM_CELL_FULLSCREEN : WM_CELL_RESTORE, 0,
                                index_);
            fullScreen_ = !fullScreen_;
            SetDlgItemText(1338, fullScreen_ ? "全屏" : "还原");
        });
    }

  private:
    int index_;
    bool fullScreen_ = true;
};

TEST_F(GridTest, PromptFullScreenButtonAlternates) {
    CDisplayArea& grid = Grid800();
    StandInPrompt prompt(2);
    OpenModal(prompt);
    const Hwnd p = prompt.GetSafeHwnd();
    Click(p, 1338);
    EXPECT_EQ(Shown(grid), (std::vector<bool>{false, false, true, false}));
    EXPECT_THAT(Text(p, 1338), qvtest::GbkEq("还原"));
    Click(p, 1338);
    EXPECT_EQ(Shown(grid), (std::vector<bool>{true, true, true, true}));
    EXPECT_THAT(Text(p, 1338), qvtest::GbkEq("全屏"));
    prompt.EndModal();
    // A prompt that posts after the grid is gone reaches nothing.
    const Hwnd gridHandle = grid.GetSafeHwnd();
    Close();
    EXPECT_FALSE(pl::ui::PostMessage(gridHandle, WM_CELL_FULLSCREEN, 0, 1));
}

TEST_F(GridTest, OneWheelNotchReachesWindowZerosRuleOnce) {
    CDisplayArea& grid = Grid800();
    struct Case {
        const char* focus;
        int focusWindow;  // -1: the grid
    };
    for (const Case& c : {Case{"window 0", 0}, Case{"grid", -1}, Case{"window 1", 1}}) {
        SCOPED_TRACE(c.focus);
        if (c.focusWindow >= 0) {
            grid.Cell(c.focusWindow).SetFocus();
        } else {
            grid.SetFocus();
        }
        Settle();
        grid.Cell(0).ClearCalls();
        Wheel(grid.GetSafeHwnd(), 120, pl::POINT{100, 80});
        EXPECT_EQ(grid.Cell(0).Calls(), std::vector<std::string>{"WheelRule 120 100,80"});
    }
}

TEST_F(GridTest, OneWheelNotchOverTheFreeBorderReachesWindowZeroThroughTheGrid) {
    CDisplayArea& grid = Grid800();
    grid.Cell(0).ClearCalls();
    Wheel(grid.GetSafeHwnd(), -120, pl::POINT{399, 80});
    EXPECT_EQ(grid.Cell(0).Calls(), std::vector<std::string>{"WheelRule -120 399,80"});
}

TEST_F(GridTest, MouseMovesOverTheGridGoToWindowZerosRule) {
    CDisplayArea& grid = Grid800();
    grid.Cell(0).ClearCalls();
    grid.SendMessage(pl::WM_MOUSEMOVE, pl::MK_LBUTTON, pl::MAKELPARAM(399, 300));
    EXPECT_EQ(grid.Cell(0).Calls(), std::vector<std::string>{"MouseRule 1 399,300"});
}

// A station runs for days and every mouse move over the grid is one call
// of window 0: its call list keeps the latest calls, not all of them.
TEST_F(GridTest, CallListOfAWindowStaysBoundedOverALongRun) {
    CDisplayArea& grid = Grid800();
    CPreviewWnd& cell = grid.Cell(0);
    cell.ClearCalls();
    const size_t moves = CPreviewWnd::kMaxCalls + 100;
    for (size_t i = 0; i < moves; ++i) {
        grid.SendMessage(pl::WM_MOUSEMOVE, 0, pl::MAKELPARAM(static_cast<int>(i % 400), 300));
    }
    const std::vector<std::string> calls = cell.Calls();
    EXPECT_LE(calls.size(), CPreviewWnd::kMaxCalls);
    EXPECT_GE(calls.size(), CPreviewWnd::kMaxCalls / 2);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "MouseRule 0 " + std::to_string((moves - 1) % 400) + ",300");
}

// What the operator panel and the search hand a cell reaches the cell's
// session: the running test, the end of a pan/tilt wait, the repeater's
// address, the factory reset.
TEST_F(GridTest, PanelWorkThroughACellReachesItsSession) {
    CPreviewWnd& cell = Open().Grid().Cell(0);
    CDevTestSession& session = cell.Session();
    EXPECT_FALSE(cell.IsTestRunning());
    session.m_bTestRunning = 1;
    EXPECT_TRUE(cell.IsTestRunning());
    session.m_bTestRunning = 0;

    cell.SetPtzTestDone();
    EXPECT_EQ(session.m_bYTWaitEnded.load(), 1);

    // A repeater found by the search is the router the session reads signals from.
    cell.SetRouterAddress("127.0.0.9");
    EXPECT_EQ(session.RouterAddress(), "127.0.0.9");

    // No camera: the reset says so on the window instead of doing nothing.
    cell.ClearCalls();
    cell.StartFactoryResetThread();
    EXPECT_TRUE(
        WaitFor([&] { return cell.CountCalls("AddOverlayResult 2 连接断开，恢复出厂失败") == 1; }));
}

// The main window's default-area button moves window 0's circle itself to
// the middle of the picture: the circle drawn there is the one the mouse
// then edits and the one the main window hears of.
TEST_F(GridTest, DefaultValidAreaMovesTheCircleWindowZeroEditsAndReports) {
    CDisplayArea& grid = Grid800();
    CPreviewWnd& cell = grid.Cell(0);
    cell.ApplyVideoSize(640, 480);
    Settle();
    const pl::RECT picture = cell.PictureRect();
    ASSERT_GT(picture.Width(), 100);
    ASSERT_GT(picture.Height(), 100);
    // A small circle in the corner, as the camera left it: applied.
    grid.SetValidArea(4, 4, 5);
    Settle();
    const ValidAreaCircle corner = cell.PictureCircle();
    EXPECT_EQ(dlg_->ValidAreaState(), 0);

    dlg_->SendMessage(pl::WM_COMMAND, static_cast<pl::WPARAM>(legacy::IDC_DEFAULT_AREA));
    Settle();
    const ValidAreaCircle centred = cell.PictureCircle();
    EXPECT_EQ(centred.x, picture.Width() / 2);
    EXPECT_EQ(centred.y, picture.Height() / 2);
    EXPECT_EQ(centred.radius, corner.radius);
    EXPECT_EQ(dlg_->ValidAreaState(), 1) << "the main window heard of the moved circle";

    // A drag that starts on the drawn centre moves that circle.
    cell.ApplyMouseRule(pl::MK_LBUTTON, pl::POINT{centred.x + 6, centred.y});
    EXPECT_EQ(cell.PictureCircle().x, centred.x + 6);
}

// The valid-area circle comes from the camera (and the wheel), so any int
// may reach the renderer: a circle or a cross that lies outside every
// picture draws nothing there, and the visible parts stay where they are.
TEST_F(GridTest, ValidAreaFarOutsideThePictureDrawsOnlyWhatIsThere) {
    CDisplayArea& grid = Grid800();
    CPreviewWnd& cell = grid.Cell(0);
    CVideoRender* render = cell.Player().Renderer();
    ASSERT_NE(render, nullptr);
    const int w = 64;
    const int h = 48;
    const std::vector<uint8_t> luma(static_cast<size_t>(w * h), 128);
    const std::vector<uint8_t> chroma(static_cast<size_t>(w * h / 4), 128);
    const auto redNear = [](const QImage& shot, int x, int y) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (QColor(shot.pixel(x + dx, y)) == QColor(255, 0, 0)) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        int x, y, radius;
        bool crossShown;  // the centre (3 + x, 3 + y) is inside the picture
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    for (const Case& c :
         {Case{kMax, kMax, kMax, false}, Case{kMin, kMin, kMax, false}, Case{kMax, 100, 50, false},
          Case{100, 80, kMax, true}, Case{100, 80, kMin, true}, Case{150, 120, 2000000000, true}}) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                     std::to_string(c.radius));
        render->SetValidArea(1, c.x, c.y, c.radius);
        ASSERT_EQ(render->RenderFrame(luma.data(), chroma.data(), chroma.data(), w, h, w, w / 2),
                  0);
        Settle();
        const QImage shot = Grab(cell.GetSafeHwnd());
        ASSERT_GT(shot.width(), 20);
        ASSERT_GT(shot.height(), 20);
        // Inside the picture (inset 3, clear of the red border of window 0)
        // only the cross may be red.
        int stray = 0;
        for (int y = 6; y < shot.height() - 6; ++y) {
            for (int x = 6; x < shot.width() - 6; ++x) {
                const bool onCross =
                    c.crossShown &&
                    ((std::abs(y - (3 + c.y)) <= 2 && std::abs(x - (3 + c.x)) <= 31) ||
                     (std::abs(x - (3 + c.x)) <= 2 && std::abs(y - (3 + c.y)) <= 31));
                if (!onCross && QColor(shot.pixel(x, y)) == QColor(255, 0, 0)) {
                    ++stray;
                }
            }
        }
        EXPECT_EQ(stray, 0);
        if (c.crossShown) {
            EXPECT_TRUE(redNear(shot, 3 + c.x + 20, 3 + c.y)) << "the cross stays";
        }
    }
    render->SetValidArea(0, 0, 0, 0);
}

#ifdef QV_MEDIA_CLIPS
// Each stream connection of a window starts from its own camera's pictures:
// the pictures a new connection sends before its first key frame refer to
// pictures it never sent, so nothing is drawn from them (decoded over the
// last connection's pictures, the camera before would show through in the
// next camera's window). The picture comes at the new connection's key frame.
TEST_F(GridTest, ANewStreamConnectionDrawsNothingBeforeItsOwnKeyFrame) {
    CPreviewWnd& cell = Grid800().Cell(1);
    auto* render = dynamic_cast<CQtRender*>(cell.Player().Renderer());
    ASSERT_NE(render, nullptr);
    // Key frames (with their parameter sets) at 0 and 10.
    const std::vector<mediatest::Bytes> units = mediatest::Payloads("h264_640x480.h264");
    ASSERT_EQ(units.size(), 12u);
    int fds[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    qvstream::IStreamHost& host = cell.StreamHost();
    const auto feed = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            host.DispatchPayload(qvstream::kPayloadH264, units[i].data(), units[i].size());
        }
        Settle();
    };
    host.RegisterSocket(fds[0]);
    feed(0, 5);
    const int shown = render->Presented();
    EXPECT_GT(shown, 0);
    host.RegisterSocket(-1);

    host.RegisterSocket(fds[1]);  // the next connection
    feed(5, 10);
    EXPECT_EQ(render->Presented(), shown) << "a picture made from the last connection's pictures";
    feed(10, 12);
    EXPECT_GT(render->Presented(), shown) << "the new connection's key frame is shown";
    host.RegisterSocket(-1);
    ::close(fds[0]);
    ::close(fds[1]);
}
#endif

TEST_F(GridTest, ScreenshotOfTheMainWindow) {
    CQuorvexDlg& dlg = Open("[MultChannelSettings]\r\nShowUserCtrl=1\r\n");
    dlg.Grid().Cell(1).SetWindowText("等待设备连接...");
    Settle();
    SavePng(dlg.GetSafeHwnd(), "main_window.png");
    SavePng(dlg.Panel()->GetSafeHwnd(), "main_window_panel.png");
}

}  // namespace
