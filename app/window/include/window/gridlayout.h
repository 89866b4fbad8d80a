// window/gridlayout.h - GridLayout, how the device grid places its four
// preview windows, and ClearRect.
//
// Two modes: the two-by-two grid over the parent's client area (window j at
// ((j mod 2) w, (j div 2) h), w - 1 by h - 1 pixels, w and h half the client
// size), or the selected window alone over the whole client area (full
// screen). Every layout also tells the device manager which mode it is in
// (CDevMnger::SetFullScreen, which holds the full-screen lock exactly while
// the mode is full screen) and which window's live audio is on
// (SetChannelAudio); grid layouts publish each window's rectangle
// (SetWindowRect) for the prompts that open over their window.
//
// GUI thread only. The cells outlive the layout's use of them (the grid owns
// both).
#pragma once

#include "pl/ui/msg.h"
#include "pl/winuser.h"

class CPreviewWnd;

struct GridLayout {
    int count = 0;
    CPreviewWnd* cells = nullptr;  // count consecutive windows, index = position
    pl::ui::Hwnd parent = pl::ui::Hwnd::Null;
    int fullScreen = 0;

    void Set(CPreviewWnd* cellArray, int cellCount);
    void SetParent(pl::ui::Hwnd window) { parent = window; }
    void LayoutVideoWindows();
    // Sets the flag and lays out when it was 0; otherwise nothing.
    void EnterFullScreenLayout();
    // Clears the flag and lays out when it was set; otherwise nothing.
    void LeaveFullScreenLayout();
};

void ClearRect(pl::RECT& rect);
