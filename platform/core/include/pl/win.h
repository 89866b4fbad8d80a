// pl/win.h: the Win32 scalar types and constants that the station's code is
// written against, with their Windows values and their Windows sizes.
//
// Who uses it: every module of the station, Qt-free code included; it holds
// no functions with a body outside this header and needs no library.
//
// Invariants:
//  (1) The integer types keep their 32-bit Windows sizes on 64-bit Linux:
//      DWORD, LONG and UINT are 32 bits wide (never `long`, which is 64 bits
//      here), so wrap-around, packing and format strings behave as on a station.
//  (2) The pointer-sized types (WPARAM, LPARAM, LRESULT, UINT_PTR, INT_PTR)
//      follow the pointer size, as on 64-bit Windows.
//  (3) Constants have their Windows values, so numbers written to INI files,
//      logs or peers stay the same.
#pragma once

#include <cstdint>

namespace pl {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using COLORREF = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// These checks stop the build if a width drifts, for example if DWORD were changed to unsigned
// long, which takes 8 bytes on 64-bit Linux.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(UINT) == 4);
static_assert(sizeof(WORD) == 2 && sizeof(BOOL) == 4 && sizeof(COLORREF) == 4);
// Message parameters carry pointers as well as numbers, so both types must hold a whole address; a
// 32-bit one would cut it in half.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

// BOOL is a plain int, so a function may return a non-zero value other than 1 for success. Test
// such a result for non-zero; comparing it with TRUE would miss a 2.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// --- packing helpers --------------------------------------------------------

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    // Red sits in the lowest byte, so the value reads 0x00BBGGRR, the reverse of the usual web
    // order: RGB(255, 128, 0) gives 0x000080FF. Each byte is widened before its shift so the
    // arithmetic stays unsigned.
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
// Undoes the packing of RGB: 0x000080FF gives 255 here, 128 for green and 0 for blue.
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
// The mask discards bits 24 to 31, so a colour with something in its top byte still yields the
// same blue.
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// The result is unsigned. A coordinate of -5 packed into a message comes back as 0xFFFB, that is
// 65531; cast it to SHORT to get -5 again.
constexpr WORD LOWORD(std::uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// Takes bits 16 to 31, not the upper half of a 64-bit parameter. The sign extension done by
// MAKELPARAM therefore does not disturb it.
constexpr WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr BYTE LOBYTE(std::uintptr_t v) {
    return static_cast<BYTE>(v & 0xFF);
}
// Bits 8 to 15 only: 0x12345678 gives 0x56, while LOBYTE gives 0x78.
constexpr BYTE HIBYTE(std::uintptr_t v) {
    return static_cast<BYTE>((v >> 8) & 0xFF);
}
// The low word comes first in the argument list: MAKELONG(0x5678, 0x1234) is 0x12345678. The high
// word is widened to DWORD before the shift, because a WORD promotes to signed int and 0x8000 or
// more would reach the sign bit.
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
    return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}
// The shift promotes to int, so the outer cast brings the result back to 16 bits: MAKEWORD(0x34,
// 0x12) is 0x1234.
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) {
    return static_cast<WORD>(static_cast<WORD>(lo) | (static_cast<WORD>(hi) << 8));
}
// As on Windows the 32-bit value is sign-extended into the pointer-sized LPARAM.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    // The cast to LONG is what extends the sign: words 0 and 0xFFFF make 0xFFFF0000, which is
    // -65536 and becomes 0xFFFFFFFFFFFF0000 on a 64-bit build. LOWORD and HIWORD still return 0
    // and 0xFFFF.
    return static_cast<LPARAM>(static_cast<LONG>(MAKELONG(lo, hi)));
}
// Unlike MAKELPARAM this extends with zeros, so words 0 and 0xFFFF give 0x00000000FFFF0000 on a
// 64-bit build. Don't compare the two packed forms directly when the high word may be 0x8000 or
// more.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(MAKELONG(lo, hi));
}

// --- waits --------------------------------------------------------------------

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Success is zero, so a wait result must be compared, not used as a truth value. In Win32 a wait
// on several objects adds the index of the signalled one to this base.
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
// Also a base for an index. With at most 64 objects the signalled results end at 0x3F and the
// abandoned ones at 0xBF, so the two ranges stay apart and below WAIT_TIMEOUT.
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080u;
inline constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
// Shares its bits with INFINITE; one is a wait result and the other a time-out argument, so only
// the context tells them apart.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// An ordinary number, so a thread body that returns 259 looks unfinished to code that reads only
// the exit code. Thread::IsRunning() tells the two cases apart.
inline constexpr DWORD STILL_ACTIVE = 259;

// --- dialog results and message-box flags --------------------------------------

inline constexpr int IDOK = 1;
// The button ids start at 1, which leaves 0 free: in Win32 a message box returns 0 when it fails.
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr UINT MB_OKCANCEL = 0x00000001u;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003u;
inline constexpr UINT MB_YESNO = 0x00000004u;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005u;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006u;
// The button set is a number, not independent bits: MB_YESNOCANCEL (3) equals MB_OKCANCEL |
// MB_ABORTRETRYIGNORE. Mask first, then compare: 0x24 & MB_TYPEMASK is 4, MB_YESNO, with the
// question icon left over.
inline constexpr UINT MB_TYPEMASK = 0x0000000Fu;
inline constexpr UINT MB_ICONHAND = 0x00000010u;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020u;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040u;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Icons need the same treatment: MB_ICONEXCLAMATION (0x30) contains the bits of both MB_ICONHAND
// and MB_ICONQUESTION, so a bare bit test would mistake a warning for an error.
inline constexpr UINT MB_ICONMASK = 0x000000F0u;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100u;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200u;
// Masking and shifting right by 8 gives the zero-based index of the default button: MB_DEFBUTTON2
// gives 1.
inline constexpr UINT MB_DEFMASK = 0x00000F00u;
inline constexpr UINT MB_APPLMODAL = 0x00000000u;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000u;
inline constexpr UINT MB_TASKMODAL = 0x00002000u;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000u;
inline constexpr UINT MB_TOPMOST = 0x00040000u;

// --- ShowWindow commands -------------------------------------------------------

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
// Same value as SW_SHOWNORMAL, as SW_MAXIMIZE is the same as SW_SHOWMAXIMIZED; a switch that lists
// both names of a pair does not compile.
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// --- window messages -------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_CTLCOLOR = 0x0019;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
// Range bounds for filtering, both ends included. This one equals WM_KEYDOWN, so use the bounds in
// comparisons and not as extra case labels beside the real messages.
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
// The number is 0x0132 plus the matching CTLCOLOR_* type in pl/winuser.h: CTLCOLOR_STATIC (6)
// gives 0x0138. The scroll bar's 0x0137 is not defined here.
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELAST = 0x020E;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_UNDO = 0x0304;
inline constexpr UINT WM_HOTKEY = 0x0312;
// In Win32, numbers from here to 0x7FFF belong to the window class that defines them, and those
// from WM_APP to 0xBFFF to the application. The same WM_USER offset can mean different things to
// two controls.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;

// --- multimedia results -------------------------------------------------------------

using MMRESULT = UINT;
inline constexpr MMRESULT MMSYSERR_BASE = 0;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_INVALIDALIAS = 13;
inline constexpr MMRESULT MMSYSERR_BADDB = 14;
inline constexpr MMRESULT MMSYSERR_KEYNOTFOUND = 15;
inline constexpr MMRESULT MMSYSERR_READERROR = 16;
inline constexpr MMRESULT MMSYSERR_WRITEERROR = 17;
inline constexpr MMRESULT MMSYSERR_DELETEERROR = 18;
inline constexpr MMRESULT MMSYSERR_VALNOTFOUND = 19;
inline constexpr MMRESULT MMSYSERR_NODRIVERCB = 20;
inline constexpr MMRESULT MMSYSERR_MOREDATA = 21;
// An end marker that shares its value with MMSYSERR_MOREDATA; it has to move if a higher code is
// added.
inline constexpr MMRESULT MMSYSERR_LASTERROR = 21;

// --- code pages and limits -----------------------------------------------------------

inline constexpr UINT CP_ACP = 0;
// A fixed code page, while CP_ACP stands for whatever ANSI code page the system uses, so text
// stored with CP_ACP depends on the machine.
inline constexpr UINT CP_UTF8 = 65001;
// On Windows this count includes the terminating zero, so a buffer of this size holds a path of at
// most 259 bytes.
inline constexpr DWORD MAX_PATH = 260;

}  // namespace pl

// Geometry types and the user-interface constants.
#include "pl/winuser.h"
