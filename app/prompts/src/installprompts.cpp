// The prompt dialogs behind the session's seam (see prompts/installprompts.h).
#include "prompts/installprompts.h"

#include <array>
#include <mutex>

#include "prompts/batterytest.h"
#include "prompts/endprompts.h"
#include "prompts/qrcodedlg.h"
#include "prompts/scandialogs.h"
#include "prompts/tipsboxes.h"
#include "prompts/whitelightdlg.h"
#include "prompts/ytctrldlg.h"
#include "session/devtestsession.h"
#include "session/prompts.h"

using pl::ui::Hwnd;

namespace {

// Needed because an abort may come from another thread while a battery prompt is being registered.
std::mutex g_batteryMutex;
// One slot for each window. A slot keeps its state alive after the dialog has closed, until the
// next battery prompt in that window replaces it.
std::array<std::shared_ptr<BatteryShared>, 4> g_lastBattery;  // g_batteryMutex

// The limit of 4 must equal the size of g_lastBattery. Negative numbers are refused here, before
// the cast to size_t would turn them into huge indexes.
bool ValidWindow(int window) {
    return window >= 0 && window < 4;
}

// Fits dialogs whose constructor takes owner, session and window index first; extra arguments
// follow in order, such as the id and connected flag of the retest prompt. Dialogs with another
// parameter order are built by hand below. The call blocks until the dialog closes and returns its
// code.
template <class Dlg, class... Args>
int RunPrompt(CDevTestSession& session, Args&&... args) {
    Dlg dlg(Hwnd::Null, &session, session.m_nWndIndex, std::forward<Args>(args)...);
    return static_cast<int>(dlg.DoModal());
}

int RunBattery(CDevTestSession& session) {
    const int window = session.m_nWndIndex;
    CBatteryTest dlg(Hwnd::Null, &session, window);
    std::string ip, port;
    session.GetDeviceAddress(ip, port);
    // The address has to be in place before DoModal, which starts the worker that reads it.
    dlg.SetTexts(ip, port);
    // Registered before DoModal, because that call blocks and an abort must find the state while
    // the dialog is open. With an index outside 0 to 3 the prompt still runs, but cannot be
    // reached by abortBattery.
    if (ValidWindow(window)) {
        std::lock_guard<std::mutex> lock(g_batteryMutex);
        g_lastBattery[static_cast<std::size_t>(window)] = dlg.Shared();
    }
    return static_cast<int>(dlg.DoModal());
}

}  // namespace

// Hands out a copy of the pointer, so the lock is held only for the copy and the state survives
// even if the slot is replaced meanwhile. The result is null for an invalid index or a window that
// has had no battery prompt.
std::shared_ptr<BatteryShared> LastBatteryDialog(int window) {
    if (!ValidWindow(window)) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_batteryMutex);
    return g_lastBattery[static_cast<std::size_t>(window)];
}

// Connects the session's prompt hooks to the dialog classes, so the session code can ask for a
// prompt without knowing these classes. The table is filled locally and handed over in one call.
void InstallOperatorPrompts() {
    OperatorPrompts p;
    p.audio = [](CDevTestSession& s) { return RunPrompt<CAudioMessageBox>(s); };
    p.led = [](CDevTestSession& s) { return RunPrompt<CLEDMsg>(s); };
    p.irCut = [](CDevTestSession& s) { return RunPrompt<Circutmsg>(s); };
    p.ptzResult = [](CDevTestSession& s) { return RunPrompt<CYtResultTipsDlg>(s); };
    p.tipsBox = [](CDevTestSession& s, const TipsBoxArgs& a) {
        CMsgTipsBox dlg(a.message, a.caption, a.okText, a.cancelText, Hwnd::Null, &s,
                        s.m_nWndIndex);
        return static_cast<int>(dlg.DoModal());
    };
    p.retest = [](CDevTestSession& s, const std::string& id, bool connected) {
        return RunPrompt<CRetestTipsDlg>(s, id, connected);
    };
    p.label = [](CDevTestSession& s, const std::string& id) {
        return RunPrompt<CLabelTipsDialog>(s, id);
    };
    // Returns the dialog's result text instead of its closing code, as the serial entry and label
    // scan prompts also do. Result is read after DoModal but while the dialog object still exists.
    p.brandSerial = [] {
        CInputVornIPCSNDlg dlg;
        dlg.DoModal();
        return dlg.Result();
    };
    p.serialEntry = [](CDevTestSession& s) {
        CInputSNDlg dlg(Hwnd::Null, &s, s.m_nWndIndex);
        dlg.DoModal();
        return dlg.Result();
    };
    p.light = [](CDevTestSession& s, const LightPromptArgs& a) {
        std::string ip, port;
        s.GetDeviceAddress(ip, port);
        CWhiteLightDlg dlg(ip, port, a.lightKind, a.onOffMode, a.lightFirst, Hwnd::Null, &s,
                           s.m_nWndIndex);
        // Not a constructor argument, so it must be set between construction and DoModal.
        dlg.irCutSwitch = a.irCutSwitch;
        return static_cast<int>(dlg.DoModal());
    };
    p.battery = RunBattery;
    // A null pointer from LastBatteryDialog is fine here, since Abort checks for it.
    p.abortBattery = [](int window) { CBatteryTest::Abort(LastBatteryDialog(window)); };
    p.ptzDialog = [](CDevTestSession& s, int selfCheckMode, int autoStart) {
        std::string ip, port;
        s.GetDeviceAddress(ip, port);
        CYTCtrlDlg dlg(Hwnd::Null, &s, s.m_nWndIndex);
        dlg.SetDevice(ip, port, selfCheckMode, autoStart);
        return static_cast<int>(dlg.DoModal());
    };
    p.qrWindow = ShowQrCodeDialog;
    SetOperatorPrompts(std::move(p));
    // Registered apart from the table. It receives a window index and no session, so the dialog
    // gets a null session pointer.
    SetLabelIdScanPrompt([](int window, const std::string& deviceId) -> std::string {
        CCheckLabelID dlg(Hwnd::Null, nullptr, window, deviceId);
        dlg.DoModal();
        return dlg.Result();
    });
}
