// The MES employee-barcode check dialog (see mescheckempdlg.h).
#include "production/ui/mescheckempdlg.h"

#include "common/logfile.h"
#include "mescheckemp_dialog.h"
#include "pl/ui/services.h"
#include "production/mescheckemp.h"
#include "production/uploadfields.h"

using namespace production::res;

// Asks for an employee barcode and closes with IDOK once the MES check accepts it. SetMesConfig
// copies the server and station values into the dialog, and CheckEmp builds its target from those
// copies, so the configuration has to be set before the operator confirms. A refused barcode
// leaves the dialog open for another try.
CMES_CheckEmpDlg::CMES_CheckEmpDlg(pl::ui::Wnd* parent) : Dialog(kMesCheckEmpDialog, parent) {}

CMES_CheckEmpDlg::~CMES_CheckEmpDlg() = default;

void CMES_CheckEmpDlg::SetMesConfig(const MesConfig& cfg) {
    m_strMesHost = cfg.apiServer;
    m_strMesPath = cfg.apiUrl;
    m_strDevice = cfg.deviceId;
    m_strStation = cfg.stationName;
}

bool CMES_CheckEmpDlg::CheckEmp(const std::string& barcode, std::string& error) {
    const MesEmpTarget target{m_strMesHost, m_strMesPath, m_strDevice, m_strStation};
    return MES_CheckEmp(target, barcode, error);
}

void CMES_CheckEmpDlg::OnBnClickedOk() {
    const std::string barcode = GetDlgItemText(IDC_MES_EMP_BARCODE);
    std::string error;
    if (!barcode.empty()) {
        // The log records that a barcode was entered, with a mask in place of its value; keep the
        // barcode itself out of this call.
        WriteLogPair("获取到 MES员工条码", kMaskedCredential);
    }
    // An empty field is refused by the check itself, before anything is sent.
    if (!CheckEmp(barcode, error)) {
        // The text comes from the check. The focus then returns to the barcode field, and the
        // dialog stays open because EndDialog is not reached.
        pl::ui::AfxMessageBox(error);
        GotoDlgCtrl(IDC_MES_EMP_BARCODE);
        return;
    }
    EndDialog(pl::IDOK);
}
