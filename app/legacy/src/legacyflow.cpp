// The main window's single-camera flow: its session in main-window mode and
// the main window's handlers around it (see legacy/legacyflow.h).
#include "legacy/legacyflow.h"

#include "legacy/legacycontrols.h"
#include "legacy/mainwindowoutput.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/ui/controls.h"
#include "pl/ui/wnd.h"

namespace {

std::atomic<int> g_settingsOpened{0};

pl::ui::Control Item(pl::ui::Hwnd window, int id) {
    return pl::ui::Control(pl::ui::GetDlgItem(window, id));
}

}  // namespace

LegacyFlow::LegacyFlow()
    : m_session(std::make_unique<CDevTestSession>(SessionMode::MainWindow)),
      m_output(std::make_unique<MainWindowOutput>(*this)) {
    m_session->SetOutput(m_output.get());
}

LegacyFlow::~LegacyFlow() {
    // A retest still running ends with the camera gone before its session goes.
    SetConnected(false);
    while (m_nOwnThreads.load() != 0) {
        pl::Sleep(10);
    }
    // The session's own threads end before the sink they report to goes.
    m_session.reset();
}

void LegacyFlow::Attach(pl::ui::Hwnd mainWindow, ILegacyHost* host) {
    m_hMainWnd.store(mainWindow);
    m_pHost.store(host);
}

std::atomic<int>& LegacyFlow::SettingsOpened() {
    return g_settingsOpened;
}

int LegacyFlow::OnStartDeviceTest() const {
    // The flow is never started from here: the message only answers.
    return SettingsOpened().load() != 0 ? -1 : 0;
}

void LegacyFlow::AppendStatus(std::string_view text) {
    const pl::ui::Edit box(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_STATUS_BOX));
    if (!box) {
        return;
    }
    // At the end, as one edit and without undo. The box is hidden: it does
    // not take the keyboard focus from the window's visible controls.
    box.AppendText(std::string(text) + "\r\n");
}

void LegacyFlow::OnCountdownTimer(int id) {
    if (id < 0 || id >= legacy::kCountdownTimers) {
        return;
    }
    const int left = m_session->m_nCountdown.load();
    if (left < 0 || !Connected()) {
        if (ILegacyHost* host = Host()) {
            host->SetCountdownTimer(id, false);
        }
        return;
    }
    const pl::ui::Edit box(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_STATUS_BOX));
    box.ReplaceLastLine(pl::str::Format("剩余 %2d 秒", left));
    m_session->m_nCountdown.fetch_sub(1);
}

int LegacyFlow::ApplyValidArea() {
    return m_session->SetValidAreaParams();
}

int LegacyFlow::CenterValidArea() {
    if (ILegacyHost* host = Host()) {
        host->CenterValidArea();
    }
    return 0;
}

void LegacyFlow::RelayoutIfConnected() {
    if (!Connected()) {
        return;
    }
    if (ILegacyHost* host = Host()) {
        host->RelayoutAll();
    }
}

void LegacyFlow::LoadIdBelongSettings() {
    m_session->LoadIdBelongSettings();
    ShowMakerDealer();
}

void LegacyFlow::RecordMakerDealerChange() {
    m_session->RecordMakerDealerChange();
    ShowMakerDealer();  // the session reloaded its settings
}

void LegacyFlow::ShowMakerDealer() {
    const CDevTestSession& s = *m_session;
    const bool on = s.bRecordIDBelong != 0;
    Item(MainWindow(), legacy::IDC_MAKER_TEXT)
        .SetWindowText(on ? s.m_sMakerName + " ( " + s.m_sMakerCode + " )" : std::string());
    Item(MainWindow(), legacy::IDC_DEALER_TEXT)
        .SetWindowText(on ? s.m_sDealerName + " ( " + s.m_sDealerCode + " )" : std::string());
}

namespace legacy::test {

void ResetSettingsOpened() {
    g_settingsOpened.store(0);
}

}  // namespace legacy::test
