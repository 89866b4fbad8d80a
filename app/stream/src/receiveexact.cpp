// ReceiveExact: the stream thread's only way to read packet bytes.
#include "stream/receiveexact.h"

#include <algorithm>
#include <climits>

#include "pl/time.h"

namespace qvstream {

// Repeats Receive until exactly count bytes are in the buffer, as one call may deliver fewer.
// Returns 0 when full, -1 on an error or a cleared loop flag, and -2 when the peer's close
// outlasts the grace time.
int ReceiveExact(IByteSource& socket, void* buffer, size_t count,
                 const std::atomic<int32_t>& loop) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    bool closedSeen = false;
    pl::DWORD closedSince = 0;
    while (got < count) {
        if (loop.load() == 0) {
            return -1;
        }
        size_t want = std::min<size_t>(count - got, INT_MAX);
        int n = socket.Receive(out + got, want);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            pl::DWORD now = pl::GetTickCount();
            if (!closedSeen) {
                closedSeen = true;
                closedSince = now;
            } else if (now - closedSince > kClosedGraceMs) {
                return -2;
            }
            pl::Sleep(kClosedRetryMs);
            continue;
        }
        got += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace qvstream
