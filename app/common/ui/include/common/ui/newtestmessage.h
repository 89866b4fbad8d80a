// common/ui/newtestmessage.h - NewTestMessage, the registered window message
// that tells a preview window's operator prompts to close.
//
// A preview window broadcasts it (wParam = its window index 0 to 3,
// lParam 0) when its connection thread takes a camera or lets one go, and
// when the window stops at exit; every operator dialog of that index closes
// itself with cancel, which lets the test thread waiting in it go on. The
// message name carries the program's start second, so a copy started in
// another second never hears this one.
//
// Promises:
//  (1) NewTestMessageName is pure: "KDR_NEW_TEST_" and the low 32 bits of
//      the seconds since 1970 read as a signed 32-bit number ("%d").
//  (2) RegisterNewTestMessage takes the clock's wall time once, at its first
//      call, registers the name with the window layer and keeps the id in one
//      process-wide atomic; later calls (any thread) return that same id.
//  (3) GetNewTestMessage is 0 until then; receivers compare with it.
//  (4) BroadcastNewTestMessage is SendNotifyMessage to every top-level
//      window: windows of the calling thread handle it before it returns,
//      windows of other threads later on their own thread. false before
//      registration.
#pragma once

#include <cstdint>
#include <string>

#include "pl/win.h"

std::string NewTestMessageName(std::int64_t wallSeconds);
pl::UINT RegisterNewTestMessage();
pl::UINT GetNewTestMessage();
// The registered name (empty before registration).
std::string GetNewTestMessageName();
bool BroadcastNewTestMessage(int windowIndex);
