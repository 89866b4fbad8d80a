// The main window as the operator meets it: its title and start banner, the
// grid, panel column and tips strip for each ShowUserCtrl value (the first
// layout runs before the grid exists), the valid-area status line fed from a
// worker, the reload handler that never reaches a camera, Enter and Escape,
// the system commands it filters, minimising, and the close sequence.
#include <gtest/gtest.h>

#include <atomic>

#include "camsim/camera.h"
#include "common/orbetaipcamex.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "main_dialog.h"
#include "pl/sync.h"
#include "pl/ui/dialog.h"
#include "qvtest/gbk.h"
#include "userctrl_dialog.h"
#include "window/userctrldlg.h"
#include "windowfixture.h"

namespace {

using pl::ui::Hwnd;
using wintest::IndexOf;
using wintest::MainWindowTest;

// The trailing blank belongs to the title, and the start banner repeats the title with it.
const char* const kTitle = "Quorvex-Mult 外发 Version 0.0.0.0 ";

TEST_F(MainWindowTest, TitleStartBannerAndHiddenPirLabel) {
    CQuorvexDlg& dlg = Open();
    // The test program has no version resource: 0.0.0.0.
    EXPECT_THAT(dlg.GetWindowText(), qvtest::GbkEq(kTitle));
    EXPECT_FALSE(Visible(dlg.GetSafeHwnd(), window::res::IDC_PIR_TEXT));
    const std::string plus32(32, '+');
    const std::vector<std::string> banner = {
        std::string(78, '+'),          plus32 + " 启动测试程序 " + plus32,
        std::string(78, '+'),          "# = " + std::string(53, '#'),
        "#  = " + std::string(kTitle), "# = " + std::string(53, '#'),
    };
    // The four windows' sessions, built with the window, log before it opens.
    const std::vector<std::string> lines = LogLines();
    // The banner is found by its first row of 78 plus signs. IndexOf gives -1 when a line is
    // missing, so first is checked before it enters the unsigned sum and the iterator arithmetic
    // below.
    const int first = IndexOf(lines, banner[0]);
    ASSERT_GE(first, 0);
    ASSERT_GE(lines.size(), first + banner.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 6), banner);
    EXPECT_FALSE(dlg.Icon().isNull()) << "the program icon comes from the resource file";
    EXPECT_EQ(dlg.GetWindowRect(), (pl::RECT{0, 0, 1920, 1080})) << "maximised";
}

// Without an ownership server the upload thread would fail a row every 3 s
// for ever: it is not started, and the log says why once.
TEST_F(MainWindowTest, OwnershipUploadNeedsItsServer) {
    // The whole line must match, so a changed wording or setting name in the log fails the test.
    const std::string notice =
        "ID归属服务器域名未配置 ([IPCChecParam] IDBelongSever)，不启动ID归属实时上传线程";
    Open();
    EXPECT_GE(IndexOf(LogLines(), notice), 0);
    Close();
    Open("[IPCChecParam]\r\nIDBelongSever=127.0.0.1:1\r\n");
    // The log still holds the first start's lines. One notice in total therefore means that the
    // second start, which names a server, added none.
    int count = 0;
    for (const std::string& line : LogLines()) {
        count += line == notice ? 1 : 0;
    }
    EXPECT_EQ(count, 1) << "the second start has a server";
}

// Each value gets a window of its own. "01" and " 1" count as 1 like a plain "1", while 2, 0 and a
// missing key give no panel.
TEST_F(MainWindowTest, PanelColumnOnlyForShowUserCtrlOne) {
    struct Case {
        const char* name;
        const char* ini;
        bool panel;
    };
    const Case cases[] = {
        {"1", "[MultChannelSettings]\r\nShowUserCtrl=1\r\n", true},
        {"01", "[MultChannelSettings]\r\nShowUserCtrl=01\r\n", true},
        {"blank 1", "[MultChannelSettings]\r\nShowUserCtrl= 1\r\n", true},
        {"2", "[MultChannelSettings]\r\nShowUserCtrl=2\r\n", false},
        {"0", "[MultChannelSettings]\r\nShowUserCtrl=0\r\n", false},
        {"missing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorvexDlg& dlg = Open(c.ini);
        const pl::RECT w = dlg.GetWindowRect();
        const pl::RECT g = dlg.Grid().GetWindowRect();
        // The frame and the grid are compared in client coordinates; the panel and the tips strip
        // below are compared in screen coordinates, as GetWindowRect returns them.
        const pl::RECT frame =
            dlg.ScreenToClient(dlg.GetDlgItem(window::res::IDC_PREVIEW_GROUP).GetWindowRect());
        const pl::RECT gridClient = dlg.ScreenToClient(g);
        // With the panel the grid starts at 200, the right edge of the panel column; without it
        // the grid fills the group frame from its left edge. The other three edges are the same in
        // both cases.
        EXPECT_EQ(gridClient.left, c.panel ? 200 : frame.left);
        EXPECT_EQ(gridClient.top, frame.top);
        EXPECT_EQ(gridClient.right, frame.right);
        EXPECT_EQ(gridClient.bottom, frame.bottom);
        EXPECT_EQ(dlg.Grid().GetVideoRect(), g);

        // An ASSERT, because the block below dereferences the panel.
        ASSERT_EQ(dlg.Panel() != nullptr, c.panel);
        if (c.panel) {
            // The panel starts level with the grid but is as tall as the whole window, so its
            // lower end lies g.top pixels below the window's bottom edge.
            EXPECT_EQ(dlg.Panel()->GetWindowRect(), (pl::RECT{0, g.top, 200, g.top + w.Height()}));
            EXPECT_TRUE(dlg.Panel()->IsWindowVisible());
        }
        const Hwnd tips = static_cast<Hwnd>(g_pTipsParentDlg.load());
        ASSERT_TRUE(pl::ui::IsWindow(tips));
        pl::ui::Control tipsWnd(tips);
        // The strip is as tall as the space under the grid but is moved up 3 pixels over it. With
        // a window bottom of 1080 and a grid bottom of 1000 it runs from 997 to 1077.
        EXPECT_EQ(tipsWnd.GetWindowRect(),
                  (pl::RECT{g.left, g.bottom - 3, g.right, g.bottom - 3 + (w.bottom - g.bottom)}));
        EXPECT_TRUE(tipsWnd.IsWindowVisible());
        Close();
        EXPECT_FALSE(pl::ui::IsWindow(tips)) << "the tips parent goes with its owner";
    }
}

// WM_SIZE is sent by hand with 960 x 540, half of the maximised 1920 x 1080, so the children scale
// by 0.5 although the window itself is not resized.
TEST_F(MainWindowTest, ResizingScalesTheGridButNotTheTipsStrip) {
    CQuorvexDlg& dlg = Open();
    const pl::RECT tipsBefore =
        pl::ui::Control(static_cast<Hwnd>(g_pTipsParentDlg.load())).GetWindowRect();
    const pl::RECT gridBefore = dlg.ScreenToClient(dlg.Grid().GetWindowRect());
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_RESTORED, pl::MAKELPARAM(960, 540));
    Settle();
    const pl::RECT gridAfter = dlg.ScreenToClient(dlg.Grid().GetWindowRect());
    // The cast cuts the fraction off as the expected rounding: a right edge of 1915 becomes 957,
    // not 958.
    EXPECT_EQ(gridAfter.right, static_cast<int>(gridBefore.right * 0.5f));
    EXPECT_EQ(pl::ui::Control(static_cast<Hwnd>(g_pTipsParentDlg.load())).GetWindowRect(),
              tipsBefore);
}

TEST_F(MainWindowTest, MinimisingScalesNothing) {
    CQuorvexDlg& dlg = Open();
    const pl::RECT client = dlg.GetClientRect();
    // Positions relative to the client area of three controls and the grid, taken in a fixed order
    // so that two snapshots compare element by element.
    auto rects = [&] {
        std::vector<pl::RECT> all;
        for (int id : {window::res::IDC_PREVIEW_GROUP, window::res::IDC_VALID_AREA_STATE,
                       window::res::IDC_PIR_TEXT, CDisplayArea::kGridId}) {
            all.push_back(dlg.ScreenToClient(dlg.GetDlgItem(id).GetWindowRect()));
        }
        return all;
    };
    const auto before = rects();
    // Minimising reports a size of 0 x 0. Were that kept as the size to scale from, the following
    // restore would have no usable ratio; the restore reports the old client size, so the children
    // must not move.
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_MINIMIZED, 0);
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_RESTORED,
                    pl::MAKELPARAM(static_cast<pl::WORD>(client.Width()),
                                   static_cast<pl::WORD>(client.Height())));
    Settle();
    EXPECT_EQ(rects(), before);

    // A client area sized down to nothing (caption only) is no scale to
    // keep: back at the old size every child is where it was.
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_RESTORED,
                    pl::MAKELPARAM(static_cast<pl::WORD>(client.Width()), 0));
    dlg.SendMessage(pl::WM_SIZE, pl::SIZE_RESTORED,
                    pl::MAKELPARAM(static_cast<pl::WORD>(client.Width()),
                                   static_cast<pl::WORD>(client.Height())));
    Settle();
    EXPECT_EQ(rects(), before);
}

// A missing key means on, and so does a value other than 1 such as 7; 0 turns the search off.
TEST_F(MainWindowTest, BroadcastSearchFollowsTheSetting) {
    struct Case {
        const char* ini;
        bool on;
    };
    for (const Case& c : {Case{"[IPCChecParam]\r\nbBroadcastSearch=0\r\n", false}, Case{"", true},
                          Case{"[IPCChecParam]\r\nbBroadcastSearch=7\r\n", true}}) {
        SCOPED_TRACE(c.ini);
        // The flag starts as the opposite of the expected value, so a start that leaves it alone
        // fails in each case.
        g_bBroadcastSearch.store(!c.on);
        Open(c.ini);
        EXPECT_EQ(g_bBroadcastSearch.load(), c.on);
        Close();
    }
}

// The grid starts the search thread, whose first search goes out at once:
// it must already follow the station's broadcast setting.
TEST_F(MainWindowTest, FirstSearchAlreadyFollowsTheBroadcastSetting) {
    UseRealClock();
    class NotingClient : public devtest::FakeClient {
      public:
        // Called for each search, but only the first call is noted. The flag's value is stored
        // before the event is set, so whoever sees the event set also sees the noted value.
        int SendSearchV11() override {
            if (!first.IsSet()) {
                broadcast.store(g_bBroadcastSearch.load());
                first.Set();
            }
            return FakeClient::SendSearchV11();
        }
        // The event has to stay set after the observer's wait, because IsSet is asked again once
        // the window is open.
        pl::Event first{true, false};
        std::atomic<bool> broadcast{false};
    } client;
    // Declared after client, so the manager that uses the client is destroyed before it. The
    // scoped instance puts this manager in place for the window opened below.
    CDevMnger manager{DevMngerDeps{&client}};
    CDevMnger::ScopedTestInstance installed{manager};
    // The window goes on past the grid only once the first search went out.
    const WindowTraceObserver previous = SetWindowTraceObserver([&client](std::string_view line) {
        // The observer blocks inside this trace call for up to 10 s, which holds the window's
        // creation at cell 0. A timeout is not reported here; the IsSet check after Open catches
        // it.
        if (line.starts_with("cell 0 SetNotifyWindow")) {
            client.first.Wait(10000);
        }
    });
    // The flag starts true against a setting of 0: a search sent before the setting is applied
    // would note true.
    g_bBroadcastSearch.store(true);
    Open("[IPCChecParam]\r\nbBroadcastSearch=0\r\n");
    // Checked along with the noted value because broadcast starts false, and without any search
    // the next check would pass by itself.
    EXPECT_TRUE(client.first.IsSet());
    EXPECT_FALSE(client.broadcast.load());
    Close();
    // No window thread traces any more: the observer can change.
    SetWindowTraceObserver(previous);
    // The search thread calls into client, so it is ended while both the manager and the client
    // still exist.
    manager.StopThreads();
}

TEST_F(MainWindowTest, ValidAreaStatusLineFollowsTheFirstWindowsCircle) {
    UseRealClock();
    CQuorvexDlg& dlg = Open();
    const Hwnd main = dlg.GetSafeHwnd();
    const int status = window::res::IDC_VALID_AREA_STATE;
    // Sends one circle from a worker thread while this thread pumps messages; waiting without
    // pumping would block both, since SendMessage returns only after the window's thread has
    // handled it. That also keeps the pointers to circle and to the worker's local size valid
    // throughout the handler.
    auto send = [&](ValidAreaCircle circle) {
        std::atomic<bool> done{false};
        auto worker = RunModalOnThread([&]() -> pl::INT_PTR {
            VideoSizeInfo size;
            size.SetSize(2304, 1296);
            const pl::LRESULT r = pl::ui::SendMessage(main, WM_VALID_AREA_CIRCLE,
                                                      reinterpret_cast<pl::WPARAM>(&circle),
                                                      reinterpret_cast<pl::LPARAM>(&size));
            done = true;
            return r;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        EXPECT_EQ(worker.get(), 1);
        Settle();
    };
    // A circle with positive values reads as applied, which is what the opened window already
    // shows, so nothing is repainted.
    send({9, 9, 9, 0.5});
    EXPECT_THAT(Text(main, status), qvtest::GbkEq("当前有效区域参数已生效"));
    EXPECT_EQ(dlg.ValidAreaRepaints(), 0);
    // A centre of 0,0 reads as changed even with a positive radius: the state goes from 0 to 1 and
    // the first repaint follows.
    send({0, 0, 10, 0.5});
    EXPECT_THAT(Text(main, status), qvtest::GbkEq("有效区域参数已改变，请击点击“生效”按钮生效"));
    EXPECT_EQ(dlg.ValidAreaState(), 1);
    // Another changed circle, this time with a negative x: the state stays 1 and the count stays
    // at one repaint.
    send({-10, 0, 0, 0.5});
    EXPECT_EQ(dlg.ValidAreaRepaints(), 1) << "the same state is not shown again";
    // Back to applied is the second change of state. The text differs from the opening one, which
    // stood until the first repaint.
    send({1, 1, 1, 0.5});
    EXPECT_THAT(Text(main, status), qvtest::GbkEq("有效区域参数已生效"));
    EXPECT_EQ(dlg.ValidAreaState(), 0);
    EXPECT_EQ(dlg.ValidAreaRepaints(), 2);
}

TEST_F(MainWindowTest, ReloadNeverReachesACamera) {
    UseRealClock();
    camsim::Camera camera;
    ASSERT_EQ(camera.Start("127.0.0.1"), 0);
    // A complete answer is ready, so a handler that did ask would succeed and leave a request in
    // the camera's log.
    camera.AddJsonResource(
        "/netsdk/image/videomode",
        R"({"FixParam":[{"CenterCoordinateX":1,"CenterCoordinateY":2,"Radius":3}]})");
    struct Case {
        const char* name;
        const char* ini;
        bool enabled;
        int validAreaCalls;
        bool logged;
    };
    // iDeviceTypeIndex=2 outweighs iShowAreaIndex=1: the status line stays enabled and window 0
    // gets no call. With iShowAreaIndex=1 alone the line is disabled and window 0 gets one zero
    // circle. With 0 the line stays enabled and the missing parameters are logged.
    const Case cases[] = {
        {"device type 2", "[IPCChecParam]\r\niDeviceTypeIndex=2\r\niShowAreaIndex=1\r\n", true, 0,
         false},
        {"show area 1", "[IPCChecParam]\r\niShowAreaIndex=1\r\n", false, 1, false},
        {"show area 0", "[IPCChecParam]\r\niShowAreaIndex=0\r\n", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorvexDlg& dlg = Open(c.ini);
        // Drops the calls made while the window opened, so that just those of the reload are
        // counted.
        dlg.Grid().Cell(0).ClearCalls();
        // The log grows across the windows of this test, so only lines after this count belong to
        // the current reload.
        const std::size_t linesBefore = LogLines().size();
        EXPECT_EQ(dlg.SendMessage(WM_RELOAD_TEST_CONFIG), 1);
        Settle();
        EXPECT_EQ(Enabled(dlg.GetSafeHwnd(), window::res::IDC_VALID_AREA_STATE), c.enabled);
        EXPECT_EQ(dlg.Grid().Cell(0).CountCalls("SetValidArea 1 0 0 0"), c.validAreaCalls);
        const std::vector<std::string> lines = LogLines();
        const std::vector<std::string> added(lines.begin() + static_cast<long>(linesBefore),
                                             lines.end());
        EXPECT_EQ(IndexOf(added, "未能获得有效区域参数") >= 0, c.logged);
        Close();
    }
    // Counted after all three cases, so it covers opening and closing the windows as well as the
    // reloads.
    EXPECT_EQ(camera.Log().Count(), 0u);
}

// The panel with a command handler, to see whether Enter reaches a button.
class RecordingPanel : public CUserCtrlDlg {
  public:
    explicit RecordingPanel(pl::ui::Wnd* owner) : CUserCtrlDlg(owner) {
        OnCommand(window::res::IDC_PTZ_SELFCHECK, [this] { ++clicks; });
    }
    int clicks = 0;
};

TEST_F(MainWindowTest, EnterDoesNothingEscapeEndsWithoutTheCloseSteps) {
    // The manual pan/tilt mode enables the panel's pan/tilt buttons.
    CQuorvexDlg& dlg =
        Open("[NewParam]\r\ndeviceSonType=5\r\n[MultChannelSettings]\r\nMtltPTZMode=2\r\n");
    const Hwnd main = dlg.GetSafeHwnd();
    Key(main, pl::VK_RETURN);
    // An empty modal result means that the dialog is still running.
    EXPECT_FALSE(ModalResult(dlg).has_value());

    // The ini has no ShowUserCtrl, so the window made no panel itself; this one is created by hand
    // with the window as its owner.
    RecordingPanel panel(&dlg);
    ASSERT_TRUE(panel.Create(&dlg));
    panel.ShowWindow(pl::SW_SHOW);
    // The button gets the focus first, since a focused button is what Enter would normally press.
    panel.GotoDlgCtrl(window::res::IDC_PTZ_SELFCHECK);
    Settle();
    Key(panel.GetSafeHwnd(), pl::VK_RETURN);
    EXPECT_EQ(panel.clicks, 0) << "Enter pressed the focused panel button";
    // The click proves that the button is enabled and its handler connected; without it the zero
    // count after Enter would show nothing.
    MouseClick(panel.GetSafeHwnd(), window::res::IDC_PTZ_SELFCHECK);
    EXPECT_EQ(panel.clicks, 1) << "a click still does";
    panel.DestroyWindow();

    Key(main, pl::VK_ESCAPE);
    EXPECT_EQ(ModalResult(dlg), pl::IDCANCEL);
    // Escape ends the dialog without the close banner, without an exit call and without resetting
    // deviceSonType, which stays at 5; the close box writes 0 there.
    EXPECT_EQ(IndexOf(LogLines(), "&& Quorvex-Mult Close"), -1);
    EXPECT_TRUE(exits_.empty());
    // The cached profile is dropped so that the value comes from the file. The default of -1 tells
    // a missing key from a stored number.
    pl::test::ClearProfileCache();
    EXPECT_EQ(static_cast<int>(
                  pl::GetPrivateProfileInt("NewParam", "deviceSonType", -1, IniPath().c_str())),
              5);
}

TEST_F(MainWindowTest, SystemMenuMoveAndMouseRestoreAreRefused) {
    struct Case {
        pl::UINT command;
        pl::LPARAM position;
        bool restored;
    };
    // Commands are matched with their low four bits: 0xF120 from the mouse is refused while 0xF122
    // at the same position passes. The position 0x00640064 is x 100, y 100, and 0 stands for the
    // keyboard.
    const Case cases[] = {
        {0xF010, 0, false},           // Move
        {0xF012, 0x00640064, false},  // the caption drag: default (nothing to do here)
        {0xF120, 0x00640064, false},  // restore from the mouse
        {0xF120, 0, true},            // restore from the keyboard
        {0xF122, 0x00640064, true},   // other low bits: default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " " << c.position);
        CQuorvexDlg& dlg = Open();
        dlg.SendMessage(pl::WM_SYSCOMMAND, c.command, c.position);
        Settle();
        // A maximised window is 1920 wide, so any other width means that the restore went through.
        // Each case opens a new window because a restore changes its size.
        EXPECT_EQ(dlg.GetWindowRect().Width() != 1920, c.restored);
        Close();
    }
}

TEST_F(MainWindowTest, CloseRunsTheExitOrderAndEndsWithCodeZero) {
    UseRealClock();
    CQuorvexDlg& dlg =
        Open("[MultChannelSettings]\r\nShowUserCtrl=1\r\n[NewParam]\r\ndeviceSonType=3\r\n");
    ASSERT_NE(dlg.Panel(), nullptr);
    // A window titled "提示" of this process: the close asks it to close.
    class Tip : public pl::ui::Wnd {
      public:
        // Overriding the handler without destroying the window lets the test count the close
        // requests, and the window lives on until the end of the test.
        void OnClose() override { ++closes; }
        int closes = 0;
    } tip;
    ASSERT_TRUE(tip.Create("提示", pl::WS_POPUP | pl::WS_VISIBLE, pl::RECT{0, 0, 50, 50}, nullptr));
    // Both flags are cleared first, so finding them set afterwards shows that the close sequence
    // set them.
    g_bH264StitchDone.store(false);
    g_bH265StitchDone.store(false);
    // Drops the lines traced while opening, because the trace is later compared as a whole and not
    // filtered.
    ClearTrace();

    CloseBox(dlg.GetSafeHwnd());
    Settle();
    // The fixture records the exit code instead of ending the test process. Exactly one entry is
    // expected, so a second exit call would fail too.
    EXPECT_EQ(exits_, std::vector<int>{0});
    EXPECT_EQ(tip.closes, 1);
    EXPECT_TRUE(g_bH264StitchDone.load());
    EXPECT_TRUE(g_bH265StitchDone.load());
    pl::test::ClearProfileCache();
    EXPECT_EQ(static_cast<int>(
                  pl::GetPrivateProfileInt("NewParam", "deviceSonType", -1, IniPath().c_str())),
              0);

    // The panel's device threads stop first, then the refresh of all four windows, and only then
    // the players, each group from window 0 to 3.
    std::vector<std::string> want = {"panel StopDeviceThreads"};
    for (int i = 0; i < 4; ++i) {
        want.push_back("cell " + std::to_string(i) + " StopRefresh");
    }
    for (int i = 0; i < 4; ++i) {
        want.push_back("cell " + std::to_string(i) + " StopPlayer");
    }
    EXPECT_EQ(Trace(), want);

    const std::vector<std::string> lines = LogLines();
    // The first row of 51 ampersands starts the close banner; the closing row is identical, and
    // IndexOf finds the earlier one.
    const int first = IndexOf(lines, std::string(51, '&'));
    ASSERT_GE(first, 0);
    const std::vector<std::string> banner = {std::string(51, '&'), "&& Quorvex-Mult Close",
                                             std::string(51, '&'), "退出工具 = 开始开闭工具"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + 4), banner);
    // The windows' stopped threads may still write their exit lines after it.
    EXPECT_GT(IndexOf(lines, "强制退出工具..."), first + 3);
    tip.DestroyWindow();
}

}  // namespace
