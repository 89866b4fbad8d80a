// prompts/tipsboxes.h - the small verdict prompts of the items: the audio
// box (CAudioMessageBox), the LED box (CLEDMsg), the IR-cut box
// (Circutmsg), the pan/tilt result prompt (CYtResultTipsDlg) and the
// general confirmation box (CMsgTipsBox).
//
// Each is built on the session's test thread and run there with DoModal; it
// hands its verdict to the session's callback, then ends (see
// prompts/tipsdialog.h for what they share).
#pragma once

#include <string>

#include "prompts/tipsdialog.h"

class CAudioMessageBox : public CTipsDialog {
  public:
    CAudioMessageBox(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    int timeout_ = 0;
    int noCountdown_ = 1;
};

class CLEDMsg : public CTipsDialog {
  public:
    CLEDMsg(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;
};

class Circutmsg : public CTipsDialog {
  public:
    Circutmsg(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    void Verdict(int confirmed);
};

class CYtResultTipsDlg : public CTipsDialog {
  public:
    CYtResultTipsDlg(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    void Answer(int failed, int manual);
};

class CMsgTipsBox : public CTipsDialog {
  public:
    CMsgTipsBox(std::string message, std::string caption, std::string okText,
                std::string cancelText, pl::ui::Hwnd owner, CDevTestSession* session,
                int windowIndex);

  protected:
    bool OnInitDialog() override;

  private:
    std::string message_, caption_, okText_, cancelText_;
};
