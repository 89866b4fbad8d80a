// The station's main window closed while its preview windows' threads are
// busy with the GUI thread or the device manager, and four connection
// threads meeting the settings signal. A simulated camera on loopback serves
// the live streams; the link checks are answered by a test echo sender, so
// the windows run on the test's manual clock.
//
// The close path under test: the grid's WM_DESTROY clears every window's
// loop flags and shuts the stream sockets down, then each window's
// OnDestroy waits for its threads while serving the messages sent to the GUI
// thread. A wait that did not serve them, or a thread left in a wait of its
// own, hangs the close; each case bounds it.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "camsim/camera.h"
#include "camsim/livestream.h"
#include "common/icmpping.h"
#include "common/windowmessages.h"
#include "pl/audio/waveout.h"
#include "pl/ui/msg.h"
#include "window/previewwnd.h"
#include "windowfixture.h"

namespace {

constexpr const char* kCameraIp = "127.0.0.2";
// A close ends within the longest step of a window's threads; this bound is
// real time and leaves room for the sanitizer builds.
constexpr long kCloseBoundMs = 10000;

long RealMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Every echo answered at once, from any address.
class AnsweringEcho : public IEchoSender {
  public:
    bool Ready() const override { return true; }
    int SendEcho(std::uint32_t, pl::DWORD, EchoReply& reply) override {
        reply = {kIpSuccess, 1};
        return 1;
    }
};

// The operator panel whose device text, called inside TakeDevice under the
// device manager's locks, waits until the GUI thread is inside a preview
// window's destruction and then queues a GUI update, as the real panel's
// text does.
class DestroyTimedPanel : public devtest::FakePanel {
  public:
    void SetDeviceText(int window, const SDevSearchInfo& record) override {
        FakePanel::SetDeviceText(window, record);
        entered.store(true);
        for (int i = 0; i < 10000 && !destroying.load(); ++i) {
            usleep(1000);
        }
        sawDestroy.store(destroying.load());
        if (update) {
            update();
        }
        left.store(true);
    }

    std::atomic<bool> destroying{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> sawDestroy{false};
    std::atomic<bool> left{false};
    std::function<void()> update;  // set before the window opens
};

class WindowStopTest : public wintest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        pl::audio::Configure("null");
        CPreviewWnd::SetTestEchoSender(std::make_shared<AnsweringEcho>());
        CPreviewWnd::SetStartTestHook([](int, const SDevSearchInfo*, int) { return 0; });
        chainedTrace_ = SetWindowTraceObserver([this](std::string_view line) {
            if (line == "cell 0 WM_DESTROY") {
                panel_.destroying.store(true);
            }
            if (chainedTrace_) {
                chainedTrace_(line);
            }
        });
        manager_.AttachUserCtrl(&panel_);
        ASSERT_EQ(camera_.Start(kCameraIp, 0), 0);
        // G.711 payloads every 20 ms: enough to keep a stream up.
        live_.SetScript({.packets = {{.payloadType = 8, .payload = std::string(160, '\xD5')}},
                         .loop = true,
                         .intervalMs = 20});
    }
    void TearDown() override {
        Close();
        manager_.AttachUserCtrl(nullptr);
        SetWindowTraceObserver(chainedTrace_);
        CPreviewWnd::SetStreamPayloadHook(nullptr);
        CPreviewWnd::SetStartTestHook(nullptr);
        CPreviewWnd::SetTestEchoSender(nullptr);
        camera_.Stop();
        MainWindowTest::TearDown();
    }

    std::string Ini(const std::string& extra = "") const {
        return "[IPCChecParam]\r\nDevPort=" + camera_.PortText() + "\r\n" + extra;
    }
    // A camera still in a window's slot is not offered again: each offer
    // names a new one.
    void OfferCamera(const std::string& cloudId) {
        manager_.AddDevice(
            std::make_unique<SDevSearchInfo>(devtest::Record(cloudId.c_str(), kCameraIp)));
    }
    // Serves the GUI and moves the manual clock on 10 ms at a time until
    // done() holds; false after realMs of real time.
    bool Drive(const std::function<bool()>& done, long realMs = 20000) {
        const long until = RealMs() + realMs;
        while (!done()) {
            if (RealMs() > until) {
                return false;
            }
            pl::ui::PumpWaitingMessages();
            if (Clock().SleeperCount() > 0) {
                Clock().Advance(10);
            }
            usleep(500);
        }
        return true;
    }
    // The window whose camera is under test with its stream up, or -1.
    int ServingWindow() {
        for (int i = 0; i < 4; ++i) {
            CPreviewWnd& cell = dlg_->Grid().Cell(i);
            if (cell.Connection().State() == 3 && cell.StreamState().request.load() != 0) {
                return i;
            }
        }
        return -1;
    }
    // Closes the main window as Escape does; the real time it took.
    long CloseTimed() {
        const long start = RealMs();
        Close();
        return RealMs() - start;
    }
    int CountLines(const std::string& line) {
        int n = 0;
        for (const std::string& l : LogLines()) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    DestroyTimedPanel panel_;
    camsim::Camera camera_;
    camsim::LiveStream live_{camera_};
    WindowTraceObserver chainedTrace_;
};

// Window 0's stream thread sends WM_RELAYOUT to the main window over and
// over (each send waits for the GUI) while the main window is closed: the
// destruction's waits serve the sends, the grid's stop ends the loop.
TEST_F(WindowStopTest, StreamThreadSendingRelayoutInALoopDoesNotHoldTheClose) {
    panel_.destroying.store(true);  // the panel plays no part here
    for (int i : {1, 2, 3}) {
        panel_.check[static_cast<size_t>(i)].store(0);
    }
    std::atomic<int> sent{0};
    std::atomic<pl::ui::Hwnd> mainWnd{pl::ui::Hwnd::Null};
    CPreviewWnd::SetStreamPayloadHook([&](CPreviewWnd& cell, int) {
        if (cell.GetChannel() != 0 || mainWnd.load() == pl::ui::Hwnd::Null) {
            return;
        }
        while (cell.StreamState().loop.load() != 0) {
            pl::ui::SendMessage(mainWnd.load(), WM_RELAYOUT, 0, 0);
            sent.fetch_add(1);
        }
    });
    OfferCamera("A1");
    CQuorvexDlg& dlg = Open(Ini());
    mainWnd.store(dlg.GetSafeHwnd());
    ASSERT_TRUE(Drive([&] { return sent.load() >= 50; }))
        << "state " << dlg.Grid().Cell(0).Connection().State();
    EXPECT_LT(CloseTimed(), kCloseBoundMs);
    EXPECT_EQ(CountLines("0 = 连接线程退出..."), 1);
    EXPECT_EQ(CountLines("0 = video player thread exit!!! 已结束 音视频流请求线程"), 1);
}

// The connection thread is inside TakeDevice, updating the attached panel
// under the device manager's locks, while the GUI thread waits in window
// 0's destruction: the panel only queues, the thread goes on and ends.
TEST_F(WindowStopTest, TakeDeviceUpdatingThePanelWhileTheWindowIsDestroyed) {
    for (int i : {1, 2, 3}) {
        panel_.check[static_cast<size_t>(i)].store(0);
    }
    std::atomic<pl::ui::Hwnd> mainWnd{pl::ui::Hwnd::Null};
    panel_.update = [&] { pl::ui::PostMessage(mainWnd.load(), pl::WM_NULL, 0, 0); };
    OfferCamera("A1");
    CQuorvexDlg& dlg = Open(Ini());
    mainWnd.store(dlg.GetSafeHwnd());
    ASSERT_TRUE(Drive([&] { return panel_.entered.load(); }));
    EXPECT_LT(CloseTimed(), kCloseBoundMs);
    EXPECT_TRUE(panel_.sawDestroy.load()) << "the panel was updated during the destruction";
    EXPECT_TRUE(panel_.left.load());
    EXPECT_EQ(CountLines("0 = 连接线程退出..."), 1);
}

// Connect and close, twenty times over: every close ends within its bound
// and leaves no thread of a window behind.
TEST_F(WindowStopTest, TwentyRoundsOfConnectAndEscape) {
    panel_.destroying.store(true);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        OfferCamera("A" + std::to_string(round));
        CQuorvexDlg& dlg = Open(Ini());
        ASSERT_TRUE(Drive([&] { return ServingWindow() >= 0; }));
        Key(dlg.GetSafeHwnd(), pl::VK_ESCAPE);
        EXPECT_LT(CloseTimed(), kCloseBoundMs);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(CountLines(std::to_string(i) + " = 连接线程退出..."), round + 1);
        }
    }
    EXPECT_EQ(live_.Connections(), 20);
}

// Four windows under test find the settings signal ("1") at once: exactly
// one of them takes it, writes "0" and starts over; being still marked as
// started, it comes back to wait in state 2 while the other three watch on.
TEST_F(WindowStopTest, FourConnectionThreadsTakeTheSettingsSignalOnce) {
    panel_.destroying.store(true);
    const std::string fixed = "DevIP=" + std::string(kCameraIp) + "\r\n";
    CQuorvexDlg& dlg = Open(Ini(fixed));
    CDisplayArea& grid = dlg.Grid();
    auto inState = [&](int state) {
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            n += grid.Cell(i).Connection().State() == state ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(Drive([&] { return inState(3) == 4; })) << inState(3);
    WriteIni(Ini(fixed + "nClickParam=1\r\n"));
    ASSERT_TRUE(Drive([&] { return inState(2) == 1; }));
    const pl::DWORD seen = pl::GetTickCount();
    Drive([&] { return pl::GetTickCount() - seen >= 5000; });
    EXPECT_EQ(inState(2), 1);
    EXPECT_EQ(inState(3), 3);
    EXPECT_NE(qvtest::ReadFile(IniPath())->find("nClickParam=0"), std::string::npos);
    EXPECT_EQ(live_.Connections(), 4) << "the streams stay up";
}

}  // namespace
