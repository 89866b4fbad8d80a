// The main window's sink of the flow's session (see legacy/mainwindowoutput.h).
#include "legacy/mainwindowoutput.h"

#include <string>

#include "common/logfile.h"
#include "common/windowmessages.h"
#include "legacy/legacycontrols.h"
#include "legacy/legacyflow.h"
#include "pl/ui/controls.h"
#include "pl/ui/services.h"
#include "pl/ui/wnd.h"

// Turns the session's reports into changes on the main window: text lines, control states, message
// boxes and log entries. Status and countdown calls act at once on the GUI thread and are posted
// as window messages from other threads, while notes are posted from either. The remaining control
// calls go straight to the window on the caller's thread. Window and host are fetched through
// flow_ at each call, so a later Attach takes effect on the next report.
void MainWindowOutput::Status(std::string_view text) {
    if (pl::ui::IsGuiThread()) {
        flow_.AppendStatus(text);
        return;
    }
    // One line, one message: the GUI thread appends it whole.
    pl::ui::PostMessage(flow_.MainWindow(), WM_APPEND_STATUS, pl::ui::OwnText(text));
}

void MainWindowOutput::ChannelLog(std::string_view text) {
    WriteLog(text);
}

void MainWindowOutput::SessionLog(std::string_view text) {
    WriteLog(text);
}

// The number is ignored, so only the text changes here; LegacyFlow::SetResult is the path that
// also sets the result state.
void MainWindowOutput::ResultLine(std::string_view text, int) {
    pl::ui::SetWindowText(pl::ui::GetDlgItem(flow_.MainWindow(), legacy::IDC_RESULT_BOX), text);
}

void MainWindowOutput::Caption(bool on, std::string_view text) {
    // The host can still be null; the control below is updated either way. The host gets the text
    // even when the caption goes off, the control an empty one.
    if (ILegacyHost* host = flow_.Host()) {
        host->SetRenderText(on, text);
    }
    // Control 1227 carries the caption while it is on and is hidden and
    // emptied when it goes off.
    const pl::ui::Control pirCount(pl::ui::GetDlgItem(flow_.MainWindow(), legacy::IDC_PIR_COUNT));
    pirCount.SetWindowText(on ? text : std::string_view());
    pirCount.ShowWindow(on ? pl::SW_SHOW : pl::SW_HIDE);
}

int MainWindowOutput::Box(std::string_view text, std::string_view caption, pl::UINT flags) {
    return pl::ui::MessageBox(flow_.MainWindow(), text, caption, flags);
}

void MainWindowOutput::CountdownTimer(int id, bool on) {
    if (pl::ui::IsGuiThread()) {
        if (ILegacyHost* host = flow_.Host()) {
            host->SetCountdownTimer(id, on);
        }
        return;
    }
    // The id travels in wParam and the switch in lParam: turning timer 1 on posts (1, 1), turning
    // it off (1, 0).
    pl::ui::PostMessage(flow_.MainWindow(), WM_LEGACY_COUNTDOWN, static_cast<pl::WPARAM>(id),
                        on ? 1 : 0);
}

void MainWindowOutput::Note(bool show, std::string_view text) {
    if (show) {
        // Posting returns before the note is shown, and text is only a view of the caller's
        // characters, so the message carries OwnText's result instead.
        pl::ui::PostMessage(flow_.MainWindow(), WM_SHOW_NOTE, 1, pl::ui::OwnText(text));
    } else {
        pl::ui::PostMessage(flow_.MainWindow(), WM_SHOW_NOTE, 0, 0);
    }
}

namespace {

int ControlId(SessionOutput::Control control) {
    switch (control) {
        case SessionOutput::Control::DeviceIdBox:
            return legacy::IDC_DEVICE_ID_BOX;
        case SessionOutput::Control::VersionBox:
            return legacy::IDC_VERSION_BOX;
        case SessionOutput::Control::DeviceTypeText:
            return legacy::IDC_STATIC_1203;
        // Caption writes this same control, so whichever of the two wrote last is what ControlText
        // reads back.
        case SessionOutput::Control::PirText:
            return legacy::IDC_PIR_COUNT;
        case SessionOutput::Control::SettingsButton:
            return legacy::IDC_TEST_CONFIG;
        case SessionOutput::Control::RetestButton:
            return legacy::IDC_RETEST_FAILED;
        case SessionOutput::Control::NextItemButton:
            return legacy::IDC_NEXT_ITEM;
    }
    // Reached only by a value without a case above; a new Control needs its own case, or its calls
    // look up id 0.
    return 0;
}

}  // namespace

std::string MainWindowOutput::ControlText(Control control) {
    return pl::ui::GetWindowText(pl::ui::GetDlgItem(flow_.MainWindow(), ControlId(control)));
}

void MainWindowOutput::SetControlText(Control control, std::string_view text) {
    pl::ui::SetWindowText(pl::ui::GetDlgItem(flow_.MainWindow(), ControlId(control)), text);
}

void MainWindowOutput::EnableControl(Control control, bool on) {
    pl::ui::EnableWindow(pl::ui::GetDlgItem(flow_.MainWindow(), ControlId(control)), on);
}

bool MainWindowOutput::OwnerSettingsOpened() {
    return LegacyFlow::SettingsOpened().load() != 0;
}
