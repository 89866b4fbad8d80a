// stream/receiveexact.h - reads an exact number of bytes of the live stream.
//
// Results: 0 when `count` bytes arrived; -1 on a receive error or time-out,
// or when `loop` was cleared (checked between receives, so a stop ends the
// read at the next receive); -2 when the peer has closed the connection and
// more than 2000 ms passed on the clock since the first empty receive of the
// call. Empty receives are retried at most once per 10 ms (pl::Sleep), so a
// closed connection never spins a core.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stream/bytesource.h"

namespace qvstream {

inline constexpr uint32_t kClosedGraceMs = 2000;
inline constexpr uint32_t kClosedRetryMs = 10;

int ReceiveExact(IByteSource& socket, void* buffer, size_t count, const std::atomic<int32_t>& loop);

}  // namespace qvstream
