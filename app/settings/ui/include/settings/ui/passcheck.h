// settings/ui/passcheck.h - CPASSCHECK, the check-code window.
//
// At the intervals the station sets, the test session asks the operator to
// confirm that the station still records identity ownership for the right
// maker and dealer: the window shows both and takes the check code that the
// operator scans from a QR code (a scanner types it and ends with Enter) or
// types. It runs modally on the session's test thread (its owner), never on
// the GUI thread's behalf, and touches only its own controls.
//
// The check code is the verify-only station secret "PassCheckCode"
// (`plsecret set-hash PassCheckCode`): the window compares the typed text
// itself, byte for byte as typed (no trimming, letter case counts, an empty
// text like any other) against its PBKDF2 hash in constant time. The
// expected code never exists in the program; the typed text is never shown
// elsewhere, never logged, and its copy is wiped after the comparison.
//
// Results of the modal run: IDOK when the code matched; IDCANCEL when the
// window was closed (Escape, close box). A wrong code shows "校验码输入错误！"
// and selects the whole input, so the next scan replaces it; no limit on
// attempts. Without the entry every code is refused with "未配置校验码，无法校验!"
// and the window stays open until the operator closes it. The window does not
// close itself when the camera leaves: the session decides afterwards.
#pragma once

#include <string>

#include "pl/ui/dialog.h"

class CPASSCHECK : public pl::ui::Dialog {
  public:
    explicit CPASSCHECK(pl::ui::Wnd* parent = nullptr);

    // The station's current maker and dealer, set before the modal run.
    void SetTexts(std::string makerName, std::string makerCode, std::string dealerName,
                  std::string dealerCode);

    void ApplyTexts();
    void OnBnClickedOk();

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnBnClickedOk(); }

  private:
    void SelectInput();

    std::string m_strMakerName;
    std::string m_strMakerCode;
    std::string m_strDealerName;
    std::string m_strDealerCode;
};

// Puts the window behind the test sessions' check-code prompt (start-up).
void InstallCheckCodeWindow();
