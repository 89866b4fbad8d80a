// The main window: initialisation, layout and scaling (see window/quorvexdlg.h).
#include "window/quorvexdlg.h"

#include <string>

#include "common/logfile.h"
#include "common/orbetaipcamex.h"
#include "common/ui/parent4tipsdlg.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "main_dialog.h"
#include "pl/ui/resources.h"
#include "pl/version.h"
#include "settings/checkoptions.h"
#include "window/mainwndrules.h"
#include "window/userctrldlg.h"

namespace {

constexpr int kProgramIcon = 128;
constexpr int kPanelWidth = 200;

}  // namespace

CQuorvexDlg::CQuorvexDlg(pl::ui::Wnd* parent)
    : pl::ui::Dialog(window::res::kMainDialog, parent), m_hIcon(pl::ui::LoadIcon(kProgramIcon)) {
    RegisterHandlers();
}

CQuorvexDlg::~CQuorvexDlg() {
    Flow().Attach(pl::ui::Hwnd::Null, nullptr);
    // The window and its children go while the handlers and the grid exist.
    if (pl::ui::IsWindow(GetSafeHwnd())) {
        DestroyWindow();
    }
    if (m_pTipsParent != nullptr) {
        std::uint32_t mine = static_cast<std::uint32_t>(m_pTipsParent->GetSafeHwnd());
        g_pTipsParentDlg.compare_exchange_strong(mine, 0);
    }
}

bool CQuorvexDlg::OnInitDialog() {
    Flow().Attach(GetSafeHwnd(), this);
    if (!m_hIcon.isNull()) {
        SetIcon(m_hIcon);
    }
    std::string productVersion;
    pl::GetModuleProductVersion(productVersion);
    m_nVersion = ParseProductVersion(productVersion);

    const CCheckOptions* options = GetCheckOptions();
    const bool pir = options != nullptr && (options->bPIR == 1 || options->bPIRdebug == 1);
    GetDlgItem(window::res::IDC_PIR_TEXT).ShowWindow(pir ? pl::SW_SHOW : pl::SW_HIDE);

    const std::string plus32(32, '+');
    WriteLogText(std::string(78, '+').c_str());
    WriteLogText((plus32 + " 启动测试程序 " + plus32).c_str());
    WriteLogText(std::string(78, '+').c_str());

    const std::string title = MainWindowTitle(m_nVersion);
    SetWindowText(title);
    const std::string hashes(53, '#');
    WriteLogPairText("#", hashes.c_str());
    WriteLogPairText("# ", title.c_str());
    WriteLogPairText("#", hashes.c_str());

    // WM_SHOWWINDOW lays the children out before the grid exists. The
    // desktop applies the maximised size on its own schedule: it is taken
    // here, so that its WM_SIZE scales the template's controls alone, as the
    // layout below expects, and not the grid made next.
    // Pumping may run a close the operator asked for meanwhile: it waits
    // for the end of the initialisation (OnClose).
    m_bInitialising = true;
    ShowWindow(pl::SW_SHOWMAXIMIZED);
    pl::ui::PumpWaitingMessages();

    if (ReadShowUserCtrl() && m_pUserCtrl == nullptr) {
        m_pUserCtrl = std::make_unique<CUserCtrlDlg>(this);
        m_pUserCtrl->Create(this);
    }
    // The grid starts the search thread, whose first search goes out at
    // once: the broadcast switch is set before it.
    g_bBroadcastSearch.store(ReadBroadcastSearch());
    m_displayArea.CreateGrid(*this, pl::RECT{0, 0, 30, 30});
    m_displayArea.SetNotifyWindow(GetSafeHwnd(), 1);
    LayoutChildren();
    // The first settings close compares the maker and dealer against these.
    Flow().LoadIdBelongSettings();
    Flow().InitTestItemList();
    m_bInitialising = false;
    if (m_bCloseRequested) {
        PostMessage(pl::WM_CLOSE);
    }
    return true;
}

void CQuorvexDlg::LayoutChildren() {
    const bool panelColumn = ReadShowUserCtrl();
    const pl::ui::Control frame = GetDlgItem(window::res::IDC_PREVIEW_GROUP);
    pl::RECT grid = ScreenToClient(frame.GetWindowRect());
    if (panelColumn) {
        grid.left = kPanelWidth;
    }
    // Before the grid's creation this acts on no window.
    m_displayArea.MoveWindow(grid, true);
    const pl::RECT gridScreen = ClientToScreen(grid);
    m_displayArea.SetVideoRect(gridScreen.left, gridScreen.top, gridScreen.right,
                               gridScreen.bottom);

    const pl::RECT w = GetWindowRect();
    const pl::RECT g = m_displayArea.GetWindowRect();
    if (!pl::ui::IsWindow(static_cast<pl::ui::Hwnd>(g_pTipsParentDlg.load()))) {
        m_pTipsParent = std::make_unique<CParent4TipsDlg>(this);
        m_pTipsParent->Create(this);
        g_pTipsParentDlg.store(static_cast<std::uint32_t>(m_pTipsParent->GetSafeHwnd()));
    }
    if (m_pTipsParent != nullptr) {
        m_pTipsParent->SetWindowPos(pl::ui::ZOrder::Null, g.left, g.bottom - 3, g.Width(),
                                    w.bottom - g.bottom, pl::SWP_NOZORDER);
        m_pTipsParent->ShowWindow(pl::SW_SHOW);
    }
    if (m_pUserCtrl != nullptr) {
        m_pUserCtrl->SetWindowPos(pl::ui::ZOrder::Null, 0, g.top, kPanelWidth, w.Height(),
                                  pl::SWP_NOZORDER);
        m_pUserCtrl->ShowWindow(pl::SW_SHOW);
    }
    Invalidate(true);
}

void CQuorvexDlg::OnSize(pl::UINT type, int cx, int cy) {
    Dialog::OnSize(type, cx, cy);
    if (type != pl::SIZE_MINIMIZED) {
        ScaleChildren(cx, cy);
        Flow().RelayoutIfConnected();
    }
}

void CQuorvexDlg::ScaleChildren(int cx, int cy) {
    // A client area of no width or height (the window sized down to its
    // caption) would squash every child to nothing, and no later size could
    // scale them back: the children and the stored size stay as they are.
    if (cx <= 0 || cy <= 0) {
        return;
    }
    // The children in window order: the template's controls, then the grid.
    for (int id : {window::res::IDC_PREVIEW_GROUP, window::res::IDC_VALID_AREA_STATE,
                   window::res::IDC_PIR_TEXT, CDisplayArea::kGridId}) {
        const pl::ui::Control control = GetDlgItem(id);
        if (!control) {
            continue;
        }
        pl::RECT rc = ScreenToClient(control.GetWindowRect());
        // A stored size of 0 scales nothing: the new size is stored below.
        if (ScaleChildRect(rc, m_nStoredCx, m_nStoredCy, cx, cy)) {
            control.MoveWindow(rc, true);
        }
    }
    m_nStoredCx = cx;
    m_nStoredCy = cy;
}

void CQuorvexDlg::OnShowWindow(bool show, pl::UINT status) {
    Dialog::OnShowWindow(show, status);
    LayoutChildren();
}
