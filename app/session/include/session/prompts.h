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
// exist. The prompts that decide an item (LED, audio, IR-cut, light,
// pan/tilt result and test) also give it the failing verdict.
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

// --- the operator prompts of the items, the finish and the label printing ---------------
// Each runs modally on the calling session thread with the tips parent as
// owner and closes without an answer on NewTestMessage for its window.
// Results are the dialog's end code (pl::IDOK, pl::IDCANCEL) unless told;
// the session reads verdicts from its own fields, which the prompts set
// through its callbacks. Defaults: IDCANCEL, an empty text, nothing.
class CDevTestSession;

struct TipsBoxArgs {
    std::string message;
    std::string caption;
    std::string okText;
    std::string cancelText;
};

struct LightPromptArgs {
    std::string lightKind;  // "WhiteLight", "InfraRedLight", "AlarmLight"
    bool onOffMode = false;
    bool lightFirst = false;
    int irCutSwitch = 0;  // [NewParam] bIRMustToNightMode
};

struct OperatorPrompts {
    std::function<int(CDevTestSession&)> audio;      // 是 / 否 / time-out
    std::function<int(CDevTestSession&)> led;        // 闪烁 / 不闪烁 / time-out
    std::function<int(CDevTestSession&)> irCut;      // 确定 / 取消 / time-out
    std::function<int(CDevTestSession&)> ptzResult;  // 合格 / 不合格 / 人工测试
    std::function<int(CDevTestSession&, const TipsBoxArgs&)> tipsBox;
    // IDOK: retest; IDCANCEL: reject.
    std::function<int(CDevTestSession&, const std::string& deviceId, bool connected)> retest;
    std::function<int(CDevTestSession&, const std::string& deviceId)> label;
    // The brand label's serial number, accepted and recorded ("" when none).
    std::function<std::string()> brandSerial;
    // The serial number for the serial registration ("" when none).
    std::function<std::string(CDevTestSession&)> serialEntry;
    std::function<int(CDevTestSession&, const LightPromptArgs&)> light;
    std::function<int(CDevTestSession&)> battery;
    // Tells the window's open battery dialog to stop (MarkDialogAborted) and
    // ends it.
    std::function<void(int window)> abortBattery;
    std::function<int(CDevTestSession&, int selfCheckMode, int autoStart)> ptzDialog;
    // Shows (true) or hides the QR scan window, when there is one.
    std::function<void(bool show)> qrWindow;
};

// Replaces every operator prompt at once (an empty member: its default).
void SetOperatorPrompts(OperatorPrompts prompts);

int ShowAudioPrompt(CDevTestSession& session);
int ShowLedPrompt(CDevTestSession& session);
int ShowIrCutPrompt(CDevTestSession& session);
int ShowPtzResultPrompt(CDevTestSession& session);
int ShowTipsBox(CDevTestSession& session, const TipsBoxArgs& args);
int ShowRetestPrompt(CDevTestSession& session, const std::string& deviceId, bool connected);
int ShowLabelPrompt(CDevTestSession& session, const std::string& deviceId);
std::string ShowBrandSerialEntry();
std::string ShowSerialEntry(CDevTestSession& session);
int ShowLightPrompt(CDevTestSession& session, const LightPromptArgs& args);
int ShowBatteryPrompt(CDevTestSession& session);
void AbortBatteryPrompt(int window);
int ShowPtzTestDialog(CDevTestSession& session, int selfCheckMode, int autoStart);
void ShowQrCodeWindow(bool show);

namespace sessiontest {
// Lets the "not installed" lines be written again (tests).
void ResetPromptNotices();
}  // namespace sessiontest
