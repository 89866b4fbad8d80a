// monotonicms.h - CLOCK_MONOTONIC in milliseconds and microseconds, for the
// deadlines of the socket waits (a change of the wall clock moves none of
// them).
#pragma once

#include <time.h>

#include <cstdint>

inline std::uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

inline std::uint64_t MonotonicMs() {
    return MonotonicUs() / 1000u;
}
