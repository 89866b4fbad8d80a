// The scan and entry dialogs (see prompts/scandialogs.h).
#include "prompts/scandialogs.h"

#include "common/logfile.h"
#include "pl/str.h"
#include "pl/time.h"
#include "pl/ui/services.h"
#include "production/sqlitedb.h"
#include "prompt_dialogs.h"
#include "prompts/endprompts.h"
#include "prompts/scannedsn.h"

using namespace pl;
using namespace pl::ui;
using namespace prompts::res;

namespace {

// Takes a label ID or serial number typed or scanned into one edit field. In all three dialogs
// PreTranslateMessage catches Enter as the end of the input, reads the edit and checks it, and
// swallows Escape so that a stray key cannot close the prompt. An accepted text is stored in
// result_ before the dialog ends. The two dialogs based on CTipsDialog also run a timer that
// brings the focus back to the edit, and close when a new test starts in their window.
bool IsKey(const Msg& msg, UINT vk) {
    return msg.message == WM_KEYDOWN && msg.wParam == vk;
}

// Selects the whole text after taking the focus, so the next scan replaces the refused one instead
// of being appended to it.
void SelectAll(Dialog& dlg, int editId) {
    Edit edit(dlg.GetDlgItem(editId).GetSafeHwnd());
    edit.SetFocus();
    edit.SetSel(0, -1);
}

}  // namespace

// --- CCheckLabelID ---------------------------------------------------------------------------

CCheckLabelID::CCheckLabelID(Hwnd owner, CDevTestSession* session, int windowIndex,
                             std::string deviceId)
    : CTipsDialog(kCheckLabelIdDialog, session, windowIndex, owner),
      deviceId_(std::move(deviceId)) {
    CloseOnNewTest();
}

bool CCheckLabelID::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    PlaceOverCell(0);
    SetWindowText("标签ID校验");
    SetDlgItemText(IDC_CHECKID_LABEL, "标签ID:");
    GotoDlgCtrl(IDC_CHECKID_EDIT);
    SetTimer(120, 300);
    // False tells the dialog code that the focus has been set here; true would let it move to the
    // default control.
    return false;
}

void CCheckLabelID::OnCancel() {
    // Cleared so that a cancelled dialog cannot hand back an ID.
    result_.clear();
    KillTimer(120);
    EndDialog(IDCANCEL);
}

void CCheckLabelID::OnTimer(UINT_PTR id) {
    if (id != 120) {
        return;
    }
    // Stopped during the check and armed again at the end, so ticks do not overlap.
    KillTimer(120);
    const Hwnd edit = GetDlgItem(IDC_CHECKID_EDIT).GetSafeHwnd();
    if (pl::ui::GetFocus() != edit) {
        GotoDlgCtrl(IDC_CHECKID_EDIT);
    }
    SetTimer(120, 300);
}

bool CCheckLabelID::PreTranslateMessage(Msg& msg) {
    if (IsKey(msg, VK_ESCAPE)) {
        return true;
    }
    if (IsKey(msg, VK_RETURN)) {
        const std::string text = GetDlgItemText(IDC_CHECKID_EDIT);
        // A text of exactly kScanCapacity bytes still passes; a longer one is refused whole, never
        // cut.
        if (text.size() > kScanCapacity) {
            MessageBox(this, kScanTooLong, std::string_view("提示"), MB_OK);
            // The message box runs while messages are still handled, so a new test may have closed
            // this dialog meanwhile. Its controls may be touched only if the window still exists.
            if (IsWindow(GetSafeHwnd())) {
                SelectAll(*this, IDC_CHECKID_EDIT);
            }
            return true;
        }
        result_ = text;
        KillTimer(120);
        EndDialog(IDOK);
        return true;
    }
    return CTipsDialog::PreTranslateMessage(msg);
}

// wParam names the window in which the new test starts; a message for another window leaves this
// prompt open. The focus timer is stopped before the window is destroyed.
LRESULT CCheckLabelID::OnNewTestForDialog(WPARAM wParam, LPARAM) {
    if (static_cast<int>(wParam) == windowIndex_) {
        KillTimer(120);
        CloseWith(IDCANCEL);
    }
    return 0;
}

// --- CInputVornIPCSNDlg ----------------------------------------------------------------------

CInputVornIPCSNDlg::CInputVornIPCSNDlg() : Dialog(kBrandSnDialog, nullptr) {}

bool CInputVornIPCSNDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText("输入品牌标签SN");
    SetDlgItemText(IDC_BRANDSN_PROMPT, "请输入品牌IPC标签上的流水号");
    SetDlgItemText(IDC_BRANDSN_LABEL, "S/N");
    GotoDlgCtrl(IDC_BRANDSN_EDIT);
    return false;
}

void CInputVornIPCSNDlg::OnCancel() {
    result_.clear();
    EndDialog(IDCANCEL);
}

bool CInputVornIPCSNDlg::PreTranslateMessage(Msg& msg) {
    if (IsKey(msg, VK_ESCAPE)) {
        return true;
    }
    if (IsKey(msg, VK_RETURN)) {
        const std::string text = GetDlgItemText(IDC_BRANDSN_EDIT);
        // The dialog ends only once the number is recorded. On a refusal it stays open with the
        // reason shown and the text selected for the next scan.
        if (CheckAndRegisterSn(text)) {
            result_ = text;
            EndDialog(IDOK);
        } else {
            SelectAll(*this, IDC_BRANDSN_EDIT);
        }
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

// Checks the shape first, so a malformed number never reaches the database, then records it. Both
// kinds of refusal end in the same message field, and an empty refusal means the number was
// accepted and recorded by this call.
bool CInputVornIPCSNDlg::CheckAndRegisterSn(const std::string& serial) {
    std::string refusal = CheckBrandSerialShape(serial, pl::FormatLocalTime("%Y%m%d"));
    if (refusal.empty()) {
        std::string error;
        const int r = RegisterSerialNumber(serial, error);
        if (r == kSnAlreadyUsed) {
            refusal = "该SN码已使用!";
        } else if (r != kSnRecorded) {
            // Refused rather than accepted unnoticed: an unrecorded number
            // could be given to a second camera.
            refusal = "数据库错误，SN未登记" + error;
            WriteLogPairStr("数据库错误，SN未登记", serial + " " + error);
        }
    }
    if (!refusal.empty()) {
        SetDlgItemText(IDC_BRANDSN_MESSAGE, refusal);
        return false;
    }
    return true;
}

// --- CInputSNDlg -----------------------------------------------------------------------------

CInputSNDlg::CInputSNDlg(Hwnd owner, CDevTestSession* session, int windowIndex)
    : CTipsDialog(kSnEntryDialog, session, windowIndex, owner) {
    CloseOnNewTest();
    OnCommand(IDC_SN_FULLSCREEN, [this] { ToggleFullScreen(); });
}

bool CInputSNDlg::OnInitDialog() {
    CTipsDialog::OnInitDialog();
    GotoDlgCtrl(IDC_SN_EDIT);
    // Places the dialog in the lower right of the preview cell, 30 above its bottom edge. With a
    // client area of 300 by 100 the size becomes 330 by 130; in a cell ending at 1000, 800 the
    // corner is then at 670, 640.
    const RECT r = CellRect();
    const RECT own = GetClientRect();
    const int width = own.right - own.left + 30;
    const int height = own.bottom - own.top + 30;
    MoveWindow(r.right - width, r.bottom - height - 30, width, height);
    SetTimer(1, 1000);
    return false;
}

void CInputSNDlg::OnCancel() {
    Close();
}

// An accepted serial leaves through here too, so the dialog code is IDCANCEL either way. What
// tells an accepted scan from a cancel is result_, which OnScan fills just before calling this.
void CInputSNDlg::Close() {
    KillTimer(1);
    CloseWith(IDCANCEL);
}

// The focus keeper. The focus the dialog takes is its edit's: a scanner
// types into whatever holds the focus, and the dialog window itself takes no
// text, so a focus left there (or on 全屏 after a click) would lose every
// later scan without a word.
void CInputSNDlg::OnTimer(UINT_PTR id) {
    if (id != 1) {
        return;
    }
    if (pl::ui::GetFocus() != GetDlgItem(IDC_SN_EDIT).GetSafeHwnd()) {
        GotoDlgCtrl(IDC_SN_EDIT);
    }
}

bool CInputSNDlg::PreTranslateMessage(Msg& msg) {
    if (IsKey(msg, VK_ESCAPE)) {
        return true;
    }
    if (IsKey(msg, VK_RETURN)) {
        OnScan();
        return true;
    }
    return CTipsDialog::PreTranslateMessage(msg);
}

// Handles one scan from end to end: extract the serial, log how it was found, show any complaint,
// check the length, register it, and ask when it is already known. Each message box may outlive
// the dialog, so the window is checked again after each one.
void CInputSNDlg::OnScan() {
    const std::string scanned = GetDlgItemText(IDC_SN_EDIT);
    const ScannedSn parsed = ParseScannedSn(scanned, segmentIndex);
    for (const auto& [name, text] : parsed.logPairs) {
        WriteLogPairStr(name, text);
    }
    // A message does not end the scan by itself. For unreadable JSON the parser returns both a
    // complaint and the whole text as the serial, and that text goes on through the steps below.
    if (!parsed.message.empty()) {
        MessageBox(this, parsed.message, std::nullopt, MB_OK);
        if (!IsWindow(GetSafeHwnd())) {
            return;
        }
    }
    // Shows the operator the serial that was extracted rather than the raw scan. When nothing was
    // extracted, this empties the field for the next scan.
    SetDlgItemText(IDC_SN_EDIT, parsed.serial);
    if (parsed.serial.empty()) {
        return;
    }
    // Measured after extraction, so a long QR text is fine as long as the serial taken from it
    // fits.
    if (parsed.serial.size() > kScanCapacity) {
        MessageBox(this, kScanTooLong, std::string_view("提示"), MB_OK);
        if (IsWindow(GetSafeHwnd())) {
            SelectAll(*this, IDC_SN_EDIT);
        }
        return;
    }
    std::string error;
    const int r = RegisterSerialNumber(parsed.serial, error);
    // An unregistered number is not taken: the dialog stays open and the same label can be scanned
    // again.
    if (r == kSnFailed) {
        MessageBox(this, "数据库错误，SN未登记" + error, std::string_view("提示"), MB_OK);
        if (IsWindow(GetSafeHwnd())) {
            SelectAll(*this, IDC_SN_EDIT);
        }
        return;
    }
    // A known serial is not refused outright, since the same camera may be tested twice; the
    // operator decides, and either answer is logged with the question.
    if (r == kSnAlreadyUsed) {
        const std::string question =
            pl::str::Format("SN:%s\n已有输入记录，可能重号，是否继续？", parsed.serial.c_str());
        const int answer = MessageBox(this, question, std::string_view("可能重号"), MB_YESNO);
        // The dialog may have closed under the question (NewTestMessage):
        // then nothing is taken.
        if (!IsWindow(GetSafeHwnd())) {
            return;
        }
        if (answer != IDYES) {
            WriteLogPairStrText(question, "选择终止");
            // Closes without touching result_, so the declined serial is not handed over.
            Close();
            return;
        }
        WriteLogPairStrText(question, "选择继续");
    }
    result_ = parsed.serial;
    Close();
}

// fullScreenNext_ holds what the next click will do. A click while it is true posts the request
// for full screen, changes the caption to the one for restoring, and flips the flag to false.
void CInputSNDlg::ToggleFullScreen() {
    PostCellFullScreen(fullScreenNext_, windowIndex_);
    SetDlgItemText(IDC_SN_FULLSCREEN, fullScreenNext_ ? "恢复" : "全屏");
    fullScreenNext_ = !fullScreenNext_;
}
