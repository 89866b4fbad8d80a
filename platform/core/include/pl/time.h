// pl/time.h: the Win32 time functions over the replaceable clock
// (pl/clock.h): tick counts, Sleep, the local time and its text forms.
//
// Callable from any thread. Local time follows the TZ of the process
// (Asia/Shanghai on the stations and in the tests).
//
// Invariants:
//  (1) GetTickCount() is the low 32 bits of the clock's milliseconds, so it
//      wraps after 49.7 days exactly as on Windows; an elapsed time is the
//      unsigned difference `GetTickCount() - start`, which stays right across
//      the wrap.
//  (2) Sleep(0) yields; Sleep(ms) parks through the clock and therefore ends
//      at once when a test advances a ManualClock; Sleep(INFINITE) never ends.
//  (3) GetLocalTime and FormatLocalTime read Clock::Wall(), never the system
//      clock directly, so a test can move the day.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "pl/clock.h"
#include "pl/win.h"

namespace pl {

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

DWORD GetTickCount();
std::uint64_t GetTickCount64();
void Sleep(DWORD ms);

// The clock's wall time in local time / in UTC.
SYSTEMTIME GetLocalTime();
SYSTEMTIME GetSystemTime();
// The clock's wall time as time_t, and broken down in local time.
std::time_t Now();
std::tm LocalTm();
std::tm LocalTm(std::time_t t);
// strftime of the clock's local time; an empty format gives "".
std::string FormatLocalTime(const char* strftimeFmt);
std::string FormatTime(std::time_t t, const char* strftimeFmt);

}  // namespace pl
