// The small verdict prompts (see prompts/tipsboxes.h).
#include "prompts/tipsboxes.h"

#include "common/logfile.h"
#include "pl/str.h"
#include "prompt_dialogs.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

// --- CAudioMessageBox ------------------------------------------------------------------------

CAudioMessageBox::CAudioMessageBox(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kAudioDialog, session, windowIndex, owner) {
    CloseOnNewTest();
    // Plays the sound again without touching the countdown, so a replay wins the operator no extra
    // time.
    OnCommand(IDC_AUDIO_REPLAY, [this] {
        if (session_ != nullptr) {
            session_->ReplayAudio();
        }
    });
}

bool CAudioMessageBox::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(30, true, true);
    SetWindowText(" ");
    SetDlgItemText(IDOK, "是");
    SetDlgItemText(IDCANCEL, "否");
    SetDlgItemText(IDC_COUNTDOWN_LABEL, "测试倒计时");
    SetDlgItemText(IDC_COUNTDOWN_VALUE, "--");
    SetDlgItemText(
        IDC_AUDIO_NOTE,
        "选择是，则音频测试成功；选择否，则音频测试失败。倒计时结束则测试失败，自动退出。");
    SetDlgItemText(IDC_AUDIO_REPLAY, "再听一遍");
    // The setting decides both the question and the replay button: only when the device's speaker
    // plays too is the operator asked about both sounds and offered a replay.
    const bool deviceSpeaker = cfg::ReadInt(cfg::IPCChecParam::nDeviceSPPlay, cfg::kSession) != 0;
    SetDlgItemText(IDC_AUDIO_QUESTION, deviceSpeaker ? "请分别确认工具和设备喇叭是否输出声音？"
                                                     : "请确认工具是否输出声音？");
    GetDlgItem(IDC_AUDIO_REPLAY).ShowWindow(deviceSpeaker ? SW_SHOW : SW_HIDE);
    // A time-out of an earlier prompt is not this camera's: without the reset
    // an answer 否 would be reported as a time-out as well.
    if (session_ != nullptr) {
        session_->m_nAudioPromptLeft = 0;
    }
    const std::string mode = cfg::ReadText(cfg::IPCChecParam::iAudioTestMode, cfg::kSession);
    // Only mode "0" has a countdown. Any other value hides both countdown fields and starts no
    // timer, so the prompt waits for an answer or a new test.
    if (pl::str::EqualsNoCase(mode, "0")) {
        timeout_ = cfg::ReadInt(cfg::IPCChecParam::iAudioTimeout, cfg::kSession);
        StartCountdown(timeout_);
        noCountdown_ = 0;
    } else {
        noCountdown_ = 1;
        GetDlgItem(IDC_COUNTDOWN_LABEL).ShowWindow(SW_HIDE);
        GetDlgItem(IDC_COUNTDOWN_VALUE).ShowWindow(SW_HIDE);
    }
    // The test may have been stopped while the prompt was being set up. Ending here bypasses
    // OnCancel, so no audio failure is reported for it.
    if (session_ != nullptr && session_->m_bTestEnabled.load() == 0) {
        EndDialog(IDCANCEL);
    }
    return true;
}

void CAudioMessageBox::OnOK() {
    // The timer goes first, so that no further tick can report a second verdict after this one.
    KillTimer(0);
    if (session_ != nullptr) {
        session_->OnAudioConfirmed();
    }
    CloseWith(IDOK);
}

// Also the way out for a stopped test and for a time-out, so both count as a failed audio test.
void CAudioMessageBox::OnCancel() {
    KillTimer(0);
    if (session_ != nullptr) {
        session_->OnAudioFailed();
    }
    CloseWith(IDCANCEL);
}

void CAudioMessageBox::OnTimer(UINT_PTR id) {
    if (id != 0) {
        return;
    }
    const bool stopped = session_ != nullptr && session_->m_bTestEnabled.load() == 0;
    const Tick tick = CountdownTick(stopped, IDC_COUNTDOWN_VALUE);
    // Returns before the count is copied to the session, so a stopped test does not leave a value
    // that reads as a time-out.
    if (tick == Tick::Stopped) {
        OnCancel();
        return;
    }
    if (tick == Tick::TimedOut) {
        OnCancel();
    }
    if (session_ != nullptr) {
        session_->m_nAudioPromptLeft = remaining_;
    }
}

// --- CLEDMsg ---------------------------------------------------------------------------------

CLEDMsg::CLEDMsg(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kLedDialog, session, windowIndex, owner) {
    CloseOnNewTest();
}

bool CLEDMsg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(30);
    SetWindowText("提示");
    SetDlgItemText(IDOK, "闪烁");
    SetDlgItemText(IDCANCEL, "不闪烁");
    SetDlgItemText(IDC_LED_QUESTION, "请确认当前设备的LED是否为闪烁状态？");
    SetDlgItemText(IDC_COUNTDOWN_LABEL, "倒计时：");
    // Stands until the first tick, one second after the start, writes the number.
    SetDlgItemText(IDC_COUNTDOWN_VALUE, "秒");
    // A time-out of an earlier prompt is not this camera's.
    if (session_ != nullptr) {
        session_->m_nLedPromptLeft = 0;
    }
    StartCountdown(cfg::ReadInt(cfg::IPCChecParam::iLEDTimeout, cfg::kSession));
    return true;
}

void CLEDMsg::OnOK() {
    KillTimer(0);
    if (session_ != nullptr) {
        // 1 stands for a blinking LED and 0 for one that does not blink.
        session_->OnLedVerdict(1);
    }
    CloseWith(IDOK);
}

void CLEDMsg::OnCancel() {
    KillTimer(0);
    if (session_ != nullptr) {
        session_->OnLedVerdict(0);
    }
    CloseWith(IDCANCEL);
}

void CLEDMsg::OnTimer(UINT_PTR id) {
    if (id != 0) {
        return;
    }
    const bool stopped = session_ != nullptr && session_->m_bTestEnabled.load() == 0;
    const Tick tick = CountdownTick(stopped, IDC_COUNTDOWN_VALUE);
    // remaining_ is -1 here. It is stored before OnCancel, so the session can already tell a
    // time-out from a plain "no" when OnLedVerdict arrives.
    if (tick == Tick::TimedOut && session_ != nullptr) {
        session_->m_nLedPromptLeft = remaining_;
    }
    // A stopped test and a time-out both end as the verdict 0; only the time-out leaves its mark
    // in the session.
    if (tick != Tick::Shown) {
        OnCancel();
    }
}

// --- Circutmsg -------------------------------------------------------------------------------

Circutmsg::Circutmsg(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kIrCutDialog, session, windowIndex, owner) {
    CloseOnNewTest();
}

bool Circutmsg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    // Without the fallback, the box uses the cell's own rectangle even if that lies off the
    // screen.
    PlaceOverCell(30, false);
    SetWindowText("IRCUT提示");
    SetDlgItemText(IDOK, "确定");
    SetDlgItemText(IDCANCEL, "取消");
    SetDlgItemText(
        IDC_IRCUT_NOTE,
        "请分别听IRCUT切换咔嚓声、看图像是否黑夜白天切换，如果设备不含光敏电阻，则切换时看"
        "红外灯是否亮起，所有正常，则选择确定，否则选取消");
    SetDlgItemText(IDC_IRCUT_LABEL, "测试倒计时");
    SetDlgItemText(IDC_IRCUT_VALUE, "--");
    // A time-out of an earlier prompt is not this camera's: an answer before
    // the first tick would otherwise be reported as a time-out as well.
    if (session_ != nullptr) {
        session_->m_nIrCutPromptLeft = 0;
    }
    StartCountdown(cfg::ReadInt(cfg::IPCChecParam::iIRcutTimeout, cfg::kSession));
    return true;
}

// The session's IR-cut callback sets the verdict and the done flag that
// ends the IR-cut cycle (1 confirmed, 0 refused or timed out).
void Circutmsg::Verdict(int confirmed) {
    if (session_ != nullptr) {
        session_->OnIrCutVerdict(confirmed);
    }
}

// The IR-cut box ends its dialog without destroying the window first.
void Circutmsg::OnOK() {
    KillTimer(0);
    Verdict(1);
    EndDialog(IDOK);
}

// Refusal, time-out and a lost device all come through here. Each must deliver a verdict, because
// the IR-cut cycle ends on the flag that the verdict sets.
void Circutmsg::OnCancel() {
    KillTimer(0);
    Verdict(0);
    EndDialog(IDCANCEL);
}

void Circutmsg::OnTimer(UINT_PTR id) {
    if (id != 0) {
        return;
    }
    // This prompt watches m_bTestRunning, while the audio and LED prompts watch m_bTestEnabled.
    const bool stopped = session_ != nullptr && session_->m_bTestRunning.load() == 0;
    const Tick tick = CountdownTick(stopped, IDC_IRCUT_VALUE);
    if (tick == Tick::Stopped) {
        WriteLog("设备断开，已提前结束 IRCUT测试线程");
        OnCancel();
        // Leaves the session's count as it was, so that a broken connection is not taken for a
        // time-out.
        return;
    }
    if (tick == Tick::TimedOut) {
        OnCancel();
        WriteLog("已正常结束 IRCUT测试线程");
    }
    if (session_ != nullptr) {
        session_->m_nIrCutPromptLeft = remaining_;
    }
}

// --- CYtResultTipsDlg ------------------------------------------------------------------------

CYtResultTipsDlg::CYtResultTipsDlg(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kPtzResultDialog, session, windowIndex, owner) {
    CloseOnNewTest();
    // Choosing the manual test closes the prompt with the verdict failed and the manual flag set,
    // which sets it apart from a plain failure, given as 1, 0.
    OnCommand(IDC_YT_MANUAL, [this] { Answer(1, 1); });
    // Gives no answer itself. It marks the ticked windows, and each prompt closes when its own
    // timer finds the mark, this one included if its window is ticked.
    OnCommand(IDC_YT_ONEKEY, [this] {
        WriteChannelLog(windowIndex_, "点击了 云台一键合格，通知其他窗口自动合格");
        MarkTickedWindows("YT");
    });
}

bool CYtResultTipsDlg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(0);
    SetDlgItemText(IDC_YT_QUESTION, "请确认云台测试结果");
    SetDlgItemText(IDOK, "合格");
    SetDlgItemText(IDCANCEL, "不合格");
    SetDlgItemText(IDC_YT_MANUAL, "人工测试");
    SetDlgItemText(IDC_YT_ONEKEY, "一键合格 (包括其他窗口)");
    // Clears this window's old mark before polling starts; a mark left from the previous camera
    // would pass this one at the first tick.
    StartOneKey("YT");
    return true;
}

// Every button ends here, and so does the one-key pass. The dialog code is IDCANCEL in each case,
// so a caller must take the result from SetPtzVerdict's two values and not from the code.
void CYtResultTipsDlg::Answer(int failed, int manual) {
    KillTimer(OneKeyTimerId());
    if (session_ != nullptr) {
        session_->SetPtzVerdict(failed, manual);
    }
    CloseWith(IDCANCEL);
}

void CYtResultTipsDlg::OnOK() {
    Answer(0, 0);
}

void CYtResultTipsDlg::OnCancel() {
    Answer(1, 0);
}

void CYtResultTipsDlg::OnTimer(UINT_PTR id) {
    // OneKeyDue arms the timer again when no mark is found, so the polling goes on without further
    // work here.
    if (id == OneKeyTimerId() && OneKeyDue("YT")) {
        WriteChannelLog(windowIndex_, "触发云台一键合格");
        Answer(0, 0);
    }
}

// --- CMsgTipsBox -----------------------------------------------------------------------------

CMsgTipsBox::CMsgTipsBox(std::string message, std::string caption, std::string okText,
                         std::string cancelText, Hwnd owner, CDevTestSession* session,
                         int windowIndex)
    : CTipsDialog(kTipsBoxDialog, session, windowIndex, owner),
      message_(std::move(message)),
      caption_(std::move(caption)),
      okText_(std::move(okText)),
      cancelText_(std::move(cancelText)) {
    CloseOnNewTest();
}

// The texts come from the caller. No timer is started, so the box stays until a button is pressed
// or a new test begins in its window.
bool CMsgTipsBox::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(30);
    SetWindowText(caption_);
    SetDlgItemText(IDC_TIPS_MESSAGE, message_);
    SetDlgItemText(IDOK, okText_);
    SetDlgItemText(IDCANCEL, cancelText_);
    return true;
}
