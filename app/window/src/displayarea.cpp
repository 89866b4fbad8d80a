// The device grid (see window/displayarea.h).
#include "window/displayarea.h"

#include <atomic>

#include "common/devmnger.h"
#include "common/logfile.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "settings/stationini.h"
#include "window/mainwndrules.h"
#include "window/videoplayer.h"

namespace {
// The video rectangle, read by the preview windows' stream threads.
std::atomic<int> g_videoLeft{0};
std::atomic<int> g_videoTop{0};
std::atomic<int> g_videoRight{0};
std::atomic<int> g_videoBottom{0};
}  // namespace

pl::RECT GetDisplayVideoRect() {
    return pl::RECT{g_videoLeft.load(), g_videoTop.load(), g_videoRight.load(),
                    g_videoBottom.load()};
}

CDisplayArea::CDisplayArea() {
    OnMessage(WM_RELAYOUT, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        if (m_bCreated) {
            m_layout.LayoutVideoWindows();
        }
        return 1;
    });
    OnMessage(WM_CELL_FULLSCREEN, [this](pl::WPARAM, pl::LPARAM lParam) -> pl::LRESULT {
        // The whole parameter is the index: a value whose low 32 bits alone
        // would fall inside the grid selects no window.
        SelectCell(lParam >= 0 && lParam <= 3 ? static_cast<int>(lParam) : -1);
        EnterFullGrid();
        SetFocus();
        return 1;
    });
    OnMessage(WM_CELL_RESTORE, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        LeaveFullGrid();
        return 0;
    });
    // The main window's flow would start from here; nothing sends it.
    OnMessage(WM_GRID_START_TEST, [this](pl::WPARAM, pl::LPARAM) -> pl::LRESULT {
        pl::ui::PostMessage(GetParent(), WM_START_DEVICE_TEST);
        return 0;
    });
}

CDisplayArea::~CDisplayArea() {
    const pl::ui::Hwnd self = GetSafeHwnd();
    if (pl::ui::IsWindow(self)) {
        DestroyWindow();  // the preview windows get WM_DESTROY first
    }
    if (m_bCreated) {
        // No thread of the device manager may reach a window object that is
        // about to go.
        CDevMnger::GetInstance().SetCellTag({});
        std::uint32_t expected = static_cast<std::uint32_t>(self);
        g_pDisplayArea.compare_exchange_strong(expected, 0);
    }
    CVideoPlayer::DeinitRenderSystem();
}

bool CDisplayArea::CreateGrid(pl::ui::Wnd& parent, const pl::RECT& rect) {
    return Create("", pl::WS_CHILD | pl::WS_VISIBLE | pl::SS_NOTIFY | pl::SS_CENTER, rect, &parent,
                  kGridId);
}

int CDisplayArea::OnCreate() {
    g_pDisplayArea.store(static_cast<std::uint32_t>(GetSafeHwnd()));
    CVideoPlayer::InitRenderSystem(GetSafeHwnd());
    for (int i = 0; i < 4; ++i) {
        CPreviewWnd& cell = Cell(i);
        cell.SetDeviceAddress(m_strPositionId, m_strUserId);
        // The index first: the window's connection thread starts with it.
        cell.SetChannel(i);
        cell.CreateCell(*this, pl::RECT{0, 0, 30, 30});
        cell.SetFullScreen(0);
        cell.SetHostWnd(GetSafeHwnd());
    }
    m_bFullScreen = false;
    Cell(0).SetFullScreen(1);
    m_layout.SetParent(GetSafeHwnd());
    m_layout.Set(m_cells.data(), 4);
    m_layout.LayoutVideoWindows();
    m_bCreated = true;

    CDevMnger& manager = CDevMnger::GetInstance();
    manager.SetCellTag({&Cell(0), &Cell(1), &Cell(2), &Cell(3)});
    manager.StartSearch();
    // Without an ownership server the upload thread could only fail a row
    // every 3 s for ever: it does not start, and the log says why.
    if (cfg::ReadText(cfg::IPCChecParam::IDBelongSever, cfg::kDevMnger).empty()) {
        WriteLog("ID归属服务器域名未配置 ([IPCChecParam] IDBelongSever)，不启动ID归属实时上传线程");
    } else {
        manager.StartIdBelongUpload();
    }
    return 0;
}

void CDisplayArea::OnDestroy() {
    // Delivered before the windows' own WM_DESTROY: all four stop side by
    // side, each window then waits only for its own threads.
    for (CPreviewWnd& cell : m_cells) {
        cell.BeginStop();
    }
    Wnd::OnDestroy();
}

void CDisplayArea::OnSize(pl::UINT, int, int) {
    if (m_bCreated) {
        m_layout.LayoutVideoWindows();
    }
}

void CDisplayArea::SetVideoRect(int left, int top, int right, int bottom) {
    m_rcVideo = pl::RECT{left, top, right, bottom};
    g_videoLeft.store(left);
    g_videoTop.store(top);
    g_videoRight.store(right);
    g_videoBottom.store(bottom);
}

void CDisplayArea::SetNotifyWindow(pl::ui::Hwnd window, int value) {
    Cell(0).SetNotifyWindow(window, value);
}

int CDisplayArea::SetValidArea(int x, int y, int radius) {
    Cell(0).SetValidArea(1, x, y, radius);
    return 0;
}

void CDisplayArea::CenterValidArea() {
    // The middle of window 0's fitted picture, its radius kept, shown.
    Cell(0).CenterValidArea();
}

void CDisplayArea::Relayout() {
    Cell(0).Relayout();
}

void CDisplayArea::SetRenderText(bool on, std::string_view text) {
    Cell(0).SetRenderText(on, text);
}

void CDisplayArea::StopAllPlayers() {
    for (CPreviewWnd& cell : m_cells) {
        cell.StopPlayer();
    }
}

void CDisplayArea::ForEachCellPreview2() {
    for (CPreviewWnd& cell : m_cells) {
        cell.StopRefresh();
    }
}

void CDisplayArea::SelectCell(int index) {
    for (int i = 0; i < 4; ++i) {
        Cell(i).SetFullScreen(i == index ? 1 : 0);
        Cell(i).Invalidate();
    }
    m_layout.LayoutVideoWindows();
}

void CDisplayArea::EnterFullGrid() {
    m_bFullScreen = true;
    m_layout.EnterFullScreenLayout();
}

void CDisplayArea::LeaveFullGrid() {
    m_bFullScreen = false;
    m_layout.LeaveFullScreenLayout();
}

bool CDisplayArea::PreTranslateMessage(pl::ui::Msg& msg) {
    if (msg.message == pl::WM_LBUTTONDBLCLK) {
        // The grid's own double clicks and those of its windows.
        const pl::POINT pt = ScreenToClient(msg.pt);
        const pl::RECT client = GetClientRect();
        if (!m_bFullScreen) {
            SelectCell(DoubleClickQuadrant(pt.x, pt.y, client.Width(), client.Height()));
            EnterFullGrid();
        } else {
            LeaveFullGrid();
        }
    } else if (msg.message == pl::WM_MOUSEWHEEL && msg.hwnd != Cell(0).GetSafeHwnd()) {
        // A notch that reached window 0 itself was applied by window 0: it
        // counts once.
        const auto delta = static_cast<short>(pl::HIWORD(msg.wParam));
        Cell(0).ApplyWheelRule(delta, Cell(0).ScreenToClient(msg.pt));
    }
    return Wnd::PreTranslateMessage(msg);
}

void CDisplayArea::OnMouseMove(pl::UINT flags, pl::POINT pt) {
    Cell(0).ApplyMouseRule(flags, pt);
    Wnd::OnMouseMove(flags, pt);
}
