// window/quorvexdlg.h - CQuorvexDlg, the station's main window.
//
// Built by the start-up without a parent once the settings are confirmed,
// made the application's main window and run modally on the GUI thread; its
// modal loop is the program's user-interface loop. It is one class for the
// program's whole main window: the device grid, the operator panel and the
// message handlers join it here. The members of the older single-camera
// flow come from CQuorvexLegacy, which owns the flow (legacy/legacyflow.h);
// the window is the flow's host (its grid forwards and countdown timers).
//
// The flow's controls (legacy/legacycontrols.h) are in the template, hidden
// and disabled; tests reach its buttons by WM_COMMAND: 1054 writes the valid
// area, 1053 centres it, 1060 opens the settings (the settings-opened flag,
// the settings step, then the maker and dealer change record), 1050 ends a
// waiting step. WM_START_DEVICE_TEST starts nothing (-1 once the settings
// were opened from here, else 0). The size handler lays the grid out again
// only while the flow's camera is connected. The ownership settings are
// loaded once at the end of the initialisation, so the first settings close
// compares against the start-up values.
//
// OnInitDialog: icon, version title "Quorvex-Mult 外发 Version a.b.c.d ", the
// start banner in the day's log, the PIR label, maximised, the panel (when
// ShowUserCtrl is 1), g_bBroadcastSearch (before the grid starts the search),
// the grid (id 10000), the layout.
// The first layout runs from WM_SHOWWINDOW inside the maximising, before the
// grid and the panel exist: it then places the not-yet-created grid (empty
// rectangles) and creates the tips parent; the layout at the end of the
// initialisation places everything.
//
// Layout: the grid takes the hidden frame 1000 (left edge 200 with the panel
// column), the tips parent (g_pTipsParentDlg) the strip below it, the panel
// the screen column left of it. Size changes (not minimising) scale every
// child by the new size over the stored one; the tips parent and the panel
// are not children and stay. A client area of no width or height scales
// nothing and is not stored.
//
// Keys: Enter does nothing; Escape ends the modal loop with IDCANCEL (the
// start-up then destroys the window and ends the program); the close box
// runs the close sequence, which ends the process with exit code 0.
#pragma once

#include <QImage>
#include <array>
#include <functional>
#include <memory>

#include "legacy/quorvexlegacy.h"
#include "pl/ui/dialog.h"
#include "window/displayarea.h"

class CParent4TipsDlg;
class CUserCtrlDlg;

class CQuorvexDlg : public pl::ui::Dialog, public CQuorvexLegacy, private ILegacyHost {
  public:
    explicit CQuorvexDlg(pl::ui::Wnd* parent = nullptr);
    ~CQuorvexDlg() override;

    // The last step of the close sequence; pl::ExitProcess unless a test
    // replaced it (an empty function restores it). Returns the previous one.
    using ExitFunction = std::function<void(int code)>;
    static ExitFunction SetExitFunction(ExitFunction exit);
    // The settings window that button 1060 runs modally (the start-up hands
    // its own step; an empty step runs none). Returns the previous one.
    using SettingsStep = std::function<pl::INT_PTR()>;
    static SettingsStep SetSettingsStep(SettingsStep step);

    void LayoutChildren();
    void ScaleChildren(int cx, int cy);
    // Sets the status line for the received circle; result 0.
    int ShowValidAreaState();

    CDisplayArea& Grid() { return m_displayArea; }
    CUserCtrlDlg* Panel() { return m_pUserCtrl.get(); }
    const QImage& Icon() const { return m_hIcon; }
    const std::array<int, 4>& Version() const { return m_nVersion; }
    int ValidAreaState() const { return m_nValidAreaState; }
    // The status line's repaints for a change of state (tests).
    int ValidAreaRepaints() const { return m_nValidAreaRepaints; }

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnSize(pl::UINT type, int cx, int cy) override;
    void OnShowWindow(bool show, pl::UINT status) override;
    void OnSysCommand(pl::UINT id, pl::LPARAM lParam) override;
    void OnClose() override;
    void OnTimer(pl::UINT_PTR id) override;
    bool OnCtlColor(pl::ui::CtlColor& color, pl::ui::Control control, int ctlType) override;

  private:
    void RegisterHandlers();
    void RegisterFlowHandlers();
    void OnTestConfig();
    // ILegacyHost: the grid's forwards for the flow.
    void SetValidArea(int x, int y, int radius) override;
    void CenterValidArea() override;
    void RelayoutAll() override;
    void SetRenderText(bool on, std::string_view text) override;
    void SetPreviewMode(int mode) override;
    void StopAllPlayers() override;
    void StartTypeCheck() override;
    void SetCountdownTimer(int id, bool on) override;
    pl::LRESULT OnValidAreaCircle(pl::WPARAM wParam, pl::LPARAM lParam);
    pl::LRESULT OnReloadTestConfig();

    CDisplayArea m_displayArea;
    std::unique_ptr<CUserCtrlDlg> m_pUserCtrl;
    std::unique_ptr<CParent4TipsDlg> m_pTipsParent;
    QImage m_hIcon;
    std::array<int, 4> m_nVersion{};
    ValidAreaCircle m_validAreaReceived;
    int m_nValidAreaState = 0;
    int m_nValidAreaRepaints = 0;
    pl::COLORREF m_statusColor = 0;
    int m_nDeviceTypeIndex = 0;
    int m_nShowAreaIndex = 0;
    int m_nStoredCx = 0;
    int m_nStoredCy = 0;
    bool m_bInitialising = false;
    bool m_bCloseRequested = false;
};
