// The tests' windows (testwindows.h).
#include "testwindows.h"

#include "pl/str.h"

namespace plui_test {

// Supplies the dialogs the tests drive and records what reaches them as lines of text. WindowProc
// sees a message first, logs the kinds it knows and passes it to Dialog, so the line for a message
// stands before whatever its handling logs. The overridden hooks add their own lines to the same
// log. Neither the log nor the counters have a lock, so they belong to the dialog's own thread
// while it runs.
const DialogTemplate kRecorderTemplate = {
    .id = 501,
    .caption = "记录",
    .cx = 240,
    .cy = 160,
    .font = {"MS Shell Dlg", 9},
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU,
    .exStyle = 0,
    .controls = {
        {kEdit, Ctl::Edit, "", {10, 10, 100, 14}},
        {kCombo, Ctl::DropList, "", {10, 30, 100, 80}},
        {kCheck, Ctl::CheckBox, "选项", {10, 50, 100, 12}},
        {kList, Ctl::ListCtrl, "", {120, 10, 110, 60}},
        {kLabel, Ctl::LText, "标签", {10, 70, 100, 10}, WS_VISIBLE},
        {kMulti, Ctl::MultiEdit, "", {120, 75, 110, 40}, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE},
        {kApply, Ctl::PushButton, "应用", {10, 135, 50, 14}},
        {IDOK, Ctl::DefPushButton, "确定", {120, 135, 50, 14}},
        {IDCANCEL, Ctl::PushButton, "取消", {180, 135, 50, 14}},
    }};

// Has no IDCANCEL button and, unlike the recorder's template, no WS_SYSMENU style, so OK is its
// only button.
const DialogTemplate kNoCancelTemplate = {.id = 502,
                                          .caption = "无取消",
                                          .cx = 120,
                                          .cy = 60,
                                          .font = {"MS Shell Dlg", 9},
                                          .style = WS_POPUP | WS_CAPTION,
                                          .exStyle = 0,
                                          .controls = {
                                              {kEdit, Ctl::Edit, "", {10, 10, 100, 14}},
                                              {IDOK, Ctl::DefPushButton, "确定", {35, 35, 50, 14}},
                                          }};

// The label's id 1049 is also written as a bare number in the stress test's OnTimer, so the two
// must change together.
const DialogTemplate kPromptTemplate = {.id = 503,
                                        .caption = "提示",
                                        .cx = 160,
                                        .cy = 70,
                                        .font = {"MS Shell Dlg", 9},
                                        .style = WS_POPUP | WS_CAPTION,
                                        .exStyle = 0,
                                        .controls = {
                                            {1049, Ctl::LText, "--", {10, 10, 60, 10}, WS_VISIBLE},
                                            {kEdit, Ctl::Edit, "", {10, 25, 140, 14}},
                                            {IDOK, Ctl::DefPushButton, "是", {20, 50, 50, 14}},
                                            {IDCANCEL, Ctl::PushButton, "否", {90, 50, 50, 14}},
                                        }};

Recorder::Recorder(const DialogTemplate& t, Wnd* owner) : Dialog(t, owner) {}

bool Recorder::OnInitDialog() {
    ++initCount;
    log.push_back("init");
    return true;
}

void Recorder::OnOK() {
    ++okCount;
    // Logged before Dialog::OnOK, so that lines caused by the dialog ending come after "ok".
    log.push_back("ok");
    Dialog::OnOK();
}

void Recorder::OnCancel() {
    ++cancelCount;
    // Same order as in OnOK: "cancel" stands before anything the closing itself logs.
    log.push_back("cancel");
    Dialog::OnCancel();
}

void Recorder::OnSize(UINT, int cx, int cy) {
    // The field starts at -1, so only the first size message sets it: 1 if the edit control
    // already exists, 0 if not. The edit stands in for all the controls.
    if (childrenAtFirstSize < 0) {
        childrenAtFirstSize = GetDlgItem(kEdit) ? 1 : 0;
    }
    log.push_back(pl::str::Format("size %d %d", cx, cy));
}

void Recorder::OnShowWindow(bool show, UINT) {
    if (show) {
        // Keeps what IsWindowVisible says while the show message is being handled. The field
        // starts as true, so false can only come from here; hiding leaves it alone.
        visibleAtShowWindow = IsWindowVisible();
    }
    log.push_back(show ? "show" : "hide");
}

LRESULT Recorder::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The low word is the control's id and the high word its notification code, so a click on
        // OK logs "command 1 0".
        log.push_back(pl::str::Format("command %d %u", LOWORD(wParam), HIWORD(wParam)));
    } else if (message == WM_CLOSE) {
        log.push_back("close");
    } else if (message == WM_NOTIFY && lParam != 0) {
        // The fields are formatted into text at once, so the log keeps no pointer into the
        // sender's data.
        const auto* n = reinterpret_cast<const Notify*>(lParam);
        log.push_back(
            pl::str::Format("notify %d %d %u %u", n->idFrom, n->item, n->oldState, n->newState));
    }
    return Dialog::WindowProc(message, wParam, lParam);
}

}  // namespace plui_test
