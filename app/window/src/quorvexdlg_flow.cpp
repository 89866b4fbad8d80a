// The main window's side of its single-camera flow: the start message, the
// status and countdown messages of the flow's threads, the hidden buttons,
// the settings button and the grid forwards (see window/quorvexdlg.h).
#include <string>

#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "pl/ui/msg.h"
#include "window/quorvexdlg.h"

namespace {

// Ties the main window to its flow object in both directions. Messages and button commands are
// registered as handlers that call Flow(), while the small methods at the end pass requests on to
// the display area. Countdown timers make a round trip: a message starts or stops one, and its
// ticks come back through OnTimer to the flow. The settings step is a replaceable function shared
// by all main windows.
CQuorvexDlg::SettingsStep& SettingsStepHook() {
    static CQuorvexDlg::SettingsStep step;  // GUI thread only
    return step;
}

}  // namespace

// Hands back the step that was set before, so that a caller can restore it; an empty step makes
// OnTestConfig skip the call.
CQuorvexDlg::SettingsStep CQuorvexDlg::SetSettingsStep(SettingsStep step) {
    SettingsStep previous = std::move(SettingsStepHook());
    SettingsStepHook() = std::move(step);
    return previous;
}

// Runs from the constructor through RegisterHandlers, before OnInitDialog attaches the flow to the
// window, so nothing here can count on a window handle.
void CQuorvexDlg::RegisterFlowHandlers() {
    OnMessage(WM_START_DEVICE_TEST,
              [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT { return Flow().OnStartDeviceTest(); });
    OnMessage(WM_APPEND_STATUS, [this](pl::WPARAM wParam, pl::LPARAM) -> pl::LRESULT {
        Flow().AppendStatus(pl::ui::TakeText(wParam));
        return 0;
    });
    // wParam is the timer's number, and a non-zero lParam starts it while 0 stops it.
    OnMessage(WM_LEGACY_COUNTDOWN, [this](pl::WPARAM wParam, pl::LPARAM lParam) -> pl::LRESULT {
        SetCountdownTimer(static_cast<int>(wParam), lParam != 0);
        return 0;
    });
    OnCommand(legacy::IDC_APPLY_AREA, [this] { Flow().ApplyValidArea(); });
    OnCommand(legacy::IDC_DEFAULT_AREA, [this] { Flow().CenterValidArea(); });
    OnCommand(legacy::IDC_TEST_CONFIG, [this] { OnTestConfig(); });
    OnCommand(legacy::IDC_NEXT_ITEM, [this] { Flow().Session().m_bKeepTesting = 0; });
    OnCommand(legacy::IDC_BUTTON_1157, [this] { Flow().RunImageStitching(); });
    OnCommand(legacy::IDC_BUTTON_1163, [this] { Flow().RunFactoryReset(); });
    OnCommand(legacy::IDC_PICTURE_TEST, [this] { Flow().OnPictureTestButton(); });
    OnCommand(legacy::IDC_RETEST_FAILED, [this] { Flow().StartRetestThread(); });
    OnMessage(WM_SHOW_NOTE, [this](pl::WPARAM wParam, pl::LPARAM lParam) -> pl::LRESULT {
        Flow().OnShowNote(wParam != 0, pl::ui::TakeText(static_cast<std::uintptr_t>(lParam)));
        return 0;
    });
    OnMessage(WM_BLUETOOTH_RESULT, [this](pl::WPARAM wParam, pl::LPARAM) -> pl::LRESULT {
        Flow().OnBluetoothVerdict(static_cast<int>(wParam));
        return 0;
    });
    OnMessage(WM_LEGACY_BLUETOOTH_TOOL, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        Flow().RunBluetoothTool();
        return 0;
    });
    OnMessage(WM_LEGACY_BATTERY_WINDOW, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        return Flow().ShowBatteryWindow() ? 1 : 0;
    });
    Flow().LoadDeviceSonType();
}

void CQuorvexDlg::OnTestConfig() {
    LegacyFlow::SettingsOpened().store(1);
    if (const SettingsStep& step = SettingsStepHook()) {
        step();
    }
    // Comes after the step, so that a change of maker or dealer made during it is seen.
    Flow().RecordMakerDealerChange();
}

void CQuorvexDlg::OnTimer(pl::UINT_PTR id) {
    // Numbers from 0 up to kCountdownTimers - 1 belong to the flow; any other timer goes to the
    // base dialog.
    if (id < static_cast<pl::UINT_PTR>(legacy::kCountdownTimers)) {
        Flow().OnCountdownTimer(static_cast<int>(id));
        return;
    }
    Dialog::OnTimer(id);
}

void CQuorvexDlg::SetCountdownTimer(int id, bool on) {
    // The number comes straight from a message. A negative one would turn into a huge value in the
    // unsigned cast, and one past the range would start a timer that OnTimer does not pass to the
    // flow.
    if (id < 0 || id >= legacy::kCountdownTimers) {
        return;
    }
    if (on) {
        SetTimer(static_cast<pl::UINT_PTR>(id), legacy::kCountdownMs);
    } else {
        KillTimer(static_cast<pl::UINT_PTR>(id));
    }
}

void CQuorvexDlg::SetValidArea(int x, int y, int radius) {
    m_displayArea.SetValidArea(x, y, radius);
}

void CQuorvexDlg::CenterValidArea() {
    m_displayArea.CenterValidArea();
}

void CQuorvexDlg::RelayoutAll() {
    // The grid gets its new rectangle first, so that the display area's own layout follows from
    // it.
    LayoutChildren();
    m_displayArea.Relayout();
}

void CQuorvexDlg::SetRenderText(bool on, std::string_view text) {
    m_displayArea.SetRenderText(on, text);
}

void CQuorvexDlg::SetPreviewMode(int mode) {
    m_displayArea.SetPreviewMode(mode);
}

void CQuorvexDlg::StopAllPlayers() {
    m_displayArea.StopAllPlayers();
}

void CQuorvexDlg::StartTypeCheck() {
    m_displayArea.StartTypeCheck();
}
