// prompts/ytctrldlg.h - CYTCtrlDlg, the manual pan/tilt test dialog the test
// run opens after the operator chose 人工测试: press-and-hold direction and
// zoom buttons, the four-direction sequence (快速测试, 再测一遍), the
// camera's self-check, the AF presets, and the verdict (检测成功 /
// 检测失败, both ending IDCANCEL).
//
// Runs modally on the session's test thread; the sequence's requests run in
// its timer handlers there, the self-check on a short thread of its own.
// NewTestMessage leaves it open. Request failures are not shown: a head that
// does not move is judged by the operator. An answer while the sequence has
// the head moving stops the head before the dialog ends.
#pragma once

#include <string>

#include "prompts/ptzbutton.h"
#include "prompts/tipsdialog.h"

class CYTCtrlDlg : public CTipsDialog {
  public:
    CYTCtrlDlg(pl::ui::Hwnd owner, CDevTestSession* session, int windowIndex);
    void SetDevice(const std::string& address, const std::string& port, int selfCheckMode,
                   int autoStart);
    bool Expanded() const { return expanded_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(pl::UINT_PTR id) override;

  private:
    void ApplyLayout();
    void StartSelfCheck();
    void RetestButton();
    void GotoPresets();
    void SetDirectionTexts(int testing);
    // Kills the sequence's timers; a head the sequence left moving is stopped.
    void StopSequence();

    std::string devIp_, devPort_;
    bool expanded_ = true;
    bool pelkor_ = false;
    int step_ = 0;
    bool moving_ = false;  // the sequence sent a move and no stop since
    int selfCheckMode_ = 0;
    int autoStart_ = 0;
    CPTZButton up_, down_, left_, right_, zoomIn_, zoomOut_;
    pl::RECT client_{}, afGroup_{}, toggle_{}, resultGroup_{}, ok_{}, cancel_{};
};

// [YTParamSet] CurCustom names a PELKOR head: the text between "(" and ")"
// is exactly "PELKOR".
bool IsPelkorType(const std::string& curCustom);
