// CAuthDlg (session/authdlg.h).
#include "session/authdlg.h"

#include <string.h>

#include <string>

#include "pl/secrets.h"
#include "pl/ui/services.h"
#include "unlock_dialog.h"

using namespace pl;
using namespace pl::ui;
using session::res::IDC_AUTH_LABEL;
using session::res::IDC_AUTH_PASSWORD;

namespace {

// This names the entry VerifySecret compares the typed text with. The password itself is not in
// this code.
constexpr const char* kSecretName = "SettingsUnlockPassword";
// The Windows edit held 127 bytes and a terminator in the 128-byte buffer.
constexpr std::size_t kMaxPasswordBytes = 127;

}  // namespace

CAuthDlg::CAuthDlg(Wnd* parent) : Dialog(session::res::kUnlockDialog, parent) {}

bool CAuthDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText("解锁设置");
    SetDlgItemText(IDOK, "确定");
    SetDlgItemText(IDCANCEL, "取消");
    SetDlgItemText(IDC_AUTH_LABEL, "输入密码");
    return true;
}

// EndDialog is called only on a match. A mismatch, a missing entry or an overlong text shows a
// message and returns, so the dialog stays open for another try.
void CAuthDlg::OnOK() {
    std::string typed = GetDlgItemText(IDC_AUTH_PASSWORD);
    // The size counts bytes, not characters, so 127 bytes pass and 128 are refused. This path
    // returns early and therefore needs its own wipe.
    if (typed.size() > kMaxPasswordBytes) {
        pl::WipeSecret(typed);
        MessageBox(this, "密码超过长度!", std::string_view(""), MB_OK);
        return;
    }
    VerifyResult result = VerifySecret(kSecretName, typed);
    // The wipe comes before the switch because the message boxes wait for the user, and the plain
    // text would otherwise stay in memory meanwhile.
    pl::WipeSecret(typed);
    switch (result) {
        case VerifyResult::Match:
            EndDialog(IDOK);
            return;
        case VerifyResult::Mismatch:
            MessageBox(this, "解锁失败，密码错误!", std::string_view(""), MB_OK);
            return;
        case VerifyResult::Missing:
            // No built-in fallback: without the station's entry nothing unlocks.
            MessageBox(this, "未配置解锁密码，无法解锁!", std::string_view(""), MB_OK);
            return;
    }
}
