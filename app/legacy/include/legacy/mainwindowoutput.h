// legacy/mainwindowoutput.h - MainWindowOutput, the sink of the flow's
// session (session/sessionoutput.h): where a main-window session reports.
//
//   Status          box 1014 with "\r\n"; on the GUI thread at once, from
//                   other threads posted to the main window as one owned
//                   text (WM_APPEND_STATUS); never logged.
//   ChannelLog,
//   SessionLog      the main log without a window index.
//   Passed, Failed,
//   DeviceInfo      dropped: the main window has no lists.
//   ResultLine      box 1041.
//   Caption         the grid's picture text and control 1227.
//   Box             a message box owned by the main window.
//   CountdownTimer  the main window's timers 0-2 (posted from other threads).
//   ControlText,
//   SetControlText,
//   EnableControl   the flow's boxes, texts and buttons (any thread).
// Calls come from the flow's test and step threads and the GUI thread.
#pragma once

#include "session/sessionoutput.h"

class LegacyFlow;

class MainWindowOutput final : public SessionOutput {
  public:
    explicit MainWindowOutput(LegacyFlow& flow) : flow_(flow) {}
    void Status(std::string_view text) override;
    void ChannelLog(std::string_view text) override;
    void SessionLog(std::string_view text) override;
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view text, int code) override;
    void Caption(bool on, std::string_view text) override;
    int Box(std::string_view text, std::string_view caption, pl::UINT flags) override;
    void CountdownTimer(int id, bool on) override;
    // WM_SHOW_NOTE to the main window: wParam 1 with the owned text, or 0.
    void Note(bool show, std::string_view text) override;
    // Boxes 1029 and 1035, texts 1203 and 1227, buttons 1060, 1081 and 1050.
    std::string ControlText(Control control) override;
    void SetControlText(Control control, std::string_view text) override;
    void EnableControl(Control control, bool on) override;
    // The flow's process-wide settings-opened flag.
    bool OwnerSettingsOpened() override;

  private:
    LegacyFlow& flow_;
};
