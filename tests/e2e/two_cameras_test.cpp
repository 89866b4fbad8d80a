// Two simulated cameras in the station's main window: camera A (1280 x 720
// H.264, G.711 A-law 440 Hz) on 127.0.0.2 and camera B (1280 x 720 H.265,
// AAC 1000 Hz) on 127.0.0.3, both on one port, found by the device manager
// and served by windows 0 and 1 over the real link check, stream client,
// decoders, renderer and audio path. Windows 2 and 3 are unticked.
#include <QImage>
#include <QString>

#include "camsim/camera.h"
#include "camsim/livestream.h"
#include "clips.h"
#include "common/icmpping.h"
#include "main_dialog.h"
#include "pl/audio/waveout.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "window/previewwnd.h"
#include "window/userctrldlg.h"
#include "windowfixture.h"

namespace {

using mediatest::Bytes;
using pl::ui::Hwnd;

std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// One video access unit, then two audio payloads, over and over.
std::vector<camsim::LivePacket> Interleave(const std::vector<Bytes>& video, int videoType,
                                           const std::vector<Bytes>& audio, int audioType) {
    std::vector<camsim::LivePacket> packets;
    for (size_t i = 0; i < video.size(); ++i) {
        packets.push_back({.payloadType = videoType, .payload = Text(video[i])});
        for (size_t k = 0; k < 2 && !audio.empty(); ++k) {
            packets.push_back(
                {.payloadType = audioType, .payload = Text(audio[(2 * i + k) % audio.size()])});
        }
    }
    return packets;
}

std::vector<Bytes> AlawPayloads(const std::string& name) {
    const Bytes clip = mediatest::ReadClip(name);
    std::vector<Bytes> out;
    for (size_t at = 0; at + 160 <= clip.size(); at += 160) {
        out.emplace_back(clip.begin() + static_cast<long>(at),
                         clip.begin() + static_cast<long>(at + 160));
    }
    return out;
}

bool Near(QRgb px, int r, int g, int b) {
    constexpr int kTolerance = 64;
    return std::abs(qRed(px) - r) < kTolerance && std::abs(qGreen(px) - g) < kTolerance &&
           std::abs(qBlue(px) - b) < kTolerance;
}

class TwoCamerasTest : public wintest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        UseRealClock();
        pl::audio::Configure("record");
        pl::audio::ClearRecorded();
        // The manager was built before the station file: windows 2 and 3 are
        // unticked through a panel, as the operator would.
        panel_.check[2].store(0);
        panel_.check[3].store(0);
        manager_.AttachUserCtrl(&panel_);
        CPreviewWnd::SetStartTestHook([this](int index, const SDevSearchInfo* record, int) {
            pl::Lock<pl::CriticalSection> lock(startsLock_);
            starts_.push_back({index, record->szIpAddr});
            return 0;
        });
        CPreviewWnd::SetStreamPayloadHook([this](CPreviewWnd& window, int) {
            const int index = window.GetChannel();
            if (index >= 0 && index < 4) {
                payloads_[index].fetch_add(1);
            }
        });
    }
    void TearDown() override {
        Close();
        CPreviewWnd::SetStreamPayloadHook(nullptr);
        manager_.AttachUserCtrl(nullptr);
        CPreviewWnd::SetStartTestHook(nullptr);
        pl::audio::Configure("null");
        cameraA_.Stop();
        cameraB_.Stop();
        MainWindowTest::TearDown();
    }
    std::vector<std::pair<int, std::string>> Starts() {
        pl::Lock<pl::CriticalSection> lock(startsLock_);
        return starts_;
    }
    int WindowOf(const std::string& ip) {
        for (const auto& [index, address] : Starts()) {
            if (address == ip) {
                return index;
            }
        }
        return -1;
    }
    // Pumps the GUI until done holds. The cameras send in real time; a
    // loaded machine decodes slower, and then the window's socket holds
    // seconds of stream that its thread reads before it can see a drop, and
    // before audio sent after a click reaches the sink. So the wait goes on
    // while the window's stream thread takes payloads, and fails when done
    // does not hold and the thread took none for stallMs.
    bool WaitWhileStreaming(int window, const std::function<bool()>& done, pl::DWORD stallMs) {
        int taken = payloads_[window].load();
        pl::DWORD progressed = pl::GetTickCount();
        WaitFor(
            [&] {
                if (done()) {
                    return true;
                }
                if (payloads_[window].load() != taken) {
                    taken = payloads_[window].load();
                    progressed = pl::GetTickCount();
                }
                return pl::GetTickCount() - progressed >= stallMs;
            },
            kStreamingCapMs);
        if (done()) {
            return true;
        }
        ADD_FAILURE() << "window " << window << " took no payload for " << stallMs << " ms";
        return false;
    }
    // Pumps the GUI for ms of real time.
    void Pump(pl::DWORD ms) {
        const pl::DWORD start = pl::GetTickCount();
        WaitFor([&] { return pl::GetTickCount() - start >= ms; }, ms + 5000);
    }
    std::vector<int16_t> RecordedPcm() {
        std::vector<int16_t> pcm;
        for (const auto& buffer : pl::audio::Recorded()) {
            const size_t n = buffer.bytes.size() / 2;
            const size_t at = pcm.size();
            pcm.resize(at + n);
            std::memcpy(pcm.data() + at, buffer.bytes.data(), n * 2);
        }
        return pcm;
    }
    // The picture's two halves at mid-height.
    void ExpectHalves(CPreviewWnd& cell, int lr, int lg, int lb, int rr, int rg, int rb) {
        const QImage grab = Grab(cell.GetSafeHwnd());
        ASSERT_FALSE(grab.isNull());
        const QRgb left = grab.pixel(grab.width() / 4, grab.height() / 2);
        const QRgb right = grab.pixel(grab.width() * 3 / 4, grab.height() / 2);
        EXPECT_TRUE(Near(left, lr, lg, lb)) << std::hex << left;
        EXPECT_TRUE(Near(right, rr, rg, rb)) << std::hex << right;
    }

    devtest::FakePanel panel_;
    camsim::Camera cameraA_;
    camsim::Camera cameraB_;
    camsim::LiveStream liveA_{cameraA_};
    camsim::LiveStream liveB_{cameraB_};
    pl::CriticalSection startsLock_;
    std::vector<std::pair<int, std::string>> starts_;
    std::atomic<int> payloads_[4] = {};                   // per window, from its stream thread
    static constexpr pl::DWORD kStreamingCapMs = 120000;  // under the test's time-out
};

TEST_F(TwoCamerasTest, EachWindowShowsAndPlaysItsCamera) {
    if (!CIcmpPing().IsReady()) {
        GTEST_SKIP() << "this process may not send ICMP echoes (CAP_NET_RAW or "
                        "net.ipv4.ping_group_range): the link check cannot run";
    }
    ASSERT_EQ(cameraA_.Start("127.0.0.2", 0), 0);
    const uint16_t port = cameraA_.Port();
    ASSERT_EQ(cameraB_.Start("127.0.0.3", port), 0);
    liveA_.SetScript({.videoCodec = "H264",
                      .audioCodec = "PCMA",
                      .packets = Interleave(mediatest::Payloads("camera_a.h264"), 96,
                                            AlawPayloads("camera_a.alaw"), 8),
                      .loop = true,
                      .intervalMs = 20});
    liveB_.SetScript({.videoCodec = "H265",
                      .audioCodec = "MPEG4-GENERIC",
                      .packets = Interleave(mediatest::Payloads("camera_b.h265"), 97,
                                            mediatest::AdtsFrames("camera_b.aac"), 104),
                      .loop = true,
                      .intervalMs = 20});
    client_.AddBatch({devtest::Record("A1", "127.0.0.2"), devtest::Record("B2", "127.0.0.3")});

    CQuorvexDlg& dlg = Open("[IPCChecParam]\r\nDevPort=" + std::to_string(port) + "\r\n");
    CDisplayArea& grid = dlg.Grid();
    ASSERT_TRUE(WaitFor(
        [&] { return Starts().size() == 2 && grid.Cell(0).HasFrame() && grid.Cell(1).HasFrame(); },
        10000))
        << "sessions started " << Starts().size() << ", pictures " << grid.Cell(0).HasFrame()
        << grid.Cell(1).HasFrame() << ", connections " << liveA_.Connections() << " "
        << liveB_.Connections() << ", streams up " << grid.Cell(0).StreamState().up.load()
        << grid.Cell(1).StreamState().up.load() << ", requests "
        << grid.Cell(0).StreamState().request.load() << grid.Cell(1).StreamState().request.load()
        << ", key frames " << liveA_.KeyFrameRequests() << liveB_.KeyFrameRequests() << ", video "
        << grid.Cell(0).VideoWidth() << " " << grid.Cell(1).VideoWidth() << ", states "
        << grid.Cell(0).Connection().State() << grid.Cell(1).Connection().State() << ", ended "
        << grid.Cell(0).StreamState().ended.load() << grid.Cell(1).StreamState().ended.load()
        << ", text [" << grid.Cell(0).GetWindowText() << "]";
    const int wa = WindowOf("127.0.0.2");
    const int wb = WindowOf("127.0.0.3");
    ASSERT_TRUE((wa == 0 && wb == 1) || (wa == 1 && wb == 0)) << wa << " " << wb;
    Pump(300);
    ExpectHalves(grid.Cell(wa), 255, 0, 0, 0, 255, 0);
    ExpectHalves(grid.Cell(wb), 0, 0, 255, 255, 255, 0);
    for (int i : {2, 3}) {
        EXPECT_FALSE(grid.Cell(i).HasFrame());
        const QImage grab = Grab(grid.Cell(i).GetSafeHwnd());
        EXPECT_TRUE(Near(grab.pixel(grab.width() / 2, grab.height() / 3), 0, 0, 0));
        EXPECT_TRUE(Near(grab.pixel(0, grab.height() / 2), 220, 220, 220)) << "the border";
    }
    EXPECT_EQ(grid.Cell(wa).VideoWidth(), 1280);
    EXPECT_EQ(grid.Cell(wb).VideoHeight(), 720);
    EXPECT_EQ(liveA_.KeyFrameRequests(), liveA_.Connections()) << "one per stream connection";
    EXPECT_EQ(liveB_.KeyFrameRequests(), liveB_.Connections());
    Grab(dlg.GetSafeHwnd()).save(QString::fromUtf8(QV_MEDIA_CLIPS "/../e2e_two_cameras.png"));

    // The full grid for camera A's window gives it the audio: 440 Hz, none
    // of camera B's 1000 Hz.
    pl::audio::ClearRecorded();
    const pl::RECT cell = grid.Cell(wa).GetClientRect();
    DoubleClick(grid.Cell(wa).GetSafeHwnd(), {cell.Width() / 3, cell.Height() / 3});
    ASSERT_TRUE(grid.IsFullGrid());
    ASSERT_TRUE(WaitWhileStreaming(
        wa, [&] { return RecordedPcm().size() >= 8000; }, 10000));
    EXPECT_EQ(mediatest::DominantFrequency(RecordedPcm()), 440);
    DoubleClick(grid.GetSafeHwnd(), {10, 10});
    EXPECT_FALSE(grid.IsFullGrid());
    Pump(2500);  // what was queued plays out
    pl::audio::ClearRecorded();
    Pump(1000);
    EXPECT_LT(RecordedPcm().size(), 800u) << "restoring turns the audio off";

    // Camera A drops its stream: the window goes black, reconnects and shows
    // the picture again.
    cameraA_.Stop();
    ASSERT_TRUE(WaitWhileStreaming(
        wa, [&] { return !grid.Cell(wa).HasFrame(); }, 8000));
    ASSERT_EQ(cameraA_.Start("127.0.0.2", port), 0);
    ASSERT_TRUE(WaitFor([&] { return grid.Cell(wa).HasFrame(); }, 10000));
    EXPECT_GE(liveA_.Connections(), 2);
    EXPECT_EQ(Starts().size(), 2u) << "the session is not started again";

    const pl::DWORD start = pl::GetTickCount();
    Key(dlg.GetSafeHwnd(), pl::VK_ESCAPE);
    Close();
    EXPECT_LT(pl::GetTickCount() - start, 15000u);
}

// The operator panel, the overlay a session draws and the valid-area circle
// over the live pictures of the same two cameras, in quick-disconnect mode.
TEST_F(TwoCamerasTest, OverlayPanelAndCircleOverLivePictures) {
    if (!CIcmpPing().IsReady()) {
        GTEST_SKIP() << "this process may not send ICMP echoes: the link check cannot run";
    }
    ASSERT_EQ(cameraA_.Start("127.0.0.2", 0), 0);
    const uint16_t port = cameraA_.Port();
    ASSERT_EQ(cameraB_.Start("127.0.0.3", port), 0);
    liveA_.SetScript({.videoCodec = "H264",
                      .packets = Interleave(mediatest::Payloads("camera_a.h264"), 96, {}, 8),
                      .loop = true,
                      .intervalMs = 20});
    liveB_.SetScript({.videoCodec = "H265",
                      .packets = Interleave(mediatest::Payloads("camera_b.h265"), 97, {}, 104),
                      .loop = true,
                      .intervalMs = 20});
    client_.AddBatch({devtest::Record("A1", "127.0.0.2"), devtest::Record("B2", "127.0.0.3")});

    CQuorvexDlg& dlg = Open("[IPCChecParam]\r\nDevPort=" + std::to_string(port) +
                            "\r\niShowAreaIndex=0\r\niSearchInterval=1000\r\n"
                            "[MultChannelSettings]\r\nShowUserCtrl=1\r\nDev1_Check=1\r\n"
                            "Dev2_Check=1\r\nbFastDisconnectMode=1\r\nShowSucc=1\r\n");
    ASSERT_NE(dlg.Panel(), nullptr);
    const Hwnd panel = dlg.Panel()->GetSafeHwnd();
    CDisplayArea& grid = dlg.Grid();
    CPreviewWnd& cell0 = grid.Cell(0);
    ASSERT_TRUE(
        WaitFor([&] { return Starts().size() == 2 && cell0.HasFrame() && grid.Cell(1).HasFrame(); },
                10000));
    const int wa = WindowOf("127.0.0.2");
    const int wb = WindowOf("127.0.0.3");
    ASSERT_TRUE(WaitFor([&] {
        const auto rows = ListRows(panel, 1342);
        return rows.size() == 4 && rows[static_cast<size_t>(wa)][1] == "A1" &&
               rows[static_cast<size_t>(wb)][1] == "B2";
    })) << "the panel lists each window's camera";

    // A thread standing in for a session fills window 0's overlay.
    std::atomic<bool> filled{false};
    ASSERT_TRUE(pl::StartWorker("SessionStandIn", [&] {
        cell0.AddOverlayResult("测试失败", 4);
        cell0.AddOverlayText("网络测试", 1);
        cell0.AddOverlayText("音频测试", 1);
        cell0.Player().SetOverlayLine(1, "通道1");
        filled.store(true);
    }));
    ASSERT_TRUE(WaitFor([&] { return filled.load(); }));
    const pl::RECT client = cell0.GetClientRect();
    const pl::RECT r{3, 3, client.right - 3, client.bottom - 3};
    // The overlay comes with the window's next paint: on a loaded machine
    // that may be a while after the lines were added.
    QImage grab;
    WaitFor([&] {
        grab = Grab(cell0.GetSafeHwnd());
        return Near(grab.pixel(r.left + 6, r.bottom - 34), 255, 0, 0) &&
               Near(grab.pixel(r.left + 11, r.top + 63), 0, 255, 0) &&
               (grab.pixel(r.right - 119, r.top + 5) & 0xFFFFFF) == 0x010000u;
    });
    EXPECT_TRUE(Near(grab.pixel(r.left + 6, r.bottom - 34), 255, 0, 0)) << "the failed verdict";
    EXPECT_TRUE(Near(grab.pixel(r.left + 11, r.top + 63), 0, 255, 0)) << "the second passed item";
    EXPECT_EQ(grab.pixel(r.right - 119, r.top + 5) & 0xFFFFFF, 0x010000u) << "the caption";
    Grab(dlg.GetSafeHwnd()).save(QString::fromUtf8(QV_MEDIA_CLIPS "/../e2e_overlay_panel.png"));

    // The circle is still zero: its cross sits at the corner; a drag moves it
    // and the main window's status line asks for the new circle to be applied.
    Drag(cell0.GetSafeHwnd(), pl::POINT{4, 4}, pl::POINT{120, 90});
    EXPECT_EQ(cell0.PictureCircle().x, 120);
    EXPECT_EQ(cell0.PictureCircle().y, 90);
    Settle();
    EXPECT_EQ(dlg.ValidAreaState(), 1);
    EXPECT_EQ(dlg.GetDlgItemText(window::res::IDC_VALID_AREA_STATE),
              "有效区域参数已改变，请击点击“生效”按钮生效");

    // Camera A stops: in quick-disconnect mode its window lets it go at once
    // and the panel's cell empties; found again, the camera comes back.
    cameraA_.Stop();
    ASSERT_TRUE(WaitWhileStreaming(
        wa, [&] { return ListRows(panel, 1342)[static_cast<size_t>(wa)][1].empty(); }, 30000))
        << "stream up " << grid.Cell(wa).StreamState().up.load() << ", state "
        << grid.Cell(wa).Connection().State() << ", overlay cleared "
        << grid.Cell(wa).CountCalls("ClearOverlay") << ", text [" << grid.Cell(wa).GetWindowText()
        << "]";
    EXPECT_TRUE(WaitFor([&] { return grid.Cell(wa).CountCalls("ClearOverlay") >= 2; }))
        << "the overlay is cleared at the drop";
    ASSERT_EQ(cameraA_.Start("127.0.0.2", port), 0);
    client_.AddBatch({devtest::Record("A1", "127.0.0.2")});
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto& row : ListRows(panel, 1342)) {
                if (row.size() > 1 && row[1] == "A1") {
                    return true;
                }
            }
            return false;
        },
        15000));

    Key(dlg.GetSafeHwnd(), pl::VK_ESCAPE);
    Close();
}

}  // namespace
