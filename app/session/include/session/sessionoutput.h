// session/sessionoutput.h - where a test session's operations report: the
// status line, the window's lists and result lines, and the logs.
//
// Each session holds one sink. The default writes to the session's preview
// window (through its device manager) and to the log writers, so the four
// windows behave as they always have; code that runs for another owner (the
// main window's single-camera flow) installs its own, and tests install a
// recording one. Operations that must run for both owners report only
// through here, never through the window or an indexed log writer directly.
//
// Calls come from the session's test thread; a sink must bear calls from
// the thread of each session it serves.
#pragma once

#include <string>
#include <string_view>

#include "pl/win.h"

class CDevTestSession;

class SessionOutput {
  public:
    virtual ~SessionOutput() = default;
    // The status line (overlay result code 1) and the window's log line.
    virtual void Status(std::string_view text) = 0;
    // A line of the window's channel log.
    virtual void ChannelLog(std::string_view text) = 0;
    // A line of the session log.
    virtual void SessionLog(std::string_view text) = 0;
    // The passed (overlay kind 1) and failed (kind 0) lists.
    virtual void Passed(std::string_view text) = 0;
    virtual void Failed(std::string_view text) = 0;
    // The device information line (result code 5).
    virtual void DeviceInfo(std::string_view text) = 0;
    // A result line with its code.
    virtual void ResultLine(std::string_view text, int code) = 0;
    // The caption of the picture: on with a text shows it, off clears it.
    virtual void Caption(bool on, std::string_view text) = 0;
    // A message box with MB_* flags; the operator's answer (IDOK, IDYES,
    // ...). By default pl::ShowUserMessage; the main window's flow owns its
    // boxes by the main window.
    virtual int Box(std::string_view text, std::string_view caption, pl::UINT flags);
    // A step countdown's timer (ids 0-2) of an owner that is not a preview
    // window: on starts it, off kills it. Preview windows use their cell.
    virtual void CountdownTimer(int /*id*/, bool /*on*/) {}
    // The note of an owner that is not a preview window (the G-sensor's
    // stored angles): show with a text, or hide. Preview windows have none.
    virtual void Note(bool /*show*/, std::string_view /*text*/) {}

    // Controls of an owner with a dialog of its own (the main window's flow:
    // its device-ID and version boxes, its device-type and PIR texts and
    // three buttons). Preview windows have none: "" and nothing.
    enum class Control {
        DeviceIdBox,
        VersionBox,
        DeviceTypeText,
        PirText,
        SettingsButton,
        RetestButton,
        NextItemButton
    };
    virtual std::string ControlText(Control /*control*/) { return {}; }
    virtual void SetControlText(Control /*control*/, std::string_view /*text*/) {}
    virtual void EnableControl(Control /*control*/, bool /*on*/) {}
    // Whether the owner's settings window was opened (the main window's
    // process-wide flag). Preview windows answer through the session's own
    // flag instead.
    virtual bool OwnerSettingsOpened() { return false; }
};

// The default sink of `session`: its window's cell and the log writers with
// its window index. Lives as long as the session.
class WindowOutput final : public SessionOutput {
  public:
    explicit WindowOutput(const CDevTestSession& session) : session_(session) {}
    void Status(std::string_view text) override;
    void ChannelLog(std::string_view text) override;
    void SessionLog(std::string_view text) override;
    void Passed(std::string_view text) override;
    void Failed(std::string_view text) override;
    void DeviceInfo(std::string_view text) override;
    void ResultLine(std::string_view text, int code) override;
    void Caption(bool on, std::string_view text) override;

  private:
    const CDevTestSession& session_;
};
