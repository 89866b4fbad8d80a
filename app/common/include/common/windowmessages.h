// The station's private window messages: the one list of their numbers, who
// sends each to whom, and who owns what the parameters carry. The receiving
// window implements the handler; the sender decides when to send.
//
// Text parameters are plui's owned text payloads (pl::ui::OwnText on the
// sending side, pl::ui::TakeText in the handler): the receiver takes the GBK
// text and frees it; a message dropped because its window is gone frees it in
// the window layer.
#pragma once

#include <cstdint>

#include "pl/win.h"

enum WindowMessage : pl::UINT {
    // sent to the device grid by nothing in the program. wParam, lParam:
    // unused. The grid posts WM_START_DEVICE_TEST to the main window; result 0.
    WM_GRID_START_TEST = pl::WM_USER + 100,  // 0x464

    // posted by the server-list fetch thread of the advanced OEM window to that
    // same window. wParam: server description (owned text); lParam: server
    // address (owned text). Adds the entry to the list and the window's server
    // map; result 0.
    WM_ADD_SERVER_ENTRY = pl::WM_USER + 110,  // 0x46E

    // posted by the worker thread of the battery test dialog to that dialog.
    // wParam: a text (owned text); lParam: 0. Shows it in the result line
    // (control 1177); result 0.
    WM_SHOW_BATTERY_TEXT = pl::WM_USER + 111,  // 0x46F

    // posted by the device grid to the main window (see WM_GRID_START_TEST).
    // wParam, lParam: unused. Starts nothing: the result is -1 while the
    // settings window opened from the main window was opened, else 0.
    WM_START_DEVICE_TEST = pl::WM_USER + 200,  // 0x4C8

    // posted by a thread of the main window's single-camera flow to the main
    // window. wParam: the status line (owned text); lParam: 0. Appends the
    // line and "\r\n" to the status box (1014) as one unit; result 0.
    WM_APPEND_STATUS = pl::WM_USER + 201,  // 0x4C9

    // posted by a thread of the main window's single-camera flow to the main
    // window. wParam: countdown timer id (0-2); lParam: 1 start, 0 stop. Sets
    // or kills that 1000 ms timer of the main window; result 0.
    WM_LEGACY_COUNTDOWN = pl::WM_USER + 202,  // 0x4CA

    // posted by the main window's single-camera flow to the main window.
    // wParam: 1 show, 0 hide; lParam: with 1, the note's text (owned text).
    // Shows static 1178 with the text, or hides it; result 0.
    WM_SHOW_NOTE = pl::WM_USER + 230,  // 0x4E6

    // sent by the main window's single-camera flow (its test thread) to the
    // main window. wParam, lParam: unused. Runs the Bluetooth tool window for
    // the flow's camera and returns when it has closed; result 0.
    WM_LEGACY_BLUETOOTH_TOOL = pl::WM_USER + 231,  // 0x4E7

    // sent by the main window's single-camera flow (its test thread) to the
    // main window. wParam, lParam: unused. Shows the battery-chip window for
    // the flow's camera (the previous one closed first); result 1 when it is
    // shown, else 0.
    WM_LEGACY_BATTERY_WINDOW = pl::WM_USER + 237,  // 0x4ED

    // sent by the first preview window to its notify window, the main window.
    // wParam: address of the sender's ValidAreaCircle (common/videostate.h); lParam: address of the
    // sender's VideoSizeInfo. Both are valid only while the handler runs: the
    // receiver copies them. Updates the valid-area status line; result 1. The
    // handler waits for nothing and takes no lock.
    WM_VALID_AREA_CIRCLE = pl::WM_USER + 240,  // 0x4F0

    // posted by a preview window's stream thread to its notify window, once per
    // stream connection, after the first packet for which the bright area has a
    // non-zero left edge. wParam, lParam: 0. Re-reads the device type and
    // valid-area display settings; result 1.
    WM_RELOAD_TEST_CONFIG = pl::WM_USER + 260,  // 0x504

    // posted by the serial-number input dialog and the label prompt, from their
    // full-screen button, to the device grid. wParam: 0; lParam: the dialog's
    // window index (0-3). Shows that preview window full screen; result 1.
    WM_CELL_FULLSCREEN = pl::WM_USER + 380,  // 0x57C

    // posted by the advanced OEM window to its owner, the settings window, when
    // it is cancelled (and in some cases of its OK). wParam, lParam: 0. Clears
    // the check box "高级参数设置" (control 1144); result 0.
    WM_OEM_PARAM_CLOSED = pl::WM_USER + 440,  // 0x5B8

    // sent by the first preview window to its notify window, the main window,
    // when it lays out its picture again. wParam, lParam: 0. Lays out the main
    // window's children again; result 1. The handler waits for nothing and
    // takes no lock.
    WM_RELAYOUT = pl::WM_USER + 480,  // 0x5E0

    // posted by a preview window's stream thread to that same window when its
    // stream breaks or ends. wParam, lParam: 0. Repaints the window; result 0.
    WM_PREVIEW_REFRESH = pl::WM_USER + 600,  // 0x658

    // posted by the Bluetooth and serial-port tool window to its notify window
    // when it closes after asking the operator "蓝牙模块检测是否合格". wParam: 0
    // when the module passed (Yes), 1 otherwise; lParam: 0.
    WM_BLUETOOTH_RESULT = pl::WM_USER + 700,  // 0x6BC

    // posted by the pan/tilt parameter dialog to its owner, the settings
    // window, when it is cancelled. wParam, lParam: 0. Clears the check box
    // "云台定制" (control 1182); result 0.
    WM_PTZ_PARAM_CLOSED = pl::WM_USER + 910,  // 0x78E

    // posted by the same two dialogs as WM_CELL_FULLSCREEN, from the same button
    // when it switches back, to the device grid. wParam: 0; lParam: the
    // dialog's window index (unused). Shows the four windows again; result 0.
    WM_CELL_RESTORE = pl::WM_USER + 920,  // 0x798

    // posted by the prompt-voice window to its owner, the settings window, when
    // it is cancelled (and in one case of its OK). wParam, lParam: 0. Clears the
    // check box "提示音定制" (control 1443); result 0.
    WM_VOICE_DLG_CLOSED = pl::WM_USER + 930,  // 0x7A2
};

// The video size record sent with WM_VALID_AREA_CIRCLE: eight 32-bit words,
// of which the receiver reads the video width (word 2) and height (word 3).
struct VideoSizeInfo {
    int32_t words[8] = {};

    int32_t Width() const { return words[2]; }
    int32_t Height() const { return words[3]; }
    void SetSize(int32_t width, int32_t height) {
        words[2] = width;
        words[3] = height;
    }
};
static_assert(sizeof(VideoSizeInfo) == 32);
