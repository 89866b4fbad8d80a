// The main window's battery-chip window (see legacy/legacyflow.h).
//
// The window is modeless: the flow's test thread goes on at once and the
// battery row waits for the verdict that the operator's answer writes into
// the flow's session. The window object lives on the GUI thread; the flow's
// threads reach it only through its shared state (CBatteryTest::Abort).
#include <string>

#include "common/windowmessages.h"
#include "legacy/legacyflow.h"
#include "pl/ui/msg.h"
#include "prompts/batterytest.h"

bool LegacyFlow::OpenBatteryWindow() {
    if (pl::ui::IsGuiThread()) {
        return ShowBatteryWindow();
    }
    return pl::ui::SendMessage(MainWindow(), WM_LEGACY_BATTERY_WINDOW) == 1;
}

void LegacyFlow::CloseBatteryWindow() {
    std::shared_ptr<BatteryShared> shared;
    {
        pl::Lock<pl::CriticalSection> lock(m_batteryLock);
        shared = m_batteryShared;
    }
    CBatteryTest::Abort(shared);
}

bool LegacyFlow::ShowBatteryWindow() {
    DestroyBatteryWindow();
    // Before the new window exists, so no answer of the old one outlives it.
    m_session->m_nBatteryChipResult = -1;
    auto window = std::make_unique<CBatteryTest>(MainWindow(), m_session.get(), -1);
    std::string ip, port;
    m_session->GetDeviceAddress(ip, port);
    window->SetTexts(ip, port);
    if (!window->Create(nullptr)) {
        return false;
    }
    window->ShowWindow(pl::SW_SHOW);
    {
        pl::Lock<pl::CriticalSection> lock(m_batteryLock);
        m_batteryShared = window->Shared();
    }
    m_batteryWindow = std::move(window);
    return true;
}

pl::ui::Hwnd LegacyFlow::BatteryWindow() const {
    std::shared_ptr<BatteryShared> shared;
    {
        pl::Lock<pl::CriticalSection> lock(m_batteryLock);
        shared = m_batteryShared;
    }
    if (!shared) {
        return pl::ui::Hwnd::Null;
    }
    const pl::ui::Hwnd window = shared->dialog.load();
    return pl::ui::IsWindow(window) ? window : pl::ui::Hwnd::Null;
}

void LegacyFlow::DestroyBatteryWindow() {
    std::shared_ptr<BatteryShared> shared;
    {
        pl::Lock<pl::CriticalSection> lock(m_batteryLock);
        shared.swap(m_batteryShared);
    }
    if (shared) {
        MarkDialogAborted(*shared);  // its worker stops waiting for the key
    }
    if (m_batteryWindow && pl::ui::IsWindow(m_batteryWindow->GetSafeHwnd())) {
        m_batteryWindow->DestroyWindow();
    }
    m_batteryWindow.reset();
}
