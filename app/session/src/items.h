// The installers of the item bodies, one per item file.
#pragma once

#include "session/devtestsession.h"

namespace qvsession::items {

void InstallIdentityItems(CDevTestSession& s);       // steps 1-9 and 26
void InstallCustomisationItems(CDevTestSession& s);  // steps 10-16
void InstallStorageItems(CDevTestSession& s);        // steps 41-43
void InstallPromptedItems(CDevTestSession& s);       // steps 17, 19, 31 and 40
void InstallKeyItems(CDevTestSession& s);            // steps 18, 20-22, 25, 38 and 39

// The start of a checking step: the status text (with its line break and
// colon) and the same words in the channel log.
void StartItem(CDevTestSession& s, const char* status, const char* log);
// A status line and the channel log (the retest drops a closing "!").
void ShowAndChannelLog(CDevTestSession& s, const char* text);
// Waits until `done` is set while the camera stays connected, looking
// every `intervalMs`; false when the camera went away (also when `done`
// was set by then).
bool WaitDone(CDevTestSession& s, const CDevTestSession::Flag& done, pl::DWORD intervalMs);

}  // namespace qvsession::items
