// The grid's layout of its preview windows (see window/gridlayout.h).
#include "window/gridlayout.h"

#include "common/devmnger.h"
#include "pl/ui/wnd.h"
#include "window/mainwndrules.h"
#include "window/previewwnd.h"

void GridLayout::Set(CPreviewWnd* cellArray, int cellCount) {
    cells = cellArray;
    count = cellCount;
}

void GridLayout::LayoutVideoWindows() {
    pl::ui::Wnd* host = pl::ui::FromHandle(parent);
    if (host == nullptr || cells == nullptr) {
        return;
    }
    const pl::RECT client = host->GetClientRect();
    CDevMnger& manager = CDevMnger::GetInstance();
    if (fullScreen != 0) {
        manager.SetFullScreen(true);
        for (int i = 0; i < count; ++i) {
            CPreviewWnd& cell = cells[i];
            if (cell.IsFullScreen() != 0) {
                cell.MoveWindow(client, true);
                cell.ShowWindow(pl::SW_SHOW);
                cell.SetOverlayFlag(true);
                cell.SetOverlayFullScreen(true);
                cell.Invalidate();
                manager.SetChannelAudio(true, i);
            } else {
                cell.ShowWindow(pl::SW_HIDE);
                cell.SetOverlayFlag(false);
                manager.SetChannelAudio(false, i);
            }
        }
        return;
    }
    manager.SetFullScreen(false);
    for (int j = 0; j < count; ++j) {
        CPreviewWnd& cell = cells[j];
        const pl::RECT rc = GridCellRect(j, client.Width(), client.Height());
        // MoveWindow takes right - left as the width: w - 1 pixels.
        cell.MoveWindow(rc, true);
        cell.ShowWindow(pl::SW_SHOW);
        cell.SetOverlayFlag(true);
        cell.SetOverlayFullScreen(false);
        cell.Invalidate();
        manager.SetWindowRect(j, DevMngerRect{rc.left, rc.top, rc.right, rc.bottom});
        manager.SetChannelAudio(false, j);
    }
}

void GridLayout::EnterFullScreenLayout() {
    if (fullScreen == 0) {
        fullScreen = 1;
        LayoutVideoWindows();
    }
}

void GridLayout::LeaveFullScreenLayout() {
    if (fullScreen != 0) {
        fullScreen = 0;
        LayoutVideoWindows();
    }
}

void ClearRect(pl::RECT& rect) {
    rect = pl::RECT{};
}
