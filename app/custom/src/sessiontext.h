// sessiontext.h: the status line and the session log of the module tests'
// texts (internal to the customisation library).
#pragma once

#include <string>
#include <utility>

#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace custom::text {

inline void Show(CDevTestSession& s, const std::string& text) {
    s.ShowStatus(text);
}
inline void Log(CDevTestSession& s, const std::string& text) {
    s.Output().SessionLog(text);
}
inline void ShowAndLog(CDevTestSession& s, const std::string& text) {
    Show(s, text);
    Log(s, text);
}

// The status line and the window's channel log: one text, or a status and
// its log line.
inline void ShowAndChannelLog(CDevTestSession& s, const std::string& text) {
    s.ShowStatus(text);
    s.Output().ChannelLog(text);
}
inline void ShowAndChannelLog(CDevTestSession& s, const char* status, const char* log) {
    s.ShowStatus(status);
    s.Output().ChannelLog(log);
}

// A failed step: `message` takes the text, which goes to the session log;
// false.
inline bool Fail(CDevTestSession& s, std::string& message, std::string text) {
    message = std::move(text);
    s.Output().SessionLog(message);
    return false;
}

}  // namespace custom::text
