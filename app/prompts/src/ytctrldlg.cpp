// CYTCtrlDlg (see prompts/ytctrldlg.h).
#include "prompts/ytctrldlg.h"

#include "common/devhttp.h"
#include "common/ptzrequests.h"
#include "common/ui/newtestmessage.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "prompt_dialogs.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

namespace {

// The two timers hand over to each other: kSequenceTimer starts one direction, and kStepTimer ends
// it and arms kSequenceTimer again for the next one.
constexpr UINT_PTR kSequenceTimer = 12345;
constexpr UINT_PTR kStepTimer = 6789;
// The index is the step number: 0 up, 1 down, 2 left, 3 right. Both text tables and the switch in
// OnTimer use the same order, so a change to one must be made in all.
constexpr int kDirectionIds[] = {IDC_PTZ_UP, IDC_PTZ_DOWN, IDC_PTZ_LEFT, IDC_PTZ_RIGHT};
constexpr const char* kDirectionTexts[] = {"上", "下", "左", "右"};
constexpr const char* kTestingTexts[] = {"上 测试中...", "下 测试中...", "左 测试中...",
                                         "右 测试中..."};
// The controls the collapsed layout hides (1248 only for a PELKOR head).
constexpr int kExpandedOnly[] = {IDC_PTZ_CTRL_GROUP, IDC_PTZ_UP,     IDC_PTZ_DOWN,
                                 IDC_PTZ_LEFT,       IDC_PTZ_RIGHT,  IDC_PTZ_RETEST,
                                 IDC_PTZ_AF_GROUP,   IDC_PTZ_ZOOMIN, IDC_PTZ_ZOOM_LABEL,
                                 IDC_PTZ_ZOOMOUT,    IDC_PTZ_STATUS, IDC_PTZ_QUICK};

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

// Compares the text between the first "(" and the first ")" with "PELKOR", letter case included.
// For "X(PELKOR)" open is 1 and close is 8, so 6 characters are taken from position 2. A missing
// bracket, or a ")" ahead of the "(", gives false, which also keeps the unsigned length from
// wrapping.
bool IsPelkorType(const std::string& curCustom) {
    const auto open = curCustom.find('(');
    const auto close = curCustom.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    return curCustom.substr(open + 1, close - open - 1) == "PELKOR";
}

CYTCtrlDlg::CYTCtrlDlg(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kPtzDialog, session, windowIndex, owner) {
    // NewTestMessage leaves this dialog open.
    if (const UINT message = GetNewTestMessage(); message != 0) {
        OnMessage(message, [](WPARAM, LPARAM) -> LRESULT { return 0; });
    }
    OnCommand(IDC_PTZ_QUICK, [this] {
        step_ = 0;
        SetTimer(kSequenceTimer, 500);
    });
    OnCommand(IDC_PTZ_RETEST, [this] { RetestButton(); });
    OnCommand(IDC_PTZ_AFINIT, [this] { GotoPresets(); });
    OnCommand(IDC_PTZ_TOGGLE, [this] {
        expanded_ = !expanded_;
        ApplyLayout();
    });
}

// Call this before the dialog opens: OnInitDialog hands the address to the direction and zoom
// buttons and reads autoStart_ once.
void CYTCtrlDlg::SetDevice(const std::string& address, const std::string& port, int selfCheckMode,
                           int autoStart) {
    devIp_ = address;
    devPort_ = port;
    selfCheckMode_ = selfCheckMode;
    autoStart_ = autoStart;
}

bool CYTCtrlDlg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    // These rectangles must be taken before ApplyLayout first moves anything. It computes from
    // them on every toggle, so measuring moved controls instead would let the layout drift.
    client_ = GetClientRect();
    auto clientRectOf = [this](int id) { return ScreenToClient(GetDlgItem(id).GetWindowRect()); };
    afGroup_ = clientRectOf(IDC_PTZ_AF_GROUP);
    toggle_ = clientRectOf(IDC_PTZ_TOGGLE);
    resultGroup_ = clientRectOf(IDC_PTZ_RESULT_GROUP);
    ok_ = clientRectOf(IDOK);
    cancel_ = clientRectOf(IDCANCEL);
    SetWindowText("云台控制");
    SetDlgItemText(IDOK, "检测成功");
    SetDlgItemText(IDCANCEL, "检测失败");
    SetDirectionTexts(-1);
    SetDlgItemText(IDC_PTZ_CTRL_GROUP, "控制云台");
    SetDlgItemText(IDC_PTZ_RESULT_GROUP, "选择结果");
    SetDlgItemText(IDC_PTZ_ZOOM_LABEL, "倍数");
    SetDlgItemText(IDC_PTZ_ZOOMIN, "+");
    SetDlgItemText(IDC_PTZ_ZOOMOUT, "-");
    SetDlgItemText(IDC_PTZ_AF_GROUP, "AF");
    SetDlgItemText(IDC_PTZ_AFINIT, "AF镜头初始化");
    SetDlgItemText(IDC_PTZ_RETEST, "再测一遍");
    SetDlgItemText(IDC_PTZ_QUICK, "快速测试");
    step_ = 0;
    // Must be known before ApplyLayout below, which shows the AF button only for this type.
    pelkor_ = IsPelkorType(cfg::ReadText(cfg::YTParamSet::CurCustom, cfg::kSession));
    SubclassDlgItem(IDC_PTZ_UP, up_);
    SubclassDlgItem(IDC_PTZ_DOWN, down_);
    SubclassDlgItem(IDC_PTZ_LEFT, left_);
    SubclassDlgItem(IDC_PTZ_RIGHT, right_);
    SubclassDlgItem(IDC_PTZ_ZOOMIN, zoomIn_);
    SubclassDlgItem(IDC_PTZ_ZOOMOUT, zoomOut_);
    // The direction codes 1 to 4 are one above the step index of the same direction; the zoom
    // buttons count separately, 1 for "+" and 2 for "-".
    up_.SetDirection(1, devIp_, devPort_);
    down_.SetDirection(2, devIp_, devPort_);
    left_.SetDirection(3, devIp_, devPort_);
    right_.SetDirection(4, devIp_, devPort_);
    zoomIn_.SetZoom(1, devIp_, devPort_);
    zoomOut_.SetZoom(2, devIp_, devPort_);
    ApplyLayout();
    if (autoStart_ == 1) {
        SetTimer(kSequenceTimer, 500);
    }
    return true;
}

// Marks the direction with index `testing` as under test and gives the others their plain text.
// With -1 no index matches, so all four become plain.
void CYTCtrlDlg::SetDirectionTexts(int testing) {
    for (int i = 0; i < 4; ++i) {
        SetDlgItemText(kDirectionIds[i], i == testing ? kTestingTexts[i] : kDirectionTexts[i]);
    }
}

// Both layouts are computed from the client rectangles taken at opening, so
// they do not depend on the dialog units of the machine.
void CYTCtrlDlg::ApplyLayout() {
    for (int id : kExpandedOnly) {
        GetDlgItem(id).EnableWindow(expanded_);
        GetDlgItem(id).ShowWindow(expanded_ ? SW_SHOW : SW_HIDE);
    }
    const bool showAf = expanded_ && pelkor_;
    GetDlgItem(IDC_PTZ_AFINIT).EnableWindow(showAf);
    GetDlgItem(IDC_PTZ_AFINIT).ShowWindow(showAf ? SW_SHOW : SW_HIDE);
    SetDlgItemText(IDC_PTZ_TOGGLE, expanded_ ? "︾" : "︽");

    const int width = Width(client_);
    // Expanded, the toggle sits 4 below the AF group; collapsed, it moves up to 4 from the top. It
    // is centred: with a client width of 300 and a toggle 40 wide it spans 130 to 170.
    const int toggleTop = expanded_ ? afGroup_.bottom + 4 : 4;
    const RECT toggle{(width - Width(toggle_)) / 2, toggleTop, (width + Width(toggle_)) / 2,
                      toggleTop + Height(toggle_)};
    GetDlgItem(IDC_PTZ_TOGGLE).MoveWindow(toggle);
    const int groupTop = toggle.bottom + 2;
    const RECT group{resultGroup_.left, groupTop, resultGroup_.right,
                     groupTop + Height(resultGroup_)};
    GetDlgItem(IDC_PTZ_RESULT_GROUP).MoveWindow(group);
    // Keeps the buttons' original offset inside the result group. If the group began at 100 and OK
    // at 120, a group moved to 30 puts the buttons at 50.
    const int buttonTop = groupTop + (ok_.top - resultGroup_.top);
    GetDlgItem(IDOK).MoveWindow(RECT{30, buttonTop, 30 + Width(ok_), buttonTop + Height(ok_)});
    GetDlgItem(IDCANCEL).MoveWindow(
        RECT{width - 30 - Width(cancel_), buttonTop, width - 30, buttonTop + Height(cancel_)});

    const RECT cell = CellRect();
    // Collapsed, the toggle and the result group with their gaps take 6 of the extra 40; the other
    // 34 is left for the window frame and the bottom margin.
    const int height =
        expanded_ ? Height(client_) + 30 : Height(toggle_) + Height(resultGroup_) + 40;
    // The position comes from the cell each time, so toggling also brings a dragged window back to
    // its cell.
    MoveWindow(cell.left + 30, cell.top, width + 4, height);
}

void CYTCtrlDlg::OnTimer(UINT_PTR id) {
    // In self-check mode the sequence timer serves only as a delayed start: the camera runs its
    // own check and step_ is not used.
    if (id == kSequenceTimer && selfCheckMode_ == 1) {
        KillTimer(kSequenceTimer);
        StartSelfCheck();
        return;
    }
    if (id == kSequenceTimer) {
        if (step_ == 0) {
            SetDlgItemText(IDC_PTZ_STATUS, "");
            GetDlgItem(IDC_PTZ_RETEST).EnableWindow(false);
        }
        // Each direction runs for 2000 ms with 50 ms before the next, and no stop is sent in
        // between. The four take 4 x 2000 + 3 x 50 = 8150 ms from the first move to the final
        // stop.
        if (step_ < 4) {
            SetDirectionTexts(step_);
            switch (step_) {
                case 0:
                    PtzMoveUp(devIp_, devPort_);
                    break;
                case 1:
                    PtzMoveDown(devIp_, devPort_);
                    break;
                case 2:
                    PtzMoveLeft(devIp_, devPort_);
                    break;
                default:
                    PtzMoveRight(devIp_, devPort_);
                    break;
            }
            // Records that a stop is still owed to the camera; StopSequence sends one only while
            // this is set.
            moving_ = true;
            // A timer repeats until it is killed; left running, this one would fire again during
            // the 2 s move.
            KillTimer(kSequenceTimer);
            SetTimer(kStepTimer, 2000);
        } else {
            KillTimer(kSequenceTimer);
            KillTimer(kStepTimer);
            PtzStop(devIp_, devPort_);
            moving_ = false;
        }
        return;
    }
    if (id == kStepTimer) {
        SetDirectionTexts(-1);
        // Counted before the test below, so the end of step 3 gives 4 and takes the finishing
        // branch, the place where the retest button is enabled again.
        ++step_;
        KillTimer(kStepTimer);
        if (step_ < 4) {
            SetTimer(kSequenceTimer, 50);
        } else {
            KillTimer(kSequenceTimer);
            PtzStop(devIp_, devPort_);
            moving_ = false;
            SetDlgItemText(IDC_PTZ_STATUS, "已完成自转，请确认是否合格 !");
            GetDlgItem(IDC_PTZ_RETEST).EnableWindow(true);
        }
    }
}

void CYTCtrlDlg::StartSelfCheck() {
    SetDlgItemText(IDC_PTZ_STATUS, "已触发云台自检...");
    // The worker gets its own copies of the address and port, so it does not depend on the dialog
    // still existing.
    const std::string ip = devIp_;
    const std::string port = devPort_;
    if (!pl::StartWorker("PtzSelfCheck", [ip, port] { PtzSelfCheck(ip, port); })) {
        SetDlgItemText(IDC_PTZ_STATUS, "创建云台自检线程失败 !");
    }
}

void CYTCtrlDlg::RetestButton() {
    // The mode is read at each press: 1 restarts the four directions from step 0, any other value
    // triggers the camera's self-check.
    if (cfg::ReadInt(cfg::MultChannelSettings::MtltPTZMode, cfg::kDevMnger) == 1) {
        step_ = 0;
        SetTimer(kSequenceTimer, 500);
    } else {
        StartSelfCheck();
    }
}

void CYTCtrlDlg::GotoPresets() {
    // Both presets are read before the first request goes out. A negative number is skipped, while
    // 0 is sent like any other; the reply is not examined.
    for (const int preset : {cfg::ReadInt(cfg::YTParamSet::Preset1, cfg::kSession),
                             cfg::ReadInt(cfg::YTParamSet::Preset2, cfg::kSession)}) {
        if (preset < 0) {
            continue;
        }
        std::string reply;
        DevHttpGet(devIp_, devPort_,
                   pl::str::Format("/cgi-bin/hi3510/preset.cgi?-act=%s&-speed=%d&-number=%d",
                                   "goto", 30, preset),
                   "", reply);
    }
}

// An answer during the sequence ends it: the head was moved without a
// step size and would otherwise keep turning after the dialog has gone.
void CYTCtrlDlg::StopSequence() {
    // Either timer may be armed, depending on whether a direction is running or the next is
    // waiting, so both are killed.
    KillTimer(kSequenceTimer);
    KillTimer(kStepTimer);
    if (moving_) {
        PtzStop(devIp_, devPort_);
        moving_ = false;
    }
}

// Both answers close with IDCANCEL, so the dialog's result does not tell them apart. The verdict
// reaches the session through SetPtzVerdict, 0 here and 1 in OnCancel; without a session the
// dialog just closes.
void CYTCtrlDlg::OnOK() {
    StopSequence();
    if (session_ != nullptr) {
        session_->SetPtzVerdict(0, 0);
    }
    CloseWith(IDCANCEL);
}

void CYTCtrlDlg::OnCancel() {
    StopSequence();
    if (session_ != nullptr) {
        session_->SetPtzVerdict(1, 0);
    }
    CloseWith(IDCANCEL);
}
