// The main window's older Bluetooth test and its note (see legacy/legacyflow.h).
#include "legacy/legacymodules.h"

#include <memory>
#include <mutex>
#include <string>

#include "common/logfile.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "legacy/legacyflow.h"
#include "pl/clock.h"
#include "pl/time.h"
#include "pl/ui/controls.h"
#include "pl/ui/msg.h"
#include "pl/ui/wnd.h"
#include "settings/stationini.h"

namespace {

// How often a pumping wait of the GUI thread runs the window's messages.
constexpr pl::DWORD kBluetoothPumpPollMs = 20;

std::mutex g_devicesLock;
std::function<CBluetoothDlg::Devices()> g_devices;  // g_devicesLock

// A wait that keeps the calling thread's windows answering.
void BluetoothPumpingSleep(pl::DWORD ms) {
    if (pl::ui::IsGuiThread()) {
        pl::ui::WaitPumping([] { return false; }, kBluetoothPumpPollMs, ms);
    } else {
        pl::Sleep(ms);
    }
}

}  // namespace

void LegacyFlow::TestBluetoothByDialog(CDevTestSession::Flag& verdict) {
    const int rc = TestBluetoothByDialog();
    if (rc == -1) {
        m_session->ShowStatus("网络断开，检测退出");
        verdict = 1;
        FinishFailed();
    } else if (rc == 1) {
        verdict = 1;
    }
}

int LegacyFlow::TestBluetoothByDialog() {
    if (cfg::ReadInt(cfg::Bluetooth::bTestBluetooth, cfg::kMainWnd) == 0) {
        return -2;
    }
    CDevTestSession& s = *m_session;
    s.ShowStatus("开始检测蓝牙模块");
    m_nBluetoothVerdict = -1;
    if (pl::ui::IsGuiThread()) {
        RunBluetoothTool();
    } else {
        pl::ui::SendMessage(MainWindow(), WM_LEGACY_BLUETOOTH_TOOL);
    }
    // The window has closed; its verdict comes as a posted message. A
    // window that closed without one must not hold the flow for ever.
    const pl::DWORD start = pl::GetTickCount();
    while (m_nBluetoothVerdict.load() == -1) {
        if (!Connected()) {
            return -1;
        }
        if (pl::GetTickCount() - start >= legacy::kBluetoothVerdictWaitMs) {
            break;
        }
        BluetoothPumpingSleep(legacy::kBluetoothPollMs);
    }
    if (m_nBluetoothVerdict.load() == 0) {
        s.ShowStatus("蓝牙模块检测合格");
        WriteLog("\r\n蓝牙模块检测合格");
        return 0;
    }
    s.ShowStatus("蓝牙模块检测失败");
    WriteLog("\r\n蓝牙模块检测失败");
    return 1;
}

void LegacyFlow::RunBluetoothTool() {
    std::function<CBluetoothDlg::Devices()> devices;
    {
        std::lock_guard<std::mutex> lock(g_devicesLock);
        devices = g_devices;
    }
    const std::unique_ptr<CBluetoothDlg> dlg =
        devices ? std::make_unique<CBluetoothDlg>(devices()) : std::make_unique<CBluetoothDlg>();
    dlg->SetTargetName("IPC" + m_session->m_sDevSerial);
    dlg->SetNotifyWindow(MainWindow());
    if (!dlg->Create(nullptr)) {
        return;
    }
    const pl::ui::Hwnd window = dlg->GetSafeHwnd();
    dlg->ShowWindow(pl::SW_SHOW);
    // Modal for the flow: closing only hides the tool window.
    pl::ui::WaitPumping(
        [window] { return !pl::ui::IsWindow(window) || !pl::ui::IsWindowVisible(window); },
        kBluetoothPumpPollMs);
    if (pl::ui::IsWindow(window)) {
        dlg->DestroyWindow();
    }
}

void LegacyFlow::OnShowNote(bool show, std::string_view text) {
    pl::ui::Control note(pl::ui::GetDlgItem(MainWindow(), legacy::IDC_STATIC_1178));
    if (!note) {
        return;
    }
    if (show) {
        note.SetWindowText(text);
    }
    note.ShowWindow(show ? pl::SW_SHOW : pl::SW_HIDE);
}

namespace legacy::test {

void SetBluetoothDevices(std::function<CBluetoothDlg::Devices()> devices) {
    std::lock_guard<std::mutex> lock(g_devicesLock);
    g_devices = std::move(devices);
}

}  // namespace legacy::test
