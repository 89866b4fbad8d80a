// window/windowtrace.h - an observer of the window shells' calls.
//
// The preview windows, the render system and the operator panel are shells
// until their own modules fill them: they keep what they were asked to do
// and report each call here as one short line ("cell 2 StopRefresh",
// "InitRenderSystem"). The program installs no observer; tests and the
// end-to-end drivers install one to see the order of calls across objects.
// Any thread; the observer must not call back into the windows.
#pragma once

#include <functional>
#include <string_view>

using WindowTraceObserver = std::function<void(std::string_view line)>;

// Installs `observer` (an empty function removes it) and returns the
// previous one; before other threads run.
WindowTraceObserver SetWindowTraceObserver(WindowTraceObserver observer);
void TraceWindowCall(std::string_view line);
