// The retest and label prompts (see prompts/endprompts.h).
#include "prompts/endprompts.h"

#include "common/videostate.h"
#include "common/windowmessages.h"
#include "pl/str.h"
#include "prompt_dialogs.h"
#include "session/devtestsession.h"
#include "settings/stationini.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

// The request is posted to the display grid, so it returns before the cell has changed size. The
// cell's index travels in lParam and wParam stays 0.
void PostCellFullScreen(bool full, int windowIndex) {
    const Hwnd grid = static_cast<Hwnd>(g_pDisplayArea.load());
    pl::ui::PostMessage(grid, full ? WM_CELL_FULLSCREEN : WM_CELL_RESTORE, 0,
                        static_cast<LPARAM>(windowIndex));
}

// --- CRetestTipsDlg --------------------------------------------------------------------------

CRetestTipsDlg::CRetestTipsDlg(Hwnd owner, CDevTestSession* session, int windowIndex,
                               std::string deviceId, bool connected)
    : CTipsDialog(kRetestDialog, session, windowIndex, owner),
      deviceId_(std::move(deviceId)),
      connected_(connected) {
    CloseOnNewTest();
}

// Sets up the ordinary choice between retest and reject first, then overwrites parts of it when
// the device is not connected.
bool CRetestTipsDlg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    SetDlgItemText(IDC_RETEST_TEXT, "测试不合格，请重测或按次品处理");
    SetDlgItemText(IDOK, "重测");
    SetDlgItemText(IDCANCEL, "次品处理");
    PlaceOverCell(0);
    if (!connected_) {
        SetDlgItemText(IDC_RETEST_TEXT, "连接断开，等待重连...10");
        // A retest is impossible without a connection, so only the second button stays usable and
        // its caption becomes a plain confirmation.
        GetDlgItem(IDOK).EnableWindow(false);
        SetDlgItemText(IDCANCEL, "确定");
        // Must match the 10 written in the text above; with a 1000 ms timer it gives a wait of
        // about ten seconds.
        remaining_ = 10;
        SetTimer(1, 1000);
    }
    return true;
}

// Stops the countdown first so that no further tick reaches a dialog that is closing. The timer id
// is the one used in OnInitDialog.
void CRetestTipsDlg::OnCancel() {
    KillTimer(1);
    CloseWith(IDCANCEL);
}

// Each tick lowers the count before showing it: the first shows 9, the tenth shows 0 and closes
// the dialog. Running out returns IDCANCEL, so the caller cannot tell it from a press of the
// button.
void CRetestTipsDlg::OnTimer(UINT_PTR id) {
    if (id != 1) {
        return;
    }
    --remaining_;
    SetDlgItemText(IDC_RETEST_TEXT, pl::str::Format("连接断开，等待重连...%d", remaining_));
    if (remaining_ < 1) {
        KillTimer(1);
        CloseWith(IDCANCEL);
    }
}

// --- CLabelTipsDialog ------------------------------------------------------------------------

CLabelTipsDialog::CLabelTipsDialog(Hwnd owner, CDevTestSession* session, int windowIndex,
                                   std::string deviceId)
    : CTipsDialog(kLabelDialog, session, windowIndex, owner), deviceId_(std::move(deviceId)) {
    CloseOnNewTest();
    // The visible line reacts to the default notification and the hidden one to a double click.
    // Both go through Reprint, so the same permission check applies to either.
    OnCommand(IDC_LABEL_REPRINT, [this] { Reprint(); });
    OnCommand(
        IDC_LABEL_REPRINT_HIDDEN, [this] { Reprint(); }, STN_DBLCLK);
    OnCommand(IDC_LABEL_FULLSCREEN, [this] { ToggleFullScreen(); });
}

bool CLabelTipsDialog::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    SetDlgItemText(IDC_LABEL_REPRINT, "请贴标   (单击此处可重打标)");
    SetDlgItemText(IDOK, "已贴好");
    SetDlgItemText(IDC_LABEL_FULLSCREEN, "全屏");
    PlaceOverCell(0);
    SetDlgItemText(IDC_LABEL_ID, "ID:" + deviceId_);
    reprintAllowed_ = true;
    // The setting is read each time the dialog opens. Any value other than 1 withdraws the
    // permission, and the caption then drops its hint about clicking to reprint.
    if (cfg::ReadInt(cfg::SystemSet::bAllowSucRePrint, cfg::kSession) != 1) {
        SetDlgItemText(IDC_LABEL_REPRINT, "请贴标");
        reprintAllowed_ = false;
    }
    return true;
}

void CLabelTipsDialog::OnOK() {
    CloseWith(IDOK);
}

void CLabelTipsDialog::OnCancel() {
    CloseWith(IDCANCEL);
}

void CLabelTipsDialog::Reprint() {
    // Not allowed: ignored without a word, as the operator expects of a
    // plain label line.
    if (reprintAllowed_ && session_ != nullptr) {
        session_->ReprintLabel();
    }
}

// fullScreenNext_ holds what the next click will do, not the present state. When it is true, the
// cell is sent to full screen, the button changes to "恢复" and the flag turns false, so the
// following click restores the cell. The message must be posted before the flag is flipped.
void CLabelTipsDialog::ToggleFullScreen() {
    PostCellFullScreen(fullScreenNext_, windowIndex_);
    SetDlgItemText(IDC_LABEL_FULLSCREEN, fullScreenNext_ ? "恢复" : "全屏");
    fullScreenNext_ = !fullScreenNext_;
}
