// The default output of a session: its window and the log writers
// (session/sessionoutput.h).
#include "session/sessionoutput.h"

#include <string>

#include "common/logfile.h"
#include "common/previewcell.h"
#include "pl/usermessage.h"
#include "session/devtestsession.h"

// Puts the text on the preview cell and in the session log; the log line is written even when
// Cell() gives null.
void WindowOutput::Status(std::string_view text) {
    if (IPreviewCell* cell = session_.Cell()) {
        cell->AddOverlayResult(text, 1);
    }
    WriteSessionLog(session_.m_nWndIndex, text);
}

void WindowOutput::ChannelLog(std::string_view text) {
    // A string_view need not end in a NUL, so the text is copied to get a terminated string for
    // the call.
    WriteChannelLog(session_.m_nWndIndex, std::string(text).c_str());
}

void WindowOutput::SessionLog(std::string_view text) {
    WriteSessionLog(session_.m_nWndIndex, text);
}

// Differs from Failed only in the flag, 1 here and 0 there; without a cell the text is dropped,
// and neither method logs it.
void WindowOutput::Passed(std::string_view text) {
    if (IPreviewCell* cell = session_.Cell()) {
        cell->AddOverlayText(text, 1);
    }
}

void WindowOutput::Failed(std::string_view text) {
    if (IPreviewCell* cell = session_.Cell()) {
        cell->AddOverlayText(text, 0);
    }
}

void WindowOutput::DeviceInfo(std::string_view text) {
    // Takes the same cell call as Status, with code 5 instead of 1 and no log line.
    ResultLine(text, 5);
}

void WindowOutput::ResultLine(std::string_view text, int code) {
    if (IPreviewCell* cell = session_.Cell()) {
        cell->AddOverlayResult(text, code);
    }
}

void WindowOutput::Caption(bool on, std::string_view text) {
    if (IPreviewCell* cell = session_.Cell()) {
        cell->SetRenderText(on, text);
    }
}

// Defined on the base class and independent of session and cell; the caller gets ShowUserMessage's
// answer unchanged.
int SessionOutput::Box(std::string_view text, std::string_view caption, pl::UINT flags) {
    return pl::ShowUserMessage(text, caption, flags);
}
