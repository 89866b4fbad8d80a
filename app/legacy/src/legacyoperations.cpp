// The main window's lens, stitching, picture-test, factory-reset and retest
// operations: the session's, run for the main window (see legacy/legacyflow.h).
#include <string>

#include "common/logfile.h"
#include "common/videostate.h"
#include "legacy/legacycontrols.h"
#include "legacy/legacyflow.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/ui/msg.h"
#include "pl/ui/wnd.h"
#include "session/sessionoutput.h"
#include "settings/stationini.h"

namespace {

// How often a pumping wait of the GUI thread runs the window's messages.
constexpr pl::DWORD kStitchPumpPollMs = 20;

constexpr char kStitchWindowTitle[] = "Two Fisheye panorama Stitch";

// A wait of the GUI thread that keeps the main window answering.
void StitchPumpingSleep(pl::DWORD ms) {
    pl::ui::WaitPumping([] { return false; }, kStitchPumpPollMs, ms);
}

}  // namespace

void LegacyFlow::LoadDeviceSonType() {
    m_session->deviceSonType =
        pl::str::AtoI(cfg::ReadText(cfg::NewParam::deviceSonType, cfg::kMainWnd));
}

void LegacyFlow::DeriveValidArea() {
    if (!m_session->RefreshValidArea()) {
        return;
    }
    if (ILegacyHost* host = Host()) {
        const ValidAreaCircle& c = m_session->m_ValidAreaApplied;
        host->SetValidArea(c.x, c.y, c.radius);
    }
}

bool LegacyFlow::IsStitchWindowOpen() {
    return pl::ui::FindWindow(kStitchWindowTitle) != pl::ui::Hwnd::Null;
}

void LegacyFlow::SetGridPreviewMode(int mode) {
    if (ILegacyHost* host = Host()) {
        host->SetPreviewMode(mode);
    }
}

void LegacyFlow::StopGridPlayers() {
    if (ILegacyHost* host = Host()) {
        host->StopAllPlayers();
    }
}

void LegacyFlow::RunImageStitching() {
    CDevTestSession& s = *m_session;
    if (!Connected()) {
        s.m_nStitchingResult = 1;
        s.m_nLastResult = 1;
        s.m_bRetestFailed = 1;
        FinishFailed();
        return;
    }
    s.ShowStatus("\r\n开始打开图像拼接:");
    WriteLog("开始打开图像拼接");
    ILegacyHost* host = Host();
    if (host != nullptr) {
        host->SetPreviewMode(1);
    }
    StitchPumpingSleep(2000);

    m_bStitchRunning = 1;
    g_bH264StitchDone = false;
    g_bH265StitchDone = false;
    pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_NEXT_ITEM), true);
    pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_BUTTON_1157), true);

    // The stitch library sets the done flag of the codec it stitched; a
    // stitch window that went away without it ends the wait as a failure.
    const int codec = g_nLastVideoCodec.load();
    const std::atomic<bool>* done = codec == 1   ? &g_bH264StitchDone
                                    : codec == 2 ? &g_bH265StitchDone
                                                 : nullptr;
    while (done != nullptr && !done->load()) {
        StitchPumpingSleep(1000);
        if (m_bStitchRunning.load() == 0) {
            break;
        }
        if (!IsStitchWindowOpen() && !done->load()) {
            m_bStitchRunning = 0;
            break;
        }
    }

    const auto verdict = [this, &s](const char* text, bool passed) {
        s.ShowStatus(text);
        WriteLog(text);
        s.m_nStitchingResult = passed ? 0 : 1;
        SetResult(passed ? "检测成功" : "检测失败", passed ? 2 : 1);
    };
    if (m_bStitchRunning.load() == 0) {
        verdict("图像拼接失败", false);
    } else if (s.ApplyLensParams(s.m_LensParam) == 0) {
        verdict("图像拼接完成,参数已设置成功!", true);
    } else {
        verdict("图像拼接失败，参数设置失败!", false);
    }
    m_bStitchRunning = 0;
    if (host != nullptr) {
        host->StopAllPlayers();
    }
    pl::ui::EnableWindow(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_BUTTON_1157), true);
}

void LegacyFlow::OnPictureTestButton() {
    m_session->StartDovPictureTest();  // a thread that cannot start: nothing happens
}

int LegacyFlow::RunFactoryReset() {
    return m_session->ResetDoorbell();
}

int LegacyFlow::StartRetestThread() {
    // One retest at a time: a retest disables button 1081 only after it has
    // read the valid area, and a second one meanwhile would run the same
    // rows over the same session and finish the camera twice.
    int idle = 0;
    if (!m_nOwnThreads.compare_exchange_strong(idle, 1)) {
        return 0;
    }
    const bool started = pl::StartWorker("DlgRetestThreadProc", [this] {
        m_session->RetestFailedItems();
        m_nOwnThreads.fetch_sub(1);
    });
    if (!started) {
        m_nOwnThreads.fetch_sub(1);
        return 0;
    }
    return 1;
}
