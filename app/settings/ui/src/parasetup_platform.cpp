// CParaSetup: the installer-tool platform login at every opening, the login
// button, the window title that shows the login, and the maker and dealers
// the account brings. The token lives only in this window's memory.
#include <string>
#include <vector>

#include "common/logfile.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "platform/dealerlist.h"
#include "platform/platformform.h"
#include "platform/qmrreply.h"
#include "production/ui/qmrlogindlg.h"
#include "settings/listsections.h"
#include "settings/ui/parasetup.h"
#include "settings_dialog.h"

using namespace pl;
using namespace pl::ui;
using namespace settings::res;

// Overwrites the characters before clearing, because clear() alone sets the length to zero and may
// leave the text in the buffer. The volatile pointer keeps the compiler from dropping writes whose
// result is not read again. The order matters: after clear() the loop would have no length to work
// with. An empty token passes straight through.
void CParaSetup::WipeLoginToken() {
    volatile char* bytes = m_strLoginToken.data();
    for (std::size_t i = 0; i < m_strLoginToken.size(); ++i) {
        bytes[i] = '\0';
    }
    m_strLoginToken.clear();
}

// Runs the login dialog modally and carries values in and out, without touching the login state of
// this window; the callers decide what to adopt. The account and the mode are returned even after
// a cancel.
CParaSetup::PlatformLoginResult CParaSetup::RunPlatformLoginDialog(
    const PlatformLoginRequest& request) {
    CQMRLoginDlg dlg(this);
    dlg.m_bLoggedIn = request.loggedInMode;
    dlg.m_bOwnershipMode = request.ownershipLogin;
    dlg.m_bAutoLogin = request.autoLogin;
    dlg.m_strAccount = request.account;
    PlatformLoginResult result;
    result.endedOk = dlg.DoModal() == IDOK;
    result.loggedInMode = dlg.m_bLoggedIn;
    result.account = dlg.m_strAccount;
    // Token and maker are taken only from a confirmed new login. When the dialog was opened for an
    // existing login, these fields stay empty and must not be copied over the current ones.
    if (result.endedOk && !request.loggedInMode) {
        result.token = std::move(dlg.m_strLoginToken);
        result.makerCode = dlg.m_strMakerCode;
        result.makerName = dlg.m_strMakerName;
    }
    return result;
}

// Puts the window into the logged-out state and reloads the server address. It is called before
// the automatic login, which needs both the cleared flag and the address.
void CParaSetup::ResetPlatformLogin() {
    m_bLoggedIn = false;
    m_strAccount.clear();
    WipeLoginToken();
    m_strPlatformAddr = QmrLoadServerAddress(true);
    WriteLogPair("登录页面 QMR产测接口的服务器域名", m_strPlatformAddr);
}

// Logs in and adopts the account's maker and dealers. The opening calls it with autoLogin true,
// the login button with false. It does nothing while a login is active.
void CParaSetup::PlatformLogin(bool autoLogin) {
    if (m_bLoggedIn) {
        return;
    }
    PlatformLoginRequest request;
    request.loggedInMode = false;
    request.ownershipLogin = true;
    request.autoLogin = autoLogin;
    request.account = m_strAccount;
    PlatformLoginResult result = RunPlatformLoginDialog(request);
    // On failure the login state stays as it was, the button offers a new attempt, and the maker
    // and dealer lists keep their local entries.
    if (!result.endedOk) {
        SetDlgItemText(IDC_LOGOUT, "登录");
        Show(IDC_LOGOUT, true);
        WriteLog("登录失败，ID归属信息 将会从本地获取！");
        Afx("登录失败，ID归属信息 将会从本地获取！");
        return;
    }
    m_bLoggedIn = true;
    m_strAccount = result.account;
    m_strLoginToken = std::move(result.token);
    m_strMakerCodeByLogin = result.makerCode;
    m_strMakerNameByLogin = result.makerName;
    // Only the captions are written here; the received maker code and name are not passed to the
    // log.
    WriteLogText("登录QMR获取的 装机商代码");
    WriteLogText("登录QMR获取的 装机商名称");
    Show(IDC_LOGOUT, true);
    UpdateLoginTitle(m_strAccount, true);
    SetDlgItemText(IDC_LOGOUT, "退出登录");
    if (!m_strMakerCodeByLogin.empty()) {
        // The platform may spell the code in another case than the station
        // file; the same maker is not listed twice.
        int found = -1;
        // Compares without regard to case, so "AB12" from the platform finds "ab12" in the list.
        // The index found is used for the name list too, which requires both lists to hold the
        // same maker at the same position.
        for (int i = 0; i < m_cbMakerCode.GetCount(); ++i) {
            if (str::CompareNoCase(m_cbMakerCode.GetLBText(i), m_strMakerCodeByLogin) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            const std::string name = cfg::StripLineBreaks(m_strMakerNameByLogin);
            const std::string code = cfg::StripLineBreaks(m_strMakerCodeByLogin);
            // The code and name come from the platform: AppendListEntry
            // refuses a code that would add a key or a section.
            if (cfg::AppendListEntry(cfg::Maker::kList, code, name) == cfg::kListKeyRefused) {
                WriteLogPair("登录QMR获取的 装机商代码无效，未加入列表", code);
            } else {
                // Name and code are added together to keep the two lists in step. A refused code
                // skips this, so found stays -1 and the selection below is left alone.
                m_cbMaker.AddString(name);
                found = m_cbMakerCode.AddString(code);
            }
        }
        // The maker given by the account is selected in both lists, and the name list is disabled
        // so that it cannot be changed by hand.
        if (found >= 0) {
            m_cbMaker.SetCurSel(found);
            m_cbMakerCode.SetCurSel(found);
            Enable(IDC_MAKER, false);
        }
    }
    std::vector<std::string> codes, names;
    // Codes and names belong together by index, and the loop relies on a name for each code. If
    // the request fails, the login remains valid and no dealers are added.
    if (FetchDealerList(m_strLoginToken, codes, names)) {
        for (std::size_t i = 0; i < codes.size(); ++i) {
            AddDealer(codes[i], names[i]);
        }
    }
}

// Builds the window text from the stored title, so repeated calls do not pile up suffixes. With
// title "T" and account "u1" it gives "T  (已登录: u1)"; when logged out it gives "T  (未登录)" and
// ignores the account.
void CParaSetup::UpdateLoginTitle(const std::string& account, bool loggedIn) {
    SetWindowText(str::Format("%s  (%s%s)", m_strTitle.c_str(), loggedIn ? "已登录: " : "未登录",
                              loggedIn ? account.c_str() : ""));
}

// One button for both directions: without a login it starts one by hand, otherwise it opens the
// dialog in logged-in mode, where the user can log out.
void CParaSetup::OnBnClickedLogin() {
    if (!m_bLoggedIn) {
        PlatformLogin(false);
        return;
    }
    PlatformLoginRequest request;
    request.loggedInMode = true;
    request.ownershipLogin = true;
    request.account = m_strAccount;
    const PlatformLoginResult result = RunPlatformLoginDialog(request);
    // It counts as a logout only when the dialog was confirmed and has also cleared its logged-in
    // flag. A cancel, or a confirmation with the flag still set, keeps account and token.
    if (!result.endedOk || result.loggedInMode) {
        return;
    }
    m_bLoggedIn = false;
    m_strAccount.clear();
    WipeLoginToken();
    UpdateLoginTitle("", false);
    WriteLogPairText("登录状态", "已退出登录");
    SetDlgItemText(IDC_LOGOUT, "登录");
}

// Wraps the platform request and reports a failure to the user. The qvplatform:: prefix is needed
// because the member has the same name and would otherwise hide that function.
bool CParaSetup::FetchDealerList(const std::string& token, std::vector<std::string>& codes,
                                 std::vector<std::string>& names) {
    std::string error;
    if (!qvplatform::FetchDealerList(m_strPlatformAddr, token, codes, names, error)) {
        // The error text goes through RedactLoginToken() before display, as it could carry the
        // token used in the request.
        Afx("请求经销商列表失败，" + qvplatform::RedactLoginToken(error));
        return false;
    }
    return true;
}

// Adds a dealer to the station file and to both lists, unless the code is already listed. Unlike
// the maker search this comparison is exact, so "ab1" and "AB1" are two dealers. An entry without
// a code or a name is ignored.
void CParaSetup::AddDealer(const std::string& code, const std::string& name) {
    if (code.empty() || name.empty()) {
        return;
    }
    for (int i = 0; i < m_cbDealerCode.GetCount(); ++i) {
        if (m_cbDealerCode.GetLBText(i) == code) {
            return;
        }
    }
    const std::string cleanCode = cfg::StripLineBreaks(code);
    const std::string cleanName = cfg::StripLineBreaks(name);
    // The file comes first: a refused code must not appear in the window either. Any other result
    // lets the dealer into the lists.
    if (cfg::AppendListEntry(cfg::Dealer::kList, cleanCode, cleanName) == cfg::kListKeyRefused) {
        WriteLogPair("解析请求的经销商列表 - 经销商代码无效，未加入列表", cleanCode);
        return;
    }
    // The logged number is the count before the addition, which is the zero-based position of the
    // new entry: with three dealers listed, the fourth is logged as 3.
    WriteLogPair("解析请求的经销商列表 - 找不到 对应经销商 则新增",
                 str::Format("列表序号：%d，经销商：%s，经销商代码：%s", m_cbDealerCode.GetCount(),
                             cleanName.c_str(), cleanCode.c_str()));
    // Both lists grow together, so that a dealer's name and code share one index.
    m_cbDealer.AddString(cleanName);
    m_cbDealerCode.AddString(cleanCode);
}
