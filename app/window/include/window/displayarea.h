// window/displayarea.h - CDisplayArea, the device grid: the main window's
// child window (id 10000) that holds the four preview windows.
//
// Creation (WM_CREATE): g_pDisplayArea = this window; the render system is
// prepared; windows 0..3 are created as visible children (id 10011 each)
// with their index and the grid as host; window 0 is selected; the layout
// places them; then the device manager gets the four windows (SetCellTag)
// and starts its search and ownership upload, in this order.
//
// The full-grid view shows the selected window alone (window/gridlayout.h);
// a double click on the grid or a window toggles it (the quadrant picks the
// window, none within 5 pixels of a centre line), and so do the prompts'
// WM_CELL_FULLSCREEN / WM_CELL_RESTORE (common/windowmessages.h). A
// WM_RELAYOUT posted to the grid (by a window back from its own full-screen
// view) lays the four windows out again. The mouse
// moves over the grid and wheel notches that do not reach window 0 itself
// go to window 0's valid-area rules; a notch over window 0 is window 0's own
// and is applied once.
//
// Destruction: the window goes first (the preview windows get WM_DESTROY),
// the device manager forgets the four windows, the render system is
// released, then the preview window objects go. GUI thread only.
#pragma once

#include <array>

#include "pl/ui/wnd.h"
#include "window/gridlayout.h"
#include "window/previewwnd.h"

// The video rectangle of the last SetVideoRect (screen coordinates); any
// thread. A preview window sizes its picture by it when it lays out in the grid.
pl::RECT GetDisplayVideoRect();

class CDisplayArea : public pl::ui::Wnd {
  public:
    static constexpr int kGridId = 10000;

    CDisplayArea();
    ~CDisplayArea() override;

    // The grid window as the main window makes it: visible, notify, centred.
    bool CreateGrid(pl::ui::Wnd& parent, const pl::RECT& rect);

    void SetVideoRect(int left, int top, int right, int bottom);
    pl::RECT GetVideoRect() const { return m_rcVideo; }
    void SetNotifyWindow(pl::ui::Hwnd window, int value);
    int SetValidArea(int x, int y, int radius);
    // Forwards of the main window's single-camera flow, all to window 0:
    // the circle to the middle of the picture (radius kept, shown), its
    // relayout and picture text. The preview mode is only stored; the type
    // check does nothing. WM_GRID_START_TEST posts WM_START_DEVICE_TEST to
    // the main window (common/windowmessages.h).
    void CenterValidArea();
    void Relayout();
    void SetRenderText(bool on, std::string_view text);
    void SetPreviewMode(int mode) { m_nPreviewMode = mode; }
    int PreviewMode() const { return m_nPreviewMode; }
    void StartTypeCheck() {}
    void StopAllPlayers();
    void ForEachCellPreview2();

    // Selects window `index` (none outside 0..3) and lays the windows out.
    void SelectCell(int index);
    void EnterFullGrid();
    void LeaveFullGrid();
    bool IsFullGrid() const { return m_bFullScreen; }

    CPreviewWnd& Cell(int index) { return m_cells[static_cast<std::size_t>(index)]; }
    const GridLayout& Layout() const { return m_layout; }

    bool PreTranslateMessage(pl::ui::Msg& msg) override;

  protected:
    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(pl::UINT type, int cx, int cy) override;
    void OnMouseMove(pl::UINT flags, pl::POINT pt) override;

  private:
    std::array<CPreviewWnd, 4> m_cells;
    GridLayout m_layout;
    bool m_bFullScreen = false;
    bool m_bCreated = false;
    std::string m_strPositionId;  // both empty: nothing sets them
    std::string m_strUserId;
    pl::RECT m_rcVideo;
    int m_nPreviewMode = 0;
};
