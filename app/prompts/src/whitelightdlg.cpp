// CWhiteLightDlg (see prompts/whitelightdlg.h).
#include "prompts/whitelightdlg.h"

#include "common/devhttp.h"
#include "common/logfile.h"
#include "pl/str.h"
#include "prompt_dialogs.h"
#include "session/devtestsession.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

// Lets the operator switch a camera's lamp and judge it. The lamp kind selects a row of captions,
// keys and paths that the rest works from. In on/off mode the button reads the lamp's enable level
// from the device and sends a control request, and lightOn_ follows the requests that succeeded;
// otherwise it sends a single mode request. Buttons and the one-key poll all end in Answer, which
// reports the verdict, turns the lamp off if it was left on, and closes.
CWhiteLightDlg::CWhiteLightDlg(std::string devIp, std::string devPort, std::string lightKind,
                               bool onOffMode, bool lightFirst, Hwnd owner,
                               CDevTestSession* session, int windowIndex)
    : CTipsDialog(kLightDialog, session, windowIndex, owner),
      devIp_(std::move(devIp)),
      devPort_(std::move(devPort)),
      lightKind_(std::move(lightKind)),
      row_(LightKindFor(lightKind_)),
      onOffMode_(onOffMode),
      lightFirst_(lightFirst) {
    // Clears a mark left from an earlier camera. It must happen before the poll starts in
    // OnInitDialog, or this lamp would pass at once.
    if (session_ != nullptr) {
        session_->SetManualVerdict(row_.markKey, false);
    }
    CloseOnNewTest();
    OnCommand(IDC_LIGHT_BUTTON, [this] { OnLightButton(); });
    OnCommand(IDC_LIGHT_ONEKEY, [this] {
        WriteChannelLog(
            windowIndex_,
            ("点击了 白光灯/红外灯(" + lightKind_ + ") 一键合格，通知其他窗口自动合格").c_str());
        MarkTickedWindows(row_.markKey);
    });
}

bool CWhiteLightDlg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(30);
    SetWindowText(row_.caption);
    SetDlgItemText(IDC_LIGHT_ERROR, "");
    SetDlgItemText(IDOK, "合格");
    SetDlgItemText(IDCANCEL, "不合格");
    if (lightKind_ == "WhiteLight") {
        SetDlgItemText(IDC_LIGHT_NOTE, "点亮白光灯之前，确保光敏被遮挡！！！");
        SetDlgItemText(IDC_LIGHT_NOTE2, "点亮白光灯之后，请确认白光灯是否会熄灭");
    } else {
        GetDlgItem(IDC_LIGHT_NOTE2).ShowWindow(SW_HIDE);
    }
    SetDlgItemText(IDC_LIGHT_BUTTON, row_.onText);
    // Comes after the notes for the lamp kind because it replaces them: in on/off mode the
    // operator is told that the lamp goes off after the answer.
    if (onOffMode_) {
        SetDlgItemText(IDC_LIGHT_NOTE, "点亮后，点击 合格/不合格后 会自动关闭");
        GetDlgItem(IDC_LIGHT_NOTE2).ShowWindow(SW_HIDE);
    }
    SetDlgItemText(IDC_LIGHT_ONEKEY, "一键合格 (包括其他窗口)");
    lightOn_ = false;
    // Runs after the button has its caption, because SetLight reads that caption for its error
    // texts and a success changes it.
    if (lightFirst_) {
        OnLightButton();
    }
    SetTimer(OneKeyTimerId(), 500);
    return true;
}

// An empty text disables and hides the line, which is how an old error is removed before a new
// attempt.
void CWhiteLightDlg::ShowError(const std::string& text) {
    SetDlgItemText(IDC_LIGHT_ERROR, text);
    Static line(GetDlgItem(IDC_LIGHT_ERROR).GetSafeHwnd());
    line.SetTextColor(RGB(255, 0, 0));
    line.EnableWindow(!text.empty());
    line.ShowWindow(text.empty() ? SW_HIDE : SW_SHOW);
}

void CWhiteLightDlg::OnLightButton() {
    // In this mode lightOn_ stays false, so Answer sends no request to switch the lamp off.
    if (!onOffMode_) {
        std::string reply;
        DevHttpGet(devIp_, devPort_,
                   lightKind_ == "WhiteLight" ? "/NetSdk/Factory?cmd=LIGHTMODE"
                                              : "/NetSdk/Factory?cmd=IRMODE",
                   "", reply);
        return;
    }
    ShowError("");
    // The flag and the caption change only after the device has confirmed. After a failure the
    // button still offers the same action, and a second click tries it again.
    if (lightOn_) {
        if (SetLight(false)) {
            lightOn_ = false;
            SetDlgItemText(IDC_LIGHT_BUTTON, row_.onText);
        }
    } else if (SetLight(true)) {
        lightOn_ = true;
        SetDlgItemText(IDC_LIGHT_BUTTON, row_.offText);
    }
}

// Works in two steps: fetch the level that enables this lamp, then send the level for the wanted
// state. True means the device reported success for the lamp; each failure is shown in the dialog
// and logged.
bool CWhiteLightDlg::SetLight(bool on) {
    std::string reply;
    int r = DevHttpGet(devIp_, devPort_, "/custom/OEM", "", reply);
    if (r != 0) {
        const std::string text = pl::str::Format("请求灯的使能电平失败(%d)", r);
        ShowError(text);
        WriteLog(text);
        return false;
    }
    const int level = FindLightLevel(reply, row_.levelKey);
    // A negative level means that the reply held none for this lamp. The whole reply is logged to
    // show what the device did send.
    if (level < 0) {
        const std::string text = pl::str::Format("获取不到灯的使能电平(%d)", 0);
        ShowError(text);
        WriteLog(text);
        WriteLog(reply);
        return false;
    }
    // The enable level differs between devices. With level 1, on sends 1 and off sends 0; with
    // level 0, on sends 0 and off sends 1.
    const std::string body = LightControlBody(row_.controlKey, on ? level : 1 - level);
    // The caption still names the action being tried, so it serves as the subject of the error
    // texts. The window must exist at this point.
    const std::string buttonText = GetDlgItemText(IDC_LIGHT_BUTTON);
    std::string controlReply;
    r = DevHttpPut(devIp_, devPort_, row_.path, body, controlReply);
    if (r != 0) {
        const std::string text = pl::str::Format("请求 %s 失败 (%d) ! ", buttonText.c_str(), r);
        ShowError(text);
        WriteLog(text);
        return false;
    }
    switch (ReadLightControlResult(controlReply)) {
        case LightReply::Success:
            break;
        case LightReply::Fail: {
            const std::string text = pl::str::Format("%s 失败! ", buttonText.c_str());
            ShowError(text);
            WriteLog(text);
            return false;
        }
        case LightReply::NoResult: {
            const std::string text =
                pl::str::Format("%s 失败! 获取不到结果(%d)", buttonText.c_str(), r);
            ShowError(text);
            WriteLog(text);
            return false;
        }
    }
    WriteLogPair("当前灯类型", lightKind_);
    // The infrared lamp takes the IR-cut filter with it: night when it goes on, daylight when it
    // goes off, and only with irCutSwitch at 1.
    if (lightKind_ == "InfraRedLight" && irCutSwitch == 1) {
        const char* mode = on ? "night" : "daylight";
        WriteLogPair("开始切换ircut模式", mode);
        std::string error;
        if (SwitchIrCut(mode, error)) {
            WriteLog("切换ircut模式 成功");
        } else {
            WriteLog("切换ircut模式 失败");
            // A filter that did not switch is shown but does not turn the result to false: the
            // lamp itself has changed, and lightOn_ must follow it.
            ShowError(error);
        }
    }
    return true;
}

bool CWhiteLightDlg::SwitchIrCut(const char* mode, std::string& error) {
    const std::string body = IrCutBody(mode);
    std::string reply;
    const int r = DevHttpPut(devIp_, devPort_, kIrCutPath, body, reply);
    if (r != 0) {
        // 404 and 500 share one text, which names 500 for both; the reply is logged beside it.
        error = r == 500 || r == 404 ? std::string("设备可能不支持临时切换ircut接口(错误码500)")
                                     : pl::str::Format("请求 临时切换ircut 失败(错误码%d)", r);
        WriteLogPairStr(error, reply);
        return false;
    }
    WriteLogPairStr("put netsdk/factory?cmd=IrCutFilterCtrl, Content = " + body + ", Result ",
                    reply);
    // An HTTP success is not enough; the reply must also carry a good result. The other outcomes
    // set error, which is logged below and shown by SetLight.
    switch (ReadIrCutResult(reply)) {
        case IrCutReply::Success:
            return true;
        case IrCutReply::NotJson:
            error = "临时切换ircut时 设备返回为空 (" + reply + ")";
            break;
        case IrCutReply::NoResult:
            error = "临时切换ircut时 设备没有返回结果字段为空 (" + reply + ")";
            break;
    }
    WriteLog(error);
    return false;
}

// A verdict of 0 is a pass and 1 a failure. Without a session the verdict is dropped, but the lamp
// is still switched off and the dialog closed.
void CWhiteLightDlg::Answer(int verdict, int code) {
    if (session_ != nullptr) {
        // The setter number picks the session's verdict: 0 the white light, 2 the alarm light, and
        // any other value the infrared lamp.
        switch (row_.setter) {
            case 0:
                session_->SetWhiteLightVerdict(verdict);
                break;
            case 2:
                session_->SetAlarmLightVerdict(verdict);
                break;
            default:
                session_->SetIrLightVerdict(verdict);
                break;
        }
    }
    // Must come before CloseWith, since SetLight reads the button's caption and writes errors into
    // the dialog. Its result is ignored, so a device that does not respond cannot keep the prompt
    // open.
    if (onOffMode_ && lightOn_) {
        SetLight(false);
    }
    KillTimer(OneKeyTimerId());
    CloseWith(code);
}

void CWhiteLightDlg::OnOK() {
    Answer(0, IDOK);
}

void CWhiteLightDlg::OnCancel() {
    Answer(1, IDCANCEL);
}

void CWhiteLightDlg::OnTimer(UINT_PTR id) {
    // While no mark is found, OneKeyDue arms the timer again; once it is found, the lamp passes
    // just as if the operator had pressed OK.
    if (id == OneKeyTimerId() && OneKeyDue(OneKeyMarkFor(lightKind_))) {
        WriteChannelLog(windowIndex_, ("触发白光灯/红外灯(" + lightKind_ + ")一键合格").c_str());
        Answer(0, IDOK);
    }
}
