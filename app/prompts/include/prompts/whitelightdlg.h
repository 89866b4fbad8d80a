// prompts/whitelightdlg.h - CWhiteLightDlg, the prompt of the white,
// infrared and alarm light items: the operator switches the camera's light
// from the dialog, looks, and answers 合格 or 不合格.
//
// Runs modally on the session's test thread; its camera requests block that
// thread for at most the request budgets. Every switching failure goes to
// the main log and to the error line 1290, which is shown in red while it
// holds a text, so the operator sees why a light did not switch. The answer
// is taken whatever the switching did; in on/off mode an answer leaves the
// light off. NewTestMessage closes it without a verdict and leaves the
// light as it is.
#pragma once

#include <string>

#include "prompts/lightcamera.h"
#include "prompts/tipsdialog.h"

class CWhiteLightDlg : public CTipsDialog {
  public:
    CWhiteLightDlg(std::string devIp, std::string devPort, std::string lightKind, bool onOffMode,
                   bool lightFirst, pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);
    int irCutSwitch = 0;  // switch the IR-cut filter with the infrared light

    // true when the camera confirmed the switch.
    bool SetLight(bool on);
    // true on success, else false with the error text.
    bool SwitchIrCut(const char* mode, std::string& error);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    void OnLightButton();
    void Answer(int verdict, int code);
    void ShowError(const std::string& text);
    std::string devIp_, devPort_, lightKind_;
    const LightKindRow& row_;
    bool onOffMode_, lightFirst_;
    bool lightOn_ = false;
};
