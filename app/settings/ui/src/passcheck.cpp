// CPASSCHECK (settings/ui/passcheck.h).
#include "settings/ui/passcheck.h"

#include <string.h>

#include "passcheck_dialog.h"
#include "pl/secrets.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "session/prompts.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

namespace {

// Asks the operator for a check code and verifies it against a stored secret.
// InstallCheckCodeWindow registers a callback that builds the dialog, hands it the maker and
// dealer texts, runs it modally and reports the outcome to the session. SetTexts has to run before
// DoModal, because OnInitDialog copies the stored texts into the controls once.
constexpr const char* kSecretName = "PassCheckCode";

}  // namespace

CPASSCHECK::CPASSCHECK(Wnd* parent) : Dialog(kPassCheckDialog, parent) {}

void CPASSCHECK::SetTexts(std::string makerName, std::string makerCode, std::string dealerName,
                          std::string dealerCode) {
    m_strMakerName = std::move(makerName);
    m_strMakerCode = std::move(makerCode);
    m_strDealerName = std::move(dealerName);
    m_strDealerCode = std::move(dealerCode);
}

void CPASSCHECK::ApplyTexts() {
    SetDlgItemText(IDC_PC_LBL_MAKER, "当前的 装机商：");
    SetDlgItemText(IDC_PC_LBL_DEALER, "当前的 经销商：");
    SetDlgItemText(IDC_PC_NOTICE, "请重新核对 装机商、经销商，并扫描验证 二维码验证码 !");
    SetDlgItemText(IDOK, "确定");
    SetDlgItemText(IDCANCEL, "取消");
}

bool CPASSCHECK::OnInitDialog() {
    Dialog::OnInitDialog();
    ApplyTexts();
    SetDlgItemText(IDC_PC_MAKER,
                   str::Format("%s (%s)", m_strMakerName.c_str(), m_strMakerCode.c_str()));
    SetDlgItemText(IDC_PC_DEALER,
                   str::Format("%s (%s)", m_strDealerName.c_str(), m_strDealerCode.c_str()));
    SelectInput();
    return false;  // the focus is set
}

void CPASSCHECK::SelectInput() {
    GotoDlgCtrl(IDC_PC_CODE);
    // The range 0 to -1 selects the whole text, so the next scan or keystroke replaces the old
    // code instead of adding to it.
    Edit(GetDlgItem(IDC_PC_CODE).GetSafeHwnd()).SetSel(0, -1);
}

void CPASSCHECK::OnBnClickedOk() {
    std::string typed = GetDlgItemText(IDC_PC_CODE);
    const VerifyResult result = VerifySecret(kSecretName, typed);
    // Wiped before the switch, since a message box would otherwise keep the typed code in memory
    // while it waits.
    pl::WipeSecret(typed);
    switch (result) {
        case VerifyResult::Match:
            EndDialog(IDOK);
            return;
        case VerifyResult::Mismatch:
            MessageBox(this, "校验码输入错误！", std::string_view("提示"), MB_OK | MB_ICONSTOP);
            break;
        case VerifyResult::Missing:
            // No built-in code and no empty code: without the station's entry
            // nothing passes.
            MessageBox(this, "未配置校验码，无法校验!", std::string_view("提示"),
                       MB_OK | MB_ICONSTOP);
            break;
    }
    SelectInput();
}

void InstallCheckCodeWindow() {
    SetCheckCodePrompt([](const CheckCodePromptArgs& args) -> int {
        CPASSCHECK dlg(nullptr);
        dlg.SetTexts(args.makerName, args.makerCode, args.dealerName, args.dealerCode);
        // Only a matching code yields IDOK; any other way out, a failed DoModal included, reaches
        // the session as IDCANCEL.
        return dlg.DoModal() == IDOK ? IDOK : IDCANCEL;
    });
}
