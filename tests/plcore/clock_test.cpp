// The replaceable clock on one thread: tick counts that wrap as on Windows,
// waits on the driving thread that move the manual clock by themselves, and
// local time from the clock's wall time.
#include <gtest/gtest.h>
#include <pl/sync.h>
#include <pl/time.h>

#include <cstdint>

#include "qvtest/manual_clock.h"

namespace {

using namespace std::chrono_literals;

// Code measures elapsed time as GetTickCount() - start in DWORD; a station
// that runs 49.7 days wraps, and the difference must stay right.
TEST(Clock, TickCountWrapsAndElapsedStaysRight) {
    qvtest::ScopedManualClock clock((std::uint64_t{1} << 32) - 400);
    const pl::DWORD start = pl::GetTickCount();
    EXPECT_EQ(start, 0xFFFFFE70u);
    clock->Advance(1000);
    const pl::DWORD now = pl::GetTickCount();
    EXPECT_LT(now, start) << "the 32-bit count wrapped";
    EXPECT_EQ(now, 600u);
    EXPECT_EQ(static_cast<pl::DWORD>(now - start), 1000u);
    EXPECT_EQ(pl::GetTickCount64(), (std::uint64_t{1} << 32) + 600);
}

TEST(Clock, WaitsOnTheDrivingThreadAdvanceTheClock) {
    qvtest::ScopedManualClock clock;
    const std::uint64_t t0 = pl::GetTickCount64();
    pl::Sleep(1500);
    EXPECT_EQ(pl::GetTickCount64(), t0 + 1500);
    pl::Sleep(0);  // yields only
    EXPECT_EQ(pl::GetTickCount64(), t0 + 1500);

    pl::Event event(false, false);
    EXPECT_EQ(event.Wait(2000), pl::WAIT_TIMEOUT);
    EXPECT_EQ(pl::GetTickCount64(), t0 + 3500);
    event.Set();
    EXPECT_EQ(event.Wait(2000), pl::WAIT_OBJECT_0);
    EXPECT_EQ(pl::GetTickCount64(), t0 + 3500) << "a signalled wait takes no time";
}

TEST(Clock, LocalTimeFollowsTheWallClock) {
    qvtest::ScopedManualClock clock;
    // 2024-06-03 01:00:00.250 UTC is 09:00:00 in Asia/Shanghai (the tests' TZ).
    clock->SetWall(pl::ManualClock::DefaultWall() + 250ms);
    pl::SYSTEMTIME st = pl::GetLocalTime();
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 6);
    EXPECT_EQ(st.wDay, 3);
    EXPECT_EQ(st.wDayOfWeek, 1);
    EXPECT_EQ(st.wHour, 9);
    EXPECT_EQ(st.wMinute, 0);
    EXPECT_EQ(st.wMilliseconds, 250);
    EXPECT_EQ(pl::GetSystemTime().wHour, 1);
    EXPECT_EQ(pl::FormatLocalTime("[%Y-%m-%d %H:%M:%S] "), "[2024-06-03 09:00:00] ");

    // A day change is one Advance away.
    clock->Advance(15 * 3600 * 1000);
    EXPECT_EQ(pl::FormatLocalTime("%Y-%m-%d.log"), "2024-06-04.log");
    // SetNowMs moves the tick count only.
    clock->SetNowMs(5);
    EXPECT_EQ(pl::GetTickCount(), 5u);
    EXPECT_EQ(pl::FormatLocalTime("%Y-%m-%d %H"), "2024-06-04 00");
    EXPECT_EQ(pl::FormatLocalTime(""), "");
}

TEST(Clock, RealClockIsRestored) {
    {
        qvtest::ScopedManualClock clock(123);
        EXPECT_EQ(pl::GetTickCount64(), 123u);
    }
    const std::uint64_t a = pl::GetTickCount64();
    pl::Sleep(2);
    EXPECT_GE(pl::GetTickCount64(), a + 2);
}

}  // namespace
