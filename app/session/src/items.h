// The installers of the item bodies, one per item file.
#pragma once

class CDevTestSession;

namespace qvsession::items {

void InstallIdentityItems(CDevTestSession& s);       // steps 1-9 and 26
void InstallCustomisationItems(CDevTestSession& s);  // steps 10-16
void InstallStorageItems(CDevTestSession& s);        // steps 41-43
void InstallPromptedItems(CDevTestSession& s);       // steps 17, 19, 31 and 40
void InstallPictureItems(CDevTestSession& s);        // steps 27 and 32-37

// The start of a checking step: the status text (with its line break and
// colon) and the same words in the channel log.
void StartItem(CDevTestSession& s, const char* status, const char* log);
// A status line and the channel log (the retest drops a closing "!").
void ShowAndChannelLog(CDevTestSession& s, const char* text);

}  // namespace qvsession::items
