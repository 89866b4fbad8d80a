/*
 * Turns the replaceable clock's readings into tick counts, sleeps, SYSTEMTIME values and formatted
 * text. Tick counts and timed sleeps use the clock's NowMs(), while the current date and time come
 * from its Wall() by way of SplitWall. Sleep parks the calling thread on its own Parker, the one
 * the wait functions use, and checks its deadline again after each wake-up.
 */
#include "pl/time.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pl {
namespace {

SYSTEMTIME ToSystemTime(const std::tm& tm, int ms) {
    SYSTEMTIME st{};
    // std::tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1.
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Splits the wall time into whole seconds and milliseconds (floor, also
// before 1970).
void SplitWall(std::time_t& secs, int& ms) {
    auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(GetClock().Wall().time_since_epoch())
            .count();
    std::int64_t s = since / 1000;
    std::int64_t rest = since % 1000;
    // Division truncates toward zero: -1 ms gives s = 0 and rest = -1, corrected here to second -1
    // and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    secs = static_cast<std::time_t>(s);
    ms = static_cast<int>(rest);
}

}  // namespace

DWORD GetTickCount() {
    // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; unsigned
    // differences stay right across one wrap.
    return static_cast<DWORD>(GetClock().NowMs());
}

std::uint64_t GetTickCount64() {
    return GetClock().NowMs();
}

void Sleep(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    Clock* clock = &GetClock();
    if (ms == INFINITE) {
        for (;;) {
            ParkCurrentThread(kNoDeadline);
        }
    }
    const std::uint64_t deadline = clock->NowMs() + ms;
    for (;;) {
        if (&GetClock() != clock) {
            return;  // the clock was replaced: the sleep ends as a timed-out wait does
        }
        if (clock->NowMs() >= deadline) {
            return;
        }
        // Park may return early, for instance on a wake-up kept as a permit, so the loop decides
        // when the sleep is over.
        clock->Park(Parker::Current(), deadline);
    }
}

std::time_t Now() {
    std::time_t secs;
    int ms;
    SplitWall(secs, ms);
    return secs;
}

std::tm LocalTm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::tm LocalTm() {
    return LocalTm(Now());
}

SYSTEMTIME GetLocalTime() {
    std::time_t secs;
    int ms;
    SplitWall(secs, ms);
    // Both parts come from one clock reading, so the milliseconds belong to this second.
    return ToSystemTime(LocalTm(secs), ms);
}

SYSTEMTIME GetSystemTime() {
    std::time_t secs;
    int ms;
    SplitWall(secs, ms);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return ToSystemTime(tm, ms);
}

std::string FormatTime(std::time_t t, const char* strftimeFmt) {
    if (strftimeFmt == nullptr || *strftimeFmt == '\0') {
        return {};
    }
    std::tm tm = LocalTm(t);
    // strftime returns 0 both for "did not fit" and for an empty result (a
    // format of "%p" in some locales): grow only to a bound the format can
    // plausibly need.
    const std::size_t limit = std::strlen(strftimeFmt) * 64 + 256;
    std::vector<char> buf(128);
    for (;;) {
        std::size_t n = std::strftime(buf.data(), buf.size(), strftimeFmt, &tm);
        if (n > 0) {
            return std::string(buf.data(), n);
        }
        if (buf.size() >= limit) {
            return {};
        }
        // For "%Y" the limit is 2 * 64 + 256 = 384, so the sizes tried are 128 and 384.
        buf.resize(std::min(buf.size() * 4, limit));
    }
}

std::string FormatLocalTime(const char* strftimeFmt) {
    return FormatTime(Now(), strftimeFmt);
}

}  // namespace pl
