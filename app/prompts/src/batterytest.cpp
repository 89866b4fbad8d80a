// CBatteryTest and its worker (see prompts/batterytest.h).
#include "prompts/batterytest.h"

#include <cstdio>

#include "common/logfile.h"
#include "common/windowmessages.h"
#include "pl/thread.h"
#include "pl/time.h"
#include "prompt_dialogs.h"
#include "prompts/batterycamera.h"
#include "session/devtestsession.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

namespace {

// Ends the dialog without a verdict (posted by Abort from any thread).
constexpr UINT kAbortBatteryMsg = WM_USER + 113;

// Slightly longer than the roughly 15 s that the dialog's instructions announce. The worker sleeps
// through it in one piece, so closing the dialog does not shorten it.
constexpr DWORD kChargeSettleMs = 16000;

// Posts the text to the dialog's thread instead of touching the control from the worker. The
// handler takes the text back out of wParam with TakeText. The colour does not travel with the
// message, so resultColour must be stored before this call.
void Show(const BatteryShared& shared, std::string_view text) {
    pl::ui::PostMessage(shared.dialog.load(), WM_SHOW_BATTERY_TEXT, OwnText(text));
}

void LogAndShow(const BatteryShared& shared, std::string_view text) {
    WriteLog(text);
    Show(shared, text);
}

}  // namespace

void MarkDialogAborted(BatteryShared& shared) {
    shared.closing = 1;
}

// What it waits on: the camera's key status, polled without a pause until
// the key is down or `closing` is set; then the clock's 16 s pause. It ends
// at each end of the list below and touches only `shared`.
void BatteryWorker(const std::shared_ptr<BatteryShared>& shared) {
    // The references stay valid because the thread's own shared_ptr keeps the state alive, even
    // after the dialog object is gone.
    const std::string& ip = shared->devIp;
    const std::string& port = shared->devPort;
    // Must come before the polling, or a press still recorded from earlier could end the wait at
    // once.
    if (!ResetDoorKeyStatus(ip, port)) {
        shared->resultColour = 1;
        LogAndShow(*shared, "重置门铃按键状态失败");
        return;
    }
    while (true) {
        // Checked before each request, so a closed dialog stops the loop after at most the request
        // already under way.
        if (shared->closing.load() == 1) {
            return;
        }
        if (IsDoorKeyDown(ip, port)) {
            break;
        }
    }
    LogAndShow(*shared, "门铃按键被按下，请等待...");
    pl::Sleep(kChargeSettleMs);
    // Start from the stored values, because ReadBatteryState leaves a number alone when the reply
    // does not contain it.
    int voltage = shared->batteryVoltage.load();
    int current = shared->chargeCurrent.load();
    const int state = ReadBatteryState(ip, port, voltage, current);
    shared->batteryVoltage = voltage;
    shared->chargeCurrent = current;
    if (state == 0) {
        shared->resultColour = 1;
        LogAndShow(*shared, "获取门铃电压电流值失败");
        return;
    }
    // Running on the battery alone, the camera cannot show whether charging works, so no judgement
    // is made. The log records the cause while the operator sees what to check, hence the two
    // separate texts.
    if (state == 1) {
        shared->resultColour = 1;
        WriteLog("门铃当前使用锂电池");
        Show(*shared, "检查24V供电是否正常");
        return;
    }
    std::printf("v=%d, a=%d\r\n", voltage, current);
    const BatteryFinding finding = JudgeBattery(voltage, current);
    // Stored before the text is posted, since the handler picks the colour when the message
    // arrives.
    shared->resultColour = finding.colour;
    LogAndShow(*shared, finding.text);
}

CBatteryTest::CBatteryTest(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kBatteryDialog, session, windowIndex, owner),
      shared_(std::make_shared<BatteryShared>()) {
    OnMessage(WM_SHOW_BATTERY_TEXT, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const std::string text = TakeText(wParam);
        Static line(GetDlgItem(IDC_BATTERY_RESULT).GetSafeHwnd());
        const int colour = shared_->resultColour.load();
        // 0 is green, 1 is red and any other value is blue.
        line.SetTextColor(colour == 0   ? RGB(0, 255, 0)
                          : colour == 1 ? RGB(255, 0, 0)
                                        : RGB(0, 0, 255));
        line.SetWindowText(text);
        line.ShowWindow(SW_SHOW);
        return 0;
    });
    // Calls CloseWith directly. Going through OnCancel would record verdict 1 for a test nobody
    // judged.
    OnMessage(kAbortBatteryMsg, [this](WPARAM, LPARAM) -> LRESULT {
        CloseWith(IDCANCEL);
        return 0;
    });
}

// Call this before DoModal: the worker started in OnInitDialog reads both strings without a lock.
void CBatteryTest::SetTexts(const std::string& address, const std::string& port) {
    shared_->devIp = address;
    shared_->devPort = port;
}

// Works on the shared state rather than on a dialog object, so the caller needs no pointer to a
// window that may be gone. A null argument is ignored. The flag stops the worker's polling and the
// message closes the window.
void CBatteryTest::Abort(const std::shared_ptr<BatteryShared>& shared) {
    if (shared) {
        MarkDialogAborted(*shared);
        pl::ui::PostMessage(shared->dialog.load(), kAbortBatteryMsg);
    }
}

bool CBatteryTest::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(30);
    SetWindowText("电池管理芯片");
    SetDlgItemText(IDOK, "测试合格");
    SetDlgItemText(IDCANCEL, "测试失败");
    SetDlgItemText(IDC_BATTERY_TEXT1, "电池管理芯片测试分两部分：充电测试及放电测试");
    SetDlgItemText(
        IDC_BATTERY_TEXT2,
        "放电测试：请按下门铃按键，确定门铃跑马灯是否由白色转为蓝色，如是则放电功能合格，"
        "否则测试直接失败");
    SetDlgItemText(
        IDC_BATTERY_TEXT3,
        "充电测试：按下门铃按键后，需要等待大概15s左右，读取设备电流电压值判断充电功能是否"
        "运行正常");
    SetDlgItemText(IDC_BATTERY_RESULT, "");
    // The handle must be stored before the first Show and before the worker starts, as both post
    // to it.
    shared_->dialog = GetSafeHwnd();
    Show(*shared_, "请按下门铃按键!");
    // The thread captures this copy and not the dialog, because it can still be in its 16 s pause
    // when the dialog is destroyed.
    std::shared_ptr<BatteryShared> shared = shared_;
    const bool started = pl::StartWorker("BatteryTest", [shared] {
        BatteryWorker(shared);
        shared->workerEnded = 1;
    });
    // Without a thread nobody else would set the flag, and anyone looking at workerEnded would
    // take the worker for still running.
    if (!started) {
        shared_->workerEnded = 1;
    }
    return true;
}

// Both buttons end here: OK records 0 and Cancel records 1. Setting closing releases a worker that
// is still waiting for the key.
void CBatteryTest::Answer(int verdict, int code) {
    if (session_ != nullptr) {
        session_->SetBatteryVerdict(verdict);
    }
    shared_->closing = 1;
    CloseWith(code);
}

void CBatteryTest::OnOK() {
    Answer(0, IDOK);
}

void CBatteryTest::OnCancel() {
    Answer(1, IDCANCEL);
}
