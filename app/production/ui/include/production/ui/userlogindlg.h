// production/ui/userlogindlg.h - CUserLoginDlg (dialog 157): a worker logs
// in to the factory test server with a position number and an employee
// number (production/emplogin.h) and hands both back to the opener.
//
// The opener gives two strings, runs DoModal on the GUI thread and reads
// them after IDOK: both hold the trimmed numbers of the accepted login.
//
// Invariants:
//  (1) Escape never closes the window; Enter in the position field only
//      moves to the employee field; Enter in the employee field logs in
//      (both fields filled) or empties and focuses the employee field.
//  (2) Only an accepted login (or Enter with neither field focused, the
//      framework's OK) ends the dialog with IDOK; a refused or failed login
//      shows its box, empties the employee field and keeps the position.
//  (3) The employee number reaches no log line and no box; the employee
//      field hides its characters.
//  (4) An accepted login and the OK path store the position number as
//      [RecordInfo] OperatingNum, which the next opening shows again.
//  (5) A login blocks the dialog for at most the plain request's budgets
//      per phase.
#pragma once

#include <string>

#include "pl/ui/dialog.h"

class CUserLoginDlg : public pl::ui::Dialog {
  public:
    CUserLoginDlg(std::string& position, std::string& employee, pl::ui::Wnd* parent = nullptr);
    ~CUserLoginDlg() override;

    bool PreTranslateMessage(pl::ui::Msg& msg) override;
    void LoadOperatingNum();
    // 0 accepted, -1 refused by the server, -2 request failed; a non-zero
    // result shows its box.
    int ProductionLogin(const std::string& employee, const std::string& position);
    // The plain request to [FactoryTestServer] Host (production/emplogin.h).
    static int HttpRequest(const std::string& path, std::string& reply, int verbNumber);

  protected:
    bool OnInitDialog() override;
    void OnShowWindow(bool show, pl::UINT status) override;
    void OnOK() override;

  private:
    void Login();
    void RefuseEmployee();

    std::string& m_employee;
    std::string& m_position;
    std::string m_strIniPath;  // "<program folder>\Quorvex.ini"
};
