// session/prompts.h - the prompts a test session opens, as replaceable
// operations, so the session stays free of windows.
//
// The dialogs are installed once at start-up by the modules that build
// them (the check-code window with the settings periphery, the scan box
// with the operator prompts); tests install scripted answers. A prompt
// runs modally on the calling session thread and returns its answer.
//
// Until a prompt is installed its default answers at once (IDCANCEL, or an
// empty text) and writes one line to the day's log, once per program run,
// naming the missing window: no item waits for a window that does not
// exist.
//
// Promises:
//  (1) The check-code prompt verifies the scanned code itself (the secret
//      PassCheckCode, pl::VerifySecret); the session never sees the code.
//  (2) The label-ID scan returns at most 31 bytes.
//  (3) Install and Show may run on any thread; a Show uses the prompt that
//      was installed when it began.
#pragma once

#include <functional>
#include <string>

struct CheckCodePromptArgs {
    int window = 0;  // the session's window index
    std::string makerName;
    std::string makerCode;
    std::string dealerName;
    std::string dealerCode;
};

// IDOK when the operator entered the right check code, else IDCANCEL.
using CheckCodePrompt = std::function<int(const CheckCodePromptArgs&)>;
// The label ID the operator scanned for the camera with `deviceId`.
using LabelIdScanPrompt = std::function<std::string(int window, const std::string& deviceId)>;

// An empty function restores the default.
void SetCheckCodePrompt(CheckCodePrompt prompt);
void SetLabelIdScanPrompt(LabelIdScanPrompt prompt);

int ShowCheckCodePrompt(const CheckCodePromptArgs& args);
std::string ShowLabelIdScan(int window, const std::string& deviceId);

namespace sessiontest {
// Lets the "not installed" lines be written again (tests).
void ResetPromptNotices();
}  // namespace sessiontest

// --- the finish's prompts (finishprompts.cpp) ---------------------------------------------
// The retest prompt (CRetestTipsDlg), the label prompt (CLabelTipsDialog)
// and the serial-number entry (CInputSNDlg), with the same rules as above:
// installed once, scripted in tests, and without a window the default
// answers at once - IDCANCEL (reject) for the retest prompt and the label
// prompt, an empty serial (a failed registration) for the entry - with one
// log line per program run naming the missing window.

struct RetestPromptArgs {
    int window = 0;
    std::string deviceId;
    bool connected = false;  // the session's m_bTestRunning when it opened
};

// IDOK: retest the failed items; anything else rejects the camera.
using RetestPrompt = std::function<int(const RetestPromptArgs&)>;
// Shown after a label was printed; its answer is not used.
using LabelTipsPrompt = std::function<int(int window, const std::string& deviceId)>;
// The serial number entered for the camera with `deviceId`; "" when the
// operator declined it or the prompt closed without one.
using SerialEntryPrompt = std::function<std::string(int window, const std::string& deviceId)>;

void SetRetestPrompt(RetestPrompt prompt);
void SetLabelTipsPrompt(LabelTipsPrompt prompt);
void SetSerialEntryPrompt(SerialEntryPrompt prompt);

int ShowRetestPrompt(const RetestPromptArgs& args);
int ShowLabelTipsPrompt(int window, const std::string& deviceId);
// At most 31 bytes, like every entry box.
std::string ShowSerialEntryPrompt(int window, const std::string& deviceId);

namespace sessiontest {
void ResetFinishPromptNotices();
}  // namespace sessiontest
