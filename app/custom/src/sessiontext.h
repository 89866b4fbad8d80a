// sessiontext.h: the status line and the session log of the module tests'
// texts (internal to the customisation library).
#pragma once

#include <string>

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

}  // namespace custom::text
