// Internal: pre-translation of key and mouse input (PreTranslateMessage).
//
// An application event filter turns key presses, mouse buttons, double
// clicks and the wheel into Msg (virtual keys; Alt as WM_SYSKEYDOWN with
// lParam bit 29; client coordinates; the wheel's delta in the high word of
// wParam and screen coordinates in lParam). The target window's
// PreTranslateMessage runs, then each parent's up to the top level, until
// one returns true, which swallows the input. As on Windows a disabled
// window gets none: a click or wheel over it is made for its nearest enabled
// parent, keys and a window whose top level is disabled (a modal dialog's
// owner) get nothing; a button release still goes to the window that took
// its press, as a held button keeps the mouse.
//
// For a GUI-owned window this runs at once. For a worker-owned top-level
// window the GUI queues its input in a FIFO and hands one event at a time to
// the owner thread, then drops or re-delivers it past the filter when the
// verdict comes back: scanner keystrokes keep their order relative to the
// closing Enter, and the GUI never blocks on a worker.
#pragma once

class QObject;

namespace pl::ui::detail {

// GUI thread, once (the App does it).
void InstallInputFilter();

}  // namespace pl::ui::detail
