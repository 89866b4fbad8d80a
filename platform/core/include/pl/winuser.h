// pl/winuser.h: the geometry types and the window, control, key and drawing
// constants of the Win32 user interface, with their Windows values.
//
// Who uses it: the window layer (plui) and the windows written on it; pl/win.h
// includes it, so every module sees one set of names. Constants only: no
// function, no Qt, no library.
//
// Invariants:
//  (1) Values are the Windows values, so a style or a notification code read
//      from a dialog table or a log means the same as on a station.
//  (2) Notification codes that Windows defines as negative numbers (the
//      common controls' LVN_*, NM_*, DTN_*) keep their UINT bit patterns.
#pragma once

#include <cstdint>

namespace pl {

using DWORD_PTR = std::uintptr_t;

// The fields use std types because this header does not include pl/win.h, so LONG may be
// undeclared here. They are signed since a screen left of or above the primary one has negative
// coordinates.
struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};
// By the Win32 convention right and bottom lie just outside the area: {10, 20, 110, 70} is 100
// wide and 50 high, and its last column is 109. An initialiser that stops after left and top
// leaves the other two at 0.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    // Nothing is normalised: a rectangle with right below left gives a negative width, so check
    // for a result of 0 or less before using it as a size.
    constexpr std::int32_t Width() const { return right - left; }
    constexpr std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

// --- window styles ----------------------------------------------------------------

inline constexpr std::uint32_t WS_OVERLAPPED = 0x00000000u;
// Uses the top bit, so a style kept in a signed 32-bit integer turns negative; keep styles
// unsigned.
inline constexpr std::uint32_t WS_POPUP = 0x80000000u;
inline constexpr std::uint32_t WS_CHILD = 0x40000000u;
inline constexpr std::uint32_t WS_MINIMIZE = 0x20000000u;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000u;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000u;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x01000000u;
inline constexpr std::uint32_t WS_BORDER = 0x00800000u;
inline constexpr std::uint32_t WS_DLGFRAME = 0x00400000u;
// Equals WS_BORDER | WS_DLGFRAME. A window with only a border also gives non-zero for style &
// WS_CAPTION, so compare the masked value with WS_CAPTION itself.
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000u;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr std::uint32_t WS_GROUP = 0x00020000u;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000u;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The box meaning applies to
// windows with a caption and the group or tab meaning to controls in a dialog.
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000u;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000u;
// The parts add up to 0x00CF0000; WS_OVERLAPPED contributes nothing because it is 0.
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Extended styles are a separate word. Mixed into the ordinary style they would mean something
// else: WS_EX_STATICEDGE has the value of WS_GROUP.
inline constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001u;
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008u;
inline constexpr std::uint32_t WS_EX_ACCEPTFILES = 0x00000010u;
inline constexpr std::uint32_t WS_EX_TRANSPARENT = 0x00000020u;
inline constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200u;
inline constexpr std::uint32_t WS_EX_STATICEDGE = 0x00020000u;
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000u;

// The low 16 bits of a style belong to the window class, so they can be read only when the class
// is known: 0x0040 is DS_SETFONT on a dialog but ES_AUTOVSCROLL on an edit control.
inline constexpr std::uint32_t DS_SETFONT = 0x00000040u;
inline constexpr std::uint32_t DS_MODALFRAME = 0x00000080u;
inline constexpr std::uint32_t DS_CENTER = 0x00000800u;

// --- control styles -------------------------------------------------------------------

inline constexpr std::uint32_t ES_LEFT = 0x0000u;
inline constexpr std::uint32_t ES_CENTER = 0x0001u;
inline constexpr std::uint32_t ES_RIGHT = 0x0002u;
inline constexpr std::uint32_t ES_MULTILINE = 0x0004u;
inline constexpr std::uint32_t ES_UPPERCASE = 0x0008u;
inline constexpr std::uint32_t ES_LOWERCASE = 0x0010u;
inline constexpr std::uint32_t ES_PASSWORD = 0x0020u;
inline constexpr std::uint32_t ES_AUTOVSCROLL = 0x0040u;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080u;
inline constexpr std::uint32_t ES_NOHIDESEL = 0x0100u;
inline constexpr std::uint32_t ES_READONLY = 0x0800u;
inline constexpr std::uint32_t ES_WANTRETURN = 0x1000u;
inline constexpr std::uint32_t ES_NUMBER = 0x2000u;

inline constexpr std::uint32_t SS_LEFT = 0x0000u;
inline constexpr std::uint32_t SS_CENTER = 0x0001u;
inline constexpr std::uint32_t SS_RIGHT = 0x0002u;
inline constexpr std::uint32_t SS_BITMAP = 0x000Eu;
// The low five bits hold one type number. SS_BITMAP (0x0E) contains the bit of SS_RIGHT, so mask
// before comparing: 0x030E gives 0x0E, with SS_NOTIFY and SS_CENTERIMAGE left over.
inline constexpr std::uint32_t SS_TYPEMASK = 0x001Fu;
inline constexpr std::uint32_t SS_NOTIFY = 0x0100u;
inline constexpr std::uint32_t SS_CENTERIMAGE = 0x0200u;
inline constexpr std::uint32_t SS_SUNKEN = 0x1000u;

inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000u;
// Button types are numbers as well: BS_AUTORADIOBUTTON (9) contains this bit without being a
// default push button. Compare the whole low four bits.
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001u;
inline constexpr std::uint32_t BS_CHECKBOX = 0x0002u;
inline constexpr std::uint32_t BS_AUTOCHECKBOX = 0x0003u;
inline constexpr std::uint32_t BS_RADIOBUTTON = 0x0004u;
inline constexpr std::uint32_t BS_GROUPBOX = 0x0007u;
inline constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x0009u;

inline constexpr std::uint32_t CBS_SIMPLE = 0x0001u;
inline constexpr std::uint32_t CBS_DROPDOWN = 0x0002u;
// Equals CBS_SIMPLE | CBS_DROPDOWN, so compare both low bits together to tell the three kinds
// apart.
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003u;
inline constexpr std::uint32_t CBS_AUTOHSCROLL = 0x0040u;
inline constexpr std::uint32_t CBS_SORT = 0x0100u;

inline constexpr std::uint32_t LVS_EX_GRIDLINES = 0x0001u;
inline constexpr std::uint32_t LVS_EX_CHECKBOXES = 0x0004u;
inline constexpr std::uint32_t LVS_EX_FULLROWSELECT = 0x0020u;
// Bits 12 to 15 hold a one-based image index. With LVS_EX_CHECKBOXES, 0x1000 is unchecked and
// 0x2000 checked, so a non-zero masked state does not mean checked.
inline constexpr std::uint32_t LVIS_STATEIMAGEMASK = 0xF000u;
inline constexpr int LVCFMT_LEFT = 0;
// Right comes before centre here, whereas ES_*, SS_* and DT_* have centre as 1 and right as 2; an
// alignment value cannot be passed from one family to another.
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

inline constexpr std::uint32_t BST_UNCHECKED = 0;
inline constexpr std::uint32_t BST_CHECKED = 1;
// Non-zero too, so a three-state box must be compared with BST_CHECKED.
inline constexpr std::uint32_t BST_INDETERMINATE = 2;

// Means no selection or a failed call. Index 0 is a valid first item, so test for this value and
// not for zero.
inline constexpr int CB_ERR = -1;

// --- notification codes (HIWORD of WM_COMMAND's wParam, or NMHDR::code) ------------------

inline constexpr std::uint32_t BN_DOUBLECLICKED = 5;
inline constexpr std::uint32_t EN_SETFOCUS = 0x0100;
inline constexpr std::uint32_t EN_KILLFOCUS = 0x0200;
inline constexpr std::uint32_t EN_CHANGE = 0x0300;
inline constexpr std::uint32_t EN_UPDATE = 0x0400;
// Codes are unique only within one kind of control: 5 is both BN_DOUBLECLICKED and CBN_EDITCHANGE.
// Check the control id before the code.
inline constexpr std::uint32_t CBN_DBLCLK = 2;
inline constexpr std::uint32_t CBN_SETFOCUS = 3;
inline constexpr std::uint32_t CBN_KILLFOCUS = 4;
inline constexpr std::uint32_t CBN_EDITCHANGE = 5;
inline constexpr std::uint32_t CBN_EDITUPDATE = 6;
inline constexpr std::uint32_t CBN_DROPDOWN = 7;
inline constexpr std::uint32_t CBN_CLOSEUP = 8;
inline constexpr std::uint32_t STN_CLICKED = 0;
inline constexpr std::uint32_t STN_DBLCLK = 1;
// The unsigned subtraction wraps by definition: 0u - 2u is 0xFFFFFFFE, and LVN_ITEMCHANGED is
// 0xFFFFFF9B. Compare them as 32-bit unsigned values; a 64-bit -2 would not match.
inline constexpr std::uint32_t NM_CLICK = 0u - 2u;
inline constexpr std::uint32_t NM_DBLCLK = 0u - 3u;
inline constexpr std::uint32_t LVN_ITEMCHANGED = 0u - 101u;
inline constexpr std::uint32_t DTN_DATETIMECHANGE = 0u - 759u;

// --- WM_SIZE, WM_SYSCOMMAND, SetWindowPos ----------------------------------------------

inline constexpr std::uint32_t SIZE_RESTORED = 0;
// Not interchangeable with the SW_* commands: 1 means minimised here but SW_SHOWNORMAL there, and
// 2 means maximised here but SW_SHOWMINIMIZED there.
inline constexpr std::uint32_t SIZE_MINIMIZED = 1;
inline constexpr std::uint32_t SIZE_MAXIMIZED = 2;

// Windows uses the low four bits of WM_SYSCOMMAND's wParam itself, so mask with 0xFFF0 before
// comparing: 0xF012 becomes SC_MOVE.
inline constexpr std::uint32_t SC_SIZE = 0xF000;
inline constexpr std::uint32_t SC_MOVE = 0xF010;
inline constexpr std::uint32_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_RESTORE = 0xF120;

// The SWP_NO* flags switch actions off, so passing 0 moves, resizes, reorders and activates the
// window all at once.
inline constexpr std::uint32_t SWP_NOSIZE = 0x0001;
inline constexpr std::uint32_t SWP_NOMOVE = 0x0002;
inline constexpr std::uint32_t SWP_NOZORDER = 0x0004;
inline constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;

// --- keys and mouse ---------------------------------------------------------------------

inline constexpr std::uint32_t VK_LBUTTON = 0x01;
inline constexpr std::uint32_t VK_RBUTTON = 0x02;
inline constexpr std::uint32_t VK_BACK = 0x08;
inline constexpr std::uint32_t VK_TAB = 0x09;
inline constexpr std::uint32_t VK_RETURN = 0x0D;
inline constexpr std::uint32_t VK_SHIFT = 0x10;
inline constexpr std::uint32_t VK_CONTROL = 0x11;
// The Alt key.
inline constexpr std::uint32_t VK_MENU = 0x12;
inline constexpr std::uint32_t VK_PAUSE = 0x13;
inline constexpr std::uint32_t VK_CAPITAL = 0x14;
inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
inline constexpr std::uint32_t VK_SPACE = 0x20;
inline constexpr std::uint32_t VK_PRIOR = 0x21;
inline constexpr std::uint32_t VK_NEXT = 0x22;
inline constexpr std::uint32_t VK_END = 0x23;
inline constexpr std::uint32_t VK_HOME = 0x24;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;
inline constexpr std::uint32_t VK_INSERT = 0x2D;
inline constexpr std::uint32_t VK_DELETE = 0x2E;
// The keypad digits follow in order, so digit 5 is 0x60 + 5 = 0x65.
inline constexpr std::uint32_t VK_NUMPAD0 = 0x60;
inline constexpr std::uint32_t VK_MULTIPLY = 0x6A;
inline constexpr std::uint32_t VK_ADD = 0x6B;
inline constexpr std::uint32_t VK_SUBTRACT = 0x6D;
inline constexpr std::uint32_t VK_DECIMAL = 0x6E;
inline constexpr std::uint32_t VK_DIVIDE = 0x6F;
// Function keys are consecutive: key n is VK_F1 + n - 1, which puts F12 at 0x7B.
inline constexpr std::uint32_t VK_F1 = 0x70;
inline constexpr std::uint32_t VK_F12 = 0x7B;
// The minus of the main keyboard; the keypad sends VK_SUBTRACT, so a numeric field that filters
// keys has to accept both. The same holds for VK_OEM_PERIOD and VK_DECIMAL.
inline constexpr std::uint32_t VK_OEM_MINUS = 0xBD;
inline constexpr std::uint32_t VK_OEM_PERIOD = 0xBE;

inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
inline constexpr std::uint32_t MK_CONTROL = 0x0008;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;
// One wheel notch, in the high word of WM_MOUSEWHEEL's wParam. HIWORD turns -120 into 65416, so
// cast to SHORT first. Fine-grained wheels send smaller steps, which have to be summed.
inline constexpr int WHEEL_DELTA = 120;

// --- drawing ----------------------------------------------------------------------------

inline constexpr std::uint32_t DT_LEFT = 0x0000;
inline constexpr std::uint32_t DT_CENTER = 0x0001;
inline constexpr std::uint32_t DT_RIGHT = 0x0002;
// Windows honours this and DT_BOTTOM only together with DT_SINGLELINE.
inline constexpr std::uint32_t DT_VCENTER = 0x0004;
inline constexpr std::uint32_t DT_BOTTOM = 0x0008;
inline constexpr std::uint32_t DT_WORDBREAK = 0x0010;
inline constexpr std::uint32_t DT_SINGLELINE = 0x0020;
// Without it an ampersand is swallowed and underlines the next character, which spoils file names
// and other data that contain one.
inline constexpr std::uint32_t DT_NOPREFIX = 0x0800;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr int FW_HEAVY = 900;

// These types number the WM_CTLCOLOR* messages of pl/win.h from 0x0132 upwards, so their order
// must not change.
inline constexpr int CTLCOLOR_MSGBOX = 0;
inline constexpr int CTLCOLOR_EDIT = 1;
inline constexpr int CTLCOLOR_LISTBOX = 2;
inline constexpr int CTLCOLOR_BTN = 3;
inline constexpr int CTLCOLOR_DLG = 4;
inline constexpr int CTLCOLOR_SCROLLBAR = 5;
inline constexpr int CTLCOLOR_STATIC = 6;

}  // namespace pl
