// prompts/installprompts.h - puts the operator prompt dialogs behind the
// session's prompt seam (session/prompts.h). Quorvex's start-up calls it
// once; the prompt tests call it in their set-up.
//
// Every installed prompt builds its dialog on the calling session thread,
// with the tips parent (g_pTipsParentDlg) as owner, runs it with DoModal
// and destroys it on return. The battery prompt keeps each window's last
// dialog state until that window's next battery step, as the session did;
// the abort operation reaches it from any thread.
#pragma once

#include <memory>

struct BatteryShared;

void InstallOperatorPrompts();

// The state of the window's last battery dialog (tests), or nullptr.
std::shared_ptr<BatteryShared> LastBatteryDialog(int window);
