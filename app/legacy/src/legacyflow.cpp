// The main window's single-camera flow: its session in main-window mode and
// the main window's handlers around it (see legacy/legacyflow.h).
#include "legacy/legacyflow.h"

#include <unistd.h>

#include "common/devsearchinfo.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "legacy/mainwindowoutput.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "pl/ui/controls.h"
#include "pl/ui/wnd.h"
#include "prompts/batterytest.h"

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
    m_session->SetMainWindowFlow(this);
}

LegacyFlow::~LegacyFlow() {
    // A running test or retest thread ends on its own once the camera is no
    // longer connected; wait for it, bounded. pl::Sleep moves a manual clock
    // when called from its driving thread, so a thread parked on it wakes too.
    SetConnected(false);
    for (int i = 0; i < 10000 && (m_nTestThreads.load() > 0 || m_nOwnThreads.load() > 0); ++i) {
        pl::Sleep(10);
        ::usleep(1000);
    }
    // The battery window answers to the session: it goes first.
    DestroyBatteryWindow();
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

void LegacyFlow::SetResult(std::string_view text, int state) {
    SetResultState(state);
    Item(MainWindow(), legacy::IDC_RESULT_BOX).SetWindowText(text);
}

void LegacyFlow::EnableValidAreaControls(bool on) {
    for (int id : {legacy::IDC_AREA_TEXT, legacy::IDC_VALID_AREA_LINE, legacy::IDC_DEFAULT_AREA,
                   legacy::IDC_APPLY_AREA}) {
        Item(MainWindow(), id).EnableWindow(on);
    }
}

void LegacyFlow::ShowCurrentAddress(std::string_view text) {
    Item(MainWindow(), legacy::IDC_CURRENT_IP).SetWindowText(text);
}

void LegacyFlow::ClearRunDisplay() {
    Item(MainWindow(), legacy::IDC_STATUS_BOX).SetWindowText("");
    Item(MainWindow(), legacy::IDC_PIR_COUNT).SetWindowText("PIR:");
}

void LegacyFlow::InitTestItemList() {
    m_session->LoadTestConfig();
}

void LegacyFlow::ReloadTestConfig() {
    InitTestItemList();
    const pl::ui::Hwnd window = MainWindow();
    if (window != pl::ui::Hwnd::Null) {
        pl::ui::SendMessage(window, WM_RELOAD_TEST_CONFIG, 1, 0);
    }
}

// The flow's test thread and what it owns: the flow and a copy of the
// camera's search record.
struct LegacyTestThread {
    LegacyFlow* flow = nullptr;
    SDevSearchInfo record{};

    static int DlgTestThreadProc(LegacyTestThread& start) {
        const int rc = start.flow->Session().RunDeviceTest(&start.record);
        start.flow->m_nLastRunResult.store(rc);
        return rc;
    }
    static bool Start(LegacyFlow& flow, const SDevSearchInfo& record) {
        auto start = std::make_unique<LegacyTestThread>();
        start->flow = &flow;
        start->record = record;
        LegacyTestThread* raw = start.release();
        flow.m_nTestThreads.fetch_add(1);
        const bool started = pl::StartWorker("DlgTestThreadProc", [raw] {
            std::unique_ptr<LegacyTestThread> own(raw);
            DlgTestThreadProc(*own);
            own->flow->m_nTestThreads.fetch_sub(1);
        });
        if (!started) {
            flow.m_nTestThreads.fetch_sub(1);
            delete raw;
        }
        return started;
    }
};

namespace legacy::test {

bool StartDeviceTest(LegacyFlow& flow, const SDevSearchInfo& record, std::string_view port) {
    flow.Session().SetDeviceAddress("", port);
    // The main window's settings-opened flag, as the session's device
    // information reads it.
    flow.Session().SetSettingOpen(LegacyFlow::SettingsOpened().load() != 0);
    return LegacyTestThread::Start(flow, record);
}

void ResetSettingsOpened() {
    g_settingsOpened.store(0);
}

}  // namespace legacy::test
