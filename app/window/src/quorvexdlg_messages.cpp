// The main window's message handlers: system commands, colours, the first
// preview window's valid-area and layout messages, keys and the close
// sequence (see window/quorvexdlg.h).
#include <string>

#include "common/logfile.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "main_dialog.h"
#include "pl/process.h"
#include "settings/windowsignals.h"
#include "window/mainwndrules.h"
#include "window/quorvexdlg.h"
#include "window/userctrldlg.h"

namespace {

CQuorvexDlg::ExitFunction& ExitHook() {
    static CQuorvexDlg::ExitFunction exit;  // GUI thread only
    return exit;
}

}  // namespace

CQuorvexDlg::ExitFunction CQuorvexDlg::SetExitFunction(ExitFunction exit) {
    ExitFunction previous = std::move(ExitHook());
    ExitHook() = std::move(exit);
    return previous;
}

void CQuorvexDlg::RegisterHandlers() {
    RegisterFlowHandlers();
    OnMessage(WM_VALID_AREA_CIRCLE, [this](pl::WPARAM wParam, pl::LPARAM lParam) {
        return OnValidAreaCircle(wParam, lParam);
    });
    OnMessage(WM_RELOAD_TEST_CONFIG,
              [this](pl::WPARAM, pl::LPARAM) { return OnReloadTestConfig(); });
    OnMessage(WM_RELAYOUT, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        LayoutChildren();
        return 1;
    });
    OnMessage(pl::WM_QUERYDRAGICON, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        return reinterpret_cast<pl::LRESULT>(&m_hIcon);
    });
}

void CQuorvexDlg::OnSysCommand(pl::UINT id, pl::LPARAM lParam) {
    // Move from the system menu is refused; so is a restore that came from
    // the mouse (its position parameter is not 0).
    if (id == pl::SC_MOVE) {
        return;
    }
    if (id == pl::SC_RESTORE && lParam != 0) {
        return;
    }
    Dialog::OnSysCommand(id, lParam);
}

bool CQuorvexDlg::OnCtlColor(pl::ui::CtlColor& color, pl::ui::Control control, int) {
    const int id = control.GetDlgCtrlID();
    if (id == window::res::IDC_VALID_AREA_STATE) {
        color.textColor = m_statusColor;
        return true;
    }
    if (id == window::res::IDC_PIR_TEXT) {
        color.textColor = pl::RGB(0, 0, 0);
        return true;
    }
    return false;
}

pl::LRESULT CQuorvexDlg::OnValidAreaCircle(pl::WPARAM wParam, pl::LPARAM) {
    // The sender waits while this runs: its record is read here, once.
    if (wParam != 0) {
        m_validAreaReceived = *reinterpret_cast<const ValidAreaCircle*>(wParam);
    }
    ShowValidAreaState();
    return 1;
}

int CQuorvexDlg::ShowValidAreaState() {
    const int state = IsValidAreaChanged(m_validAreaReceived, AppliedValidArea()) ? 1 : 0;
    if (state == m_nValidAreaState) {
        return 0;
    }
    const char* text = nullptr;
    if (state == 1) {
        m_statusColor = pl::RGB(255, 0, 0);
        text = "有效区域参数已改变，请击点击“生效”按钮生效";
    } else {
        m_statusColor = pl::RGB(0, 0, 0);
        text = "有效区域参数已生效";
    }
    const pl::ui::Control status = GetDlgItem(window::res::IDC_VALID_AREA_STATE);
    status.Invalidate();
    status.SetWindowText(text);
    m_nValidAreaState = state;
    ++m_nValidAreaRepaints;
    return 0;
}

pl::LRESULT CQuorvexDlg::OnReloadTestConfig() {
    m_nDeviceTypeIndex = ReadDeviceTypeIndex();
    m_nShowAreaIndex = ReadShowAreaIndex();
    if (m_nDeviceTypeIndex == 2) {
        return 1;
    }
    const pl::ui::Control status = GetDlgItem(window::res::IDC_VALID_AREA_STATE);
    if (m_nShowAreaIndex != 0) {
        status.EnableWindow(false);
        m_validAreaReceived = ValidAreaCircle{};
        m_displayArea.SetValidArea(0, 0, 0);
        return 1;
    }
    status.EnableWindow(true);
    // The window has no camera address of its own: the request fails
    // without reaching a camera.
    GetValidAreaParams(&m_validAreaFetched);
    WriteLogText("未能获得有效区域参数");
    return 1;
}

bool CQuorvexDlg::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_KEYDOWN && msg.wParam == pl::VK_RETURN) {
        return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

void CQuorvexDlg::OnClose() {
    if (m_bInitialising) {
        m_bCloseRequested = true;  // once the grid and the panel exist
        return;
    }
    const std::string amps(51, '&');
    WriteLogText(amps.c_str());
    WriteLogText("&& Quorvex-Mult Close");
    WriteLogText(amps.c_str());
    WriteLogPairText("退出工具", "开始开闭工具");
    Flow().OnMainWindowClose();

    if (m_pUserCtrl != nullptr) {
        m_pUserCtrl->StopDeviceThreads();
    }
    m_displayArea.ForEachCellPreview2();
    // No COM on Linux: nothing to release.
    if (const pl::ui::Hwnd tips = pl::ui::FindWindow("提示"); tips != pl::ui::Hwnd::Null) {
        pl::ui::PostMessage(tips, pl::WM_CLOSE);
    }
    cfg::ResetDeviceSonType();
    g_bH264StitchDone.store(true);
    g_bH265StitchDone.store(true);
    m_displayArea.StopAllPlayers();
    WriteLogText("强制退出工具...");
    // Worker threads may still run: the process ends without waiting for
    // them and without static destructors (pl::ExitProcess).
    if (const ExitFunction& exit = ExitHook()) {
        exit(0);
        return;
    }
    pl::ExitProcess(0);
}
