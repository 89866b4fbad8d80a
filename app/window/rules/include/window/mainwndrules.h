// window/mainwndrules.h - the pure rules of the main window and the device
// grid: the version split of the title, the valid-area state, the quadrant
// of a double click, the grid cells and the scaling of children; and the
// main window's settings readers. Qt-free, so the fuzz build compiles it.
//
// All functions are pure except the readers, which read Quorvex.ini through
// the key table (reader cfg::kMainWnd) at the moment of the call; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/videostate.h"
#include "pl/winuser.h"

// The product version as the title shows it: every blank removed, split at
// ".", the first four parts read as leading-digit decimals; a missing part,
// or one that does not start with a digit, is 0. A value too large for an
// int saturates at INT_MAX.
std::array<int, 4> ParseProductVersion(std::string_view text);
// "Quorvex-Mult 外发 Version a.b.c.d " (one trailing blank).
std::string MainWindowTitle(const std::array<int, 4>& version);

// True when the received circle's x, y or radius differs from the applied
// one by 10 or more (the ratio does not take part).
bool IsValidAreaChanged(const ValidAreaCircle& received, const ValidAreaCircle& applied);

// The window (0..3) a double click at grid point (x, y) picks in a grid of
// cw x ch pixels, with a dead band of 5 pixels around both centre lines;
// -1 in the band.
int DoubleClickQuadrant(int x, int y, int cw, int ch);

// The two-by-two cell j (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) of a client area cw x ch: w = cw / 2, h = ch / 2, left =
// (j mod 2) w, top = (j div 2) h, right = left + w - 1, bottom = top + h - 1.
pl::RECT GridCellRect(int j, int cw, int ch);

// A child rectangle scaled from a stored client size (sw, sh) to a new one
// (cw, ch): left and right times cw / sw, top and bottom times ch / sh, as
// floating-point factors truncated toward zero. False (rect unchanged) when
// a stored size is not positive or a result does not fit an int.
bool ScaleChildRect(pl::RECT& rect, int sw, int sh, int cw, int ch);

// The main window's settings.
bool ReadShowUserCtrl();     // [MultChannelSettings] ShowUserCtrl: integer value 1
bool ReadBroadcastSearch();  // [IPCChecParam] bBroadcastSearch: not 0, default 1
int ReadDeviceTypeIndex();   // [IPCChecParam] iDeviceTypeIndex, default 0
int ReadShowAreaIndex();     // [IPCChecParam] iShowAreaIndex, default 0
