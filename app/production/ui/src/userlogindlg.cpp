// The employee login dialog (see production/ui/userlogindlg.h).
#include "production/ui/userlogindlg.h"

#include "pl/codepage.h"
#include "pl/str.h"
#include "pl/ui/services.h"
#include "production/emplogin.h"
#include "settings/stationini.h"
#include "userlogin_dialog.h"

using namespace production::res;

namespace {

// Asks for a position and an employee number and closes once the production login accepts them.
// The last stored position is offered on opening, so that often only the employee number has to be
// typed. Enter leads from position to employee and from there to Login, which trims both texts,
// checks them with the server and stores the position for next time. Showing the window also
// centres it and puts the labels and fields in their places.
constexpr int kWindowWidth = 280;
constexpr int kWindowHeight = 190;
constexpr size_t kOperatingNumMax = 520;

// Where each control goes when the dialog is shown (client pixels).
struct Place {
    // Control to move; x and y are its top left corner, cx and cy its width and height.
    int id;
    int x, y, cx, cy;
};
constexpr Place kPlaces[] = {
    {IDC_USER_POSITION_LABEL, 40, 55, 50, 20},
    {IDC_USER_POSITION, 100, 55, 135, 20},
    {IDC_USER_EMPLOYEE_LABEL, 40, 95, 50, 20},
    {IDC_USER_EMPLOYEE, 100, 95, 135, 20},
};

// At most kOperatingNumMax bytes, never ending inside a double-byte character.
std::string CutOperatingNum(std::string text) {
    // If a double-byte character takes bytes 520 and 521, it is dropped whole and the text ends
    // after byte 519.
    text.resize(pl::cp::CutAtCharBoundary(text, kOperatingNumMax));
    return text;
}

// Both ways of storing the position, from Login and from OnOK, pass through here, so the length
// limit holds for either.
void StoreOperatingNum(const std::string& text) {
    cfg::WriteText(cfg::RecordInfo::OperatingNum, CutOperatingNum(text));
}

}  // namespace

CUserLoginDlg::CUserLoginDlg(std::string& position, std::string& employee, pl::ui::Wnd* parent)
    : Dialog(kUserLoginDialog, parent), m_employee(employee), m_position(position) {}

CUserLoginDlg::~CUserLoginDlg() = default;

bool CUserLoginDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText("员工登录");
    m_strIniPath.clear();
    LoadOperatingNum();
    // Evaluated after LoadOperatingNum, so a stored position sends the focus on to the employee
    // field.
    GotoDlgCtrl(GetDlgItemText(IDC_USER_POSITION).empty() ? IDC_USER_POSITION : IDC_USER_EMPLOYEE);
    return false;  // the focus is set
}

void CUserLoginDlg::OnShowWindow(bool show, pl::UINT status) {
    Dialog::OnShowWindow(show, status);
    // The same handler is called on hiding, when there is nothing to lay out.
    if (!show) {
        return;
    }
    const pl::RECT screen = pl::ui::GetDesktopRect();
    // Centres the window: on a 1920 by 1080 desktop the corner is 960 - 140 = 820 and 540 - 95 =
    // 445.
    MoveWindow(screen.Width() / 2 - kWindowWidth / 2, screen.Height() / 2 - kWindowHeight / 2,
               kWindowWidth, kWindowHeight);
    for (const Place& p : kPlaces) {
        // The rectangle takes right and bottom edges rather than a size: the position field at
        // 100, 55 with size 135 by 20 ends at 235, 75.
        GetDlgItem(p.id).MoveWindow(pl::RECT{p.x, p.y, p.x + p.cx, p.y + p.cy});
    }
}

void CUserLoginDlg::LoadOperatingNum() {
    m_strIniPath = cfg::StationIniPath();
    // Cut on reading as well as on writing, so an overlong text in the settings does not reach the
    // field at full length.
    const std::string last =
        CutOperatingNum(cfg::ReadText(cfg::RecordInfo::OperatingNum, cfg::kProduction));
    if (!last.empty()) {
        SetDlgItemText(IDC_USER_POSITION, last);
    }
}

int CUserLoginDlg::HttpRequest(const std::string& path, std::string& reply, int verbNumber) {
    return EmpLoginHttpRequest(path, reply, verbNumber);
}

// Returns the code of the login, where 0 means accepted. For any other code the message is boxed
// here, and Login only has to reset the field.
int CUserLoginDlg::ProductionLogin(const std::string& employee, const std::string& position) {
    // The leading colons are needed: inside the class the bare name would find this method instead
    // of the free function.
    const EmpLoginResult r = ::ProductionLogin(employee, position);
    if (r.code != 0) {
        pl::ui::AfxMessageBox(r.box);
    }
    return r.code;
}

// Empties the employee field and puts the focus there; the position is left as typed.
void CUserLoginDlg::RefuseEmployee() {
    SetDlgItemText(IDC_USER_EMPLOYEE, "");
    GotoDlgCtrl(IDC_USER_EMPLOYEE);
}

void CUserLoginDlg::Login() {
    // Blanks alone count as empty: they would send an empty number.
    const std::string employee = pl::str::Trim(GetDlgItemText(IDC_USER_EMPLOYEE));
    const std::string position = pl::str::Trim(GetDlgItemText(IDC_USER_POSITION));
    if (employee.empty() || position.empty()) {
        // An empty position is refused the same way, without a box and with the focus on the
        // employee field.
        RefuseEmployee();
        return;
    }
    // Set before the check, which takes them as its arguments, so after a refusal they hold the
    // refused values until the next try.
    m_employee = employee;
    m_position = position;
    if (ProductionLogin(m_employee, m_position) != 0) {
        RefuseEmployee();
        return;
    }
    // The login closes without the dialog's own OK; the position of an
    // accepted login is the one to offer next time.
    StoreOperatingNum(m_position);
    // Calls the base directly: this class's own OnOK would store the field again as typed,
    // replacing the trimmed position just saved.
    Dialog::OnOK();
}

// Stores the position as it stands in the field, blanks included, before the base class closes the
// dialog.
void CUserLoginDlg::OnOK() {
    StoreOperatingNum(GetDlgItemText(IDC_USER_POSITION));
    Dialog::OnOK();
}

// Escape is consumed, so it does not close the dialog. Enter is handled only in the two fields;
// with the focus elsewhere it goes to the base class like other keys.
bool CUserLoginDlg::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_KEYDOWN) {
        if (msg.wParam == pl::VK_ESCAPE) {
            return true;
        }
        if (msg.wParam == pl::VK_RETURN) {
            const pl::ui::Hwnd focus = pl::ui::GetFocus();
            if (focus == GetDlgItem(IDC_USER_POSITION).GetSafeHwnd()) {
                GotoDlgCtrl(IDC_USER_EMPLOYEE);
                return true;
            }
            if (focus == GetDlgItem(IDC_USER_EMPLOYEE).GetSafeHwnd()) {
                Login();
                return true;
            }
        }
    }
    return Dialog::PreTranslateMessage(msg);
}
