// prompts/batterytest.h - CBatteryTest, the battery-chip prompt: it asks the
// operator to press the doorbell key, watches the key through the camera,
// waits for the charger to settle, reads voltage and charge current and
// shows a coloured finding; the operator's answer (测试合格 / 测试失败) sets
// the verdict.
//
// Threads and lifetime: the dialog runs modally on the session's test
// thread; its worker (started at initialisation) never touches the dialog
// object. Both hold one reference-counted BatteryShared: the worker reads
// `closing`, writes the colour and values, and posts its texts as
// WM_SHOW_BATTERY_TEXT with an owned payload to the dialog's handle. A post
// after the dialog is gone is dropped and its text freed by the window
// layer, so a worker that wakes from its 16 s pause after the dialog was
// destroyed touches only the shared state.
//
// The close box does nothing; NewTestMessage is not handled. The worker's
// findings inform, the operator's answer decides.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "pl/ui/msg.h"
#include "prompts/tipsdialog.h"

struct BatteryShared {
    std::atomic<int> closing{0};        // 1: stop waiting for the key
    std::atomic<int> resultColour{-1};  // -1 blue, 0 green, 1 red
    std::atomic<int> batteryVoltage{0};
    std::atomic<int> chargeCurrent{0};
    std::atomic<pl::ui::Hwnd> dialog{pl::ui::Hwnd::Null};
    std::atomic<int> workerEnded{0};  // for tests and the seam
    std::string devIp, devPort;       // set before the worker starts
};

// Sets `closing` (the test run calls it when the camera is lost).
void MarkDialogAborted(BatteryShared& shared);

class CBatteryTest : public CTipsDialog {
  public:
    CBatteryTest(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);
    void SetTexts(const std::string& address, const std::string& port);
    std::shared_ptr<BatteryShared> Shared() const { return shared_; }
    // Ends the dialog without a verdict (any thread), after MarkDialogAborted.
    static void Abort(const std::shared_ptr<BatteryShared>& shared);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override {}

  private:
    void Answer(int verdict, int code);
    std::shared_ptr<BatteryShared> shared_;
};

// The worker's body (exposed for tests): see the header comment.
void BatteryWorker(const std::shared_ptr<BatteryShared>& shared);
