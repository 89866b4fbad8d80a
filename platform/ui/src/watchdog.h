// Internal: the GUI-call watchdog.
//
// A worker's widget getter waits for the GUI thread. When the GUI thread
// sits in a wait that serves nothing (a pl wait on that very worker, say),
// both threads wait for ever. Debug builds watch for this: a getter that has
// waited longer than the threshold (5 s) while the GUI thread ran nothing
// for as long is logged once, with the worker's stack (taken when it began
// to wait) and the GUI thread's (taken through a signal).
#pragma once

#include <cstdint>

#include "pl/win.h"

namespace pl::ui::detail {

// 0 switches the watchdog off. Debug builds start with 5000 ms.
void SetGuiWatchdog(DWORD thresholdMs);
// GUI thread, once: the thread whose stack is shown.
void WatchdogSetGuiThread();
// A worker begins and ends waiting for a GUI call; returns a ticket.
std::uint64_t WatchdogBegin();
void WatchdogEnd(std::uint64_t ticket);
// The GUI thread ran an item.
void WatchdogGuiServed();

}  // namespace pl::ui::detail
