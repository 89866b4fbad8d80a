// production/ui/mescheckempdlg.h - CMES_CheckEmpDlg (dialog 163): a worker
// scans the MES employee barcode into a hidden field and the line's MES
// confirms it (production/mescheckemp.h).
//
// The opener sets the MES host ("host" or "host:port"), path, device and
// station (or all four from the session's MES configuration with
// SetMesConfig), runs DoModal on the GUI thread and gets IDOK only for a
// confirmed barcode; IDCANCEL from button 2 or the close box.
//
// Invariants:
//  (1) OK (button 1 or Enter) with an empty field shows "请输入有效的员工条码"
//      and sends nothing; a refused or failed check shows its error (the
//      barcode as "******") and keeps the dialog open.
//  (2) The barcode never reaches a log line or a message box.
//  (3) The check blocks the dialog until the factory client's budgets end it.
#pragma once

#include <string>

#include "pl/ui/dialog.h"

struct MesConfig;

class CMES_CheckEmpDlg : public pl::ui::Dialog {
  public:
    explicit CMES_CheckEmpDlg(pl::ui::Wnd* parent = nullptr);
    ~CMES_CheckEmpDlg() override;

    std::string m_strMesHost;
    std::string m_strMesPath;
    std::string m_strDevice;
    std::string m_strStation;

    // ApiServer, ApiURL, DeviceId and StationName of the line's MES.
    void SetMesConfig(const MesConfig& cfg);
    bool CheckEmp(const std::string& barcode, std::string& error);
    void OnBnClickedOk();

  protected:
    void OnOK() override { OnBnClickedOk(); }
};
