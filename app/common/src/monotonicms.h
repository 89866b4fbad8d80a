// monotonicms.h - the milliseconds of CLOCK_MONOTONIC, for the deadlines of
// the socket waits (a change of the wall clock moves none of them).
#pragma once

#include <time.h>

#include <cstdint>

inline std::uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}
