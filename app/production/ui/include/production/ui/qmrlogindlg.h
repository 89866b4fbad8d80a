// production/ui/qmrlogindlg.h - CQMRLoginDlg, the installer-tool platform
// login (dialog 166), and the confirmation of a logout.
//
// The settings window runs it modally on the GUI thread (its
// RunPlatformLoginDialog), always in ownership mode. The caller sets the
// logged-in flag, the mode and the automatic-login flag (in logout mode also
// the account), runs DoModal and reads the fields afterwards:
//  - login mode, IDOK: logged in; account, password, token, maker code and
//    name are filled;
//  - logout mode, IDOK with m_bLoggedIn false: the operator confirmed;
//  - anything else: nothing changed.
//
// Invariants:
//  (1) The typed password lives only in the password field and in
//      m_strPassword after a successful login; local copies are wiped and
//      nothing logs it. The remembered password is stored protected
//      (platform/rememberedpassword.h).
//  (2) A remembered password with automatic login in login mode logs in from
//      OnInitDialog: success ends with IDOK before the window is ever shown;
//      a failure shows its box first, then the dialog with an empty password.
//  (3) Escape never closes the window; Enter logs in from the password field
//      and moves on from the account field; only a login or a confirmed
//      logout ends it with IDOK.
#pragma once

#include <string>
#include <string_view>

#include "pl/ui/dialog.h"

class CQMRLoginDlg : public pl::ui::Dialog {
  public:
    explicit CQMRLoginDlg(pl::ui::Wnd* parent = nullptr);
    ~CQMRLoginDlg() override;

    bool m_bLoggedIn = false;       // set by the caller: true is logout mode
    bool m_bOwnershipMode = false;  // ownership login (else production-tool login)
    std::string m_strAccount;
    std::string m_strPassword;
    std::string m_strLoginToken;
    std::string m_strMakerCode;   // "producterId" as decimal text
    std::string m_strMakerName;   // "nickName" in GBK
    std::string m_strServerAddr;  // the base address in use
    std::string m_strIniPath;     // "<program folder>\Quorvex.ini"
    bool m_bAutoLogin = true;
    std::string m_strLoginIniPath;  // the same path, set at each opening

    // The platform's base address and reply check (platform/qmrreply.h).
    static std::string LoadServerAddress(const std::string& iniPath, bool toolApi);
    static bool CheckReply(std::string_view reply, std::string& error, bool ownershipCodes);

    // The two logins; a failure shows its own box. The outputs are emptied
    // first and stay empty on failure.
    bool ToolLogin(const std::string& account, const std::string& password, std::string& token);
    bool OwnershipToolLogin(const std::string& account, const std::string& password,
                            std::string& token, std::string& makerCode, std::string& makerName);
    // The platform's one-time request token and the allocation of a cloud
    // ID (platform/taviid.h); no box, the error text says what failed.
    static bool RequestToken(const std::string& base, std::string& requestId, std::string& nonce,
                             std::string& error);
    static bool AllocateTaviId(const std::string& base, const std::string& loginToken,
                               const std::string& taviidType, std::string& deviceId,
                               const std::string& toolId, std::string& error);
    // The plain request to m_strServerAddr as a host name
    // (platform/postraw.h): 0 with the whole reply, the status, or -1 to -5;
    // verb numbers 0 POST, 1 GET, 2 HEAD, 3 PUT, 5 DELETE. Logs nothing.
    int HttpPostRaw(const std::string& path, std::string& reply, int verbNumber) const;

    void OnBnClickedLogin();       // button 1501
    void OnBnClickedRememberPw();  // box 1502
    bool PreTranslateMessage(pl::ui::Msg& msg) override;
    // Offered for a close that asks first; not wired to the close box.
    bool ConfirmClose();

  protected:
    bool OnInitDialog() override;
    void OnShowWindow(bool show, pl::UINT status) override;
    // Enter never ends the dialog by itself (see invariant 3).
    void OnOK() override {}

  private:
    void LoadLoginInfo();
    void SaveLoginInfo(const std::string& account, const std::string& password);
    void RunLogin();
};
