// The installers of the item bodies, one per item file.
#pragma once

#include <atomic>

#include "pl/win.h"
#include "session/sessionrun.h"

class CDevTestSession;

namespace qvsession::items {

void InstallIdentityItems(CDevTestSession& s);       // steps 1-9 and 26
void InstallCustomisationItems(CDevTestSession& s);  // steps 10-16
void InstallStorageItems(CDevTestSession& s);        // steps 41-43
void InstallPromptedItems(CDevTestSession& s);       // steps 17, 19, 31 and 40
void InstallPictureItems(CDevTestSession& s);        // steps 27 and 32-37
void InstallWirelessItems(CDevTestSession& s);       // steps 23, 24 and 28-30
void InstallKeyItems(CDevTestSession& s);            // steps 18, 20-22, 25, 38 and 39

// The start of a checking step: the status text (with its line break and
// colon) and the same words in the channel log.
void StartItem(CDevTestSession& s, const char* status, const char* log);
// A status line and the channel log (the retest drops a closing "!").
void ShowAndChannelLog(CDevTestSession& s, const char* text);
// Whether the session runs the retest (not the run).
bool Retesting(const CDevTestSession& s);
// Waits until `done` is set while the camera stays connected, looking every
// `intervalMs`; false when the camera went away (also when `done` was set
// by then).
bool WaitDone(CDevTestSession& s, const std::atomic<int>& done, pl::DWORD intervalMs);
// A lost camera during an item: the overlay exit's list line in the run
// (the retest leaves silently); the run's framework shows the status and
// runs the failed finish.
StepEnd LinkLost(CDevTestSession& s);

}  // namespace qvsession::items
