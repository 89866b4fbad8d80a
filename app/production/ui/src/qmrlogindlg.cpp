// CQMRLoginDlg (see production/ui/qmrlogindlg.h).
#include "production/ui/qmrlogindlg.h"

#include "common/logfile.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/ui/resources.h"
#include "pl/ui/services.h"
#include "platform/platformlogin.h"
#include "platform/postraw.h"
#include "platform/qmrreply.h"
#include "platform/rememberedpassword.h"
#include "platform/taviid.h"
#include "qmrlogin_dialog.h"
#include "settings/stationini.h"

using namespace production::res;

namespace {

// Logs an operator in to the QMR server, or out again when the dialog is opened while logged in.
// Opening loads the server address, the last account and, if remembered, the password, and may log
// in at once without showing the dialog. Button, Enter key and automatic login all go through
// RunLogin, which reads the fields, calls the login that fits m_bOwnershipMode and keeps the
// account, password, token and maker data in members. The server address must be loaded before any
// request, since the logins and HttpPostRaw send to it. Passwords and tokens are wiped when
// replaced and on destruction.
constexpr int kProgramIcon = 128;
constexpr size_t kAccountMax = 520;

// Limits the account to kAccountMax bytes before it is written to the settings: 530 bytes become
// 520, and a shorter text passes unchanged.
std::string CutAccount(std::string text) {
    if (text.size() > kAccountMax) {
        text.resize(kAccountMax);
    }
    return text;
}

}  // namespace

CQMRLoginDlg::CQMRLoginDlg(pl::ui::Wnd* parent)
    : Dialog(kQmrLoginDialog, parent), m_strIniPath(cfg::StationIniPath()) {
    OnCommand(IDC_QMR_LOGIN, [this] { OnBnClickedLogin(); });
    OnCommand(IDC_QMR_REMEMBER, [this] { OnBnClickedRememberPw(); });
}

// The password and token outlive a successful login in these members, so they are wiped here
// rather than merely freed.
CQMRLoginDlg::~CQMRLoginDlg() {
    qvplatform::WipeText(m_strPassword);
    qvplatform::WipeText(m_strLoginToken);
}

std::string CQMRLoginDlg::LoadServerAddress(const std::string& /*iniPath*/, bool toolApi) {
    // The station's file is the only settings file (QmrLoadServerAddress).
    return QmrLoadServerAddress(toolApi);
}

bool CQMRLoginDlg::CheckReply(std::string_view reply, std::string& error, bool ownershipCodes) {
    return QmrCheckReply(reply, error, ownershipCodes);
}

bool CQMRLoginDlg::RequestToken(const std::string& base, std::string& requestId, std::string& nonce,
                                std::string& error) {
    return qvplatform::RequestToken(base, requestId, nonce, error);
}

bool CQMRLoginDlg::AllocateTaviId(const std::string& base, const std::string& loginToken,
                                  const std::string& taviidType, std::string& deviceId,
                                  const std::string& toolId, std::string& error) {
    return qvplatform::AllocateTaviId(base, loginToken, taviidType, deviceId, toolId, error);
}

// Posts to m_strServerAddr, which LoadLoginInfo fills, so a call before the dialog has been
// initialised would use whatever address the member held.
int CQMRLoginDlg::HttpPostRaw(const std::string& path, std::string& reply, int verbNumber) const {
    return qvplatform::PostRaw(m_strServerAddr, path, reply, verbNumber);
}

// Wipes the caller's token first, so a refused login cannot leave an earlier token behind. The
// reason for a refusal is boxed here, and callers need not report it again.
bool CQMRLoginDlg::ToolLogin(const std::string& account, const std::string& password,
                             std::string& token) {
    qvplatform::WipeText(token);
    qvplatform::QmrLoginResult r = qvplatform::QmrToolLogin(m_strServerAddr, account, password);
    if (!r.ok) {
        pl::ui::AfxMessageBox(r.box);
        return false;
    }
    token = std::move(r.token);
    return true;
}

// Same contract as ToolLogin, with the maker's code and name as further results. All three outputs
// are emptied up front and filled only on success.
bool CQMRLoginDlg::OwnershipToolLogin(const std::string& account, const std::string& password,
                                      std::string& token, std::string& makerCode,
                                      std::string& makerName) {
    qvplatform::WipeText(token);
    makerCode.clear();
    makerName.clear();
    qvplatform::QmrLoginResult r =
        qvplatform::QmrOwnershipToolLogin(m_strServerAddr, account, password);
    if (!r.ok) {
        pl::ui::AfxMessageBox(r.box);
        return false;
    }
    token = std::move(r.token);
    makerCode = std::move(r.makerCode);
    makerName = std::move(r.makerName);
    return true;
}

bool CQMRLoginDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    QImage icon = pl::ui::LoadIcon(kProgramIcon);
    if (!icon.isNull()) {
        SetIcon(icon);
    }
    SetWindowText("用户登录");
    m_strLoginIniPath.clear();
    // May run the whole automatic login, including its error box, before the dialog is first
    // shown.
    LoadLoginInfo();
    // The automatic login may already have ended the dialog, so the window is checked before its
    // controls are touched again.
    if (!IsWindow(GetSafeHwnd())) {
        return false;
    }
    // With an account already filled in, the operator goes straight to the password.
    GotoDlgCtrl(GetDlgItemText(IDC_QMR_ACCOUNT).empty() ? IDC_QMR_ACCOUNT : IDC_QMR_PASSWORD);
    return false;  // the focus is set
}

void CQMRLoginDlg::OnShowWindow(bool show, pl::UINT status) {
    Dialog::OnShowWindow(show, status);
}

// Fills the fields from the station's settings, then either tries the automatic login or, when
// already logged in, turns the dialog into a logout page. The address has to come first because
// RunLogin sends to it.
void CQMRLoginDlg::LoadLoginInfo() {
    m_strServerAddr = LoadServerAddress(m_strIniPath, m_bOwnershipMode);
    WriteLogPair("登录页面 QMR产测接口的服务器域名", m_strServerAddr);
    m_strLoginIniPath = cfg::StationIniPath();
    // The length passed is one more than CutAccount's limit, 521 against 520; change the two
    // together.
    const std::string account =
        pl::ProfileString(m_strLoginIniPath, "QMRLoginInfo", "Account", "", kAccountMax + 1);
    if (!account.empty()) {
        SetDlgItemText(IDC_QMR_ACCOUNT, account);
    }
    std::string remembered;
    if (cfg::ReadInt(cfg::QMRLoginInfo::RecordPW, cfg::kSettingsWnd) == 1) {
        CheckDlgButton(IDC_QMR_REMEMBER, pl::BST_CHECKED);
        remembered = cfg::ReadRememberedPassword();
        SetDlgItemText(IDC_QMR_PASSWORD, remembered);
    }
    // Decided before the wipe below, which would make the remembered password look empty. All
    // three conditions are needed: a password to use, no login yet, and automatic login allowed.
    const bool autoLogin = !remembered.empty() && !m_bLoggedIn && m_bAutoLogin;
    qvplatform::WipeText(remembered);
    if (autoLogin) {
        // RunLogin takes the account and password from the controls, so both must be filled in by
        // now. If it fails, the password field is emptied and the dialog opens for manual entry.
        RunLogin();
        if (ModalResult().has_value()) {
            return;  // logged in: ends before it is shown
        }
    }
    if (m_bLoggedIn) {
        // While logged in the fields are locked and the same button logs out; OnBnClickedLogin
        // tells the two uses apart by m_bLoggedIn.
        GetDlgItem(IDC_QMR_ACCOUNT).EnableWindow(false);
        GetDlgItem(IDC_QMR_PASSWORD).EnableWindow(false);
        SetDlgItemText(IDC_QMR_LOGIN, "取消登录");
    }
}

void CQMRLoginDlg::OnBnClickedLogin() {
    if (!m_bLoggedIn) {
        RunLogin();
        return;
    }
    const std::string question =
        pl::str::Format("确定退出当前已登录的账号 (%s) ？", m_strAccount.c_str());
    WriteLogPair("登录状态", question);
    if (pl::ui::MessageBox(this, question, std::string_view("登录"),
                           pl::MB_YESNO | pl::MB_ICONQUESTION) == pl::IDYES) {
        m_bLoggedIn = false;
        // Logout ends with IDOK just as a successful login does, so the dialog's result alone does
        // not tell a caller which of the two took place.
        EndDialog(pl::IDOK);
    }
}

void CQMRLoginDlg::RunLogin() {
    std::string account = GetDlgItemText(IDC_QMR_ACCOUNT);
    std::string password = GetDlgItemText(IDC_QMR_PASSWORD);
    // Common end of a failed attempt: empties the password field, puts the focus there and wipes
    // the local copy. The account stays for the next try.
    auto refuse = [&] {
        SetDlgItemText(IDC_QMR_PASSWORD, "");
        GotoDlgCtrl(IDC_QMR_PASSWORD);
        qvplatform::WipeText(password);
    };
    if (account.empty() || password.empty()) {
        refuse();
        return;
    }
    std::string token, makerCode, makerName;
    const bool ok = m_bOwnershipMode
                        ? OwnershipToolLogin(account, password, token, makerCode, makerName)
                        : ToolLogin(account, password, token);
    if (!ok) {
        refuse();
        return;
    }
    m_strAccount = account;
    // The old value is wiped before the assignment, because assigning alone gives no guarantee
    // that the former characters are overwritten. The token below is treated the same way.
    qvplatform::WipeText(m_strPassword);
    m_strPassword = password;
    qvplatform::WipeText(m_strLoginToken);
    m_strLoginToken = std::move(token);
    m_strMakerCode = std::move(makerCode);
    m_strMakerName = std::move(makerName);
    // Must run before EndDialog, as it still reads the account field and the remember box.
    SaveLoginInfo(account, password);
    qvplatform::WipeText(password);
    EndDialog(pl::IDOK);
}

// Called only after an accepted login, so a mistyped account or password does not reach the
// settings. The password is written only if the box is ticked; otherwise the flag is 0 and
// LoadLoginInfo does not read one.
void CQMRLoginDlg::SaveLoginInfo(const std::string& /*account*/, const std::string& password) {
    const bool remember = IsDlgButtonChecked(IDC_QMR_REMEMBER) == pl::BST_CHECKED;
    cfg::WriteText(cfg::QMRLoginInfo::Account, CutAccount(GetDlgItemText(IDC_QMR_ACCOUNT)));
    cfg::WriteInt(cfg::QMRLoginInfo::RecordPW, remember ? 1 : 0);
    if (remember) {
        cfg::WriteRememberedPassword(password);
    }
}

// Unticking takes effect at once. Ticking before login writes nothing here, because SaveLoginInfo
// records the choice once the login succeeds.
void CQMRLoginDlg::OnBnClickedRememberPw() {
    if (IsDlgButtonChecked(IDC_QMR_REMEMBER) != pl::BST_CHECKED) {
        cfg::WriteInt(cfg::QMRLoginInfo::RecordPW, 0);
    } else if (m_bLoggedIn) {
        cfg::WriteInt(cfg::QMRLoginInfo::RecordPW, 1);
    }
}

// Handles keys before the dialog does. Escape is swallowed, so it does not close the dialog. Enter
// moves from account to password and from password to the login; with the focus elsewhere it goes
// to the base class.
bool CQMRLoginDlg::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_KEYDOWN) {
        if (msg.wParam == pl::VK_ESCAPE) {
            return true;
        }
        if (msg.wParam == pl::VK_RETURN) {
            const pl::ui::Hwnd focus = pl::ui::GetFocus();
            if (focus == GetDlgItem(IDC_QMR_PASSWORD).GetSafeHwnd()) {
                // When logged in, Enter is still consumed but starts nothing, so it cannot trigger
                // a second login.
                if (!m_bLoggedIn) {
                    RunLogin();
                }
                return true;
            }
            if (focus == GetDlgItem(IDC_QMR_ACCOUNT).GetSafeHwnd()) {
                GotoDlgCtrl(IDC_QMR_PASSWORD);
                return true;
            }
        }
    }
    return Dialog::PreTranslateMessage(msg);
}

// Lets the dialog close without a question when logged in. Otherwise the operator must answer yes
// to a warning that the locally configured ownership settings will be used.
bool CQMRLoginDlg::ConfirmClose() {
    if (m_bLoggedIn) {
        return true;
    }
    WriteLogText(
        "QMR还未登录成功，无法获取最新的经销商信息! 确认要退出吗？退出将使用 本地配置的ID归属设置");
    return pl::ui::MessageBox(this,
                              "QMR还未登录成功，无法获取最新的经销商信息! "
                              "确认要退出吗？\r\n\r\n退出将使用 本地配置的ID归属设置。",
                              std::string_view("警告！"), pl::MB_YESNO) == pl::IDYES;
}
