// stream/streamsocket.h - the TCP connection of a live stream.
//
// OpenStreamSocket connects to an IPv4 address text (no name resolution)
// and the leading decimal digits of a port text: non-blocking connect, up
// to 1000 ms for the socket to become writable with no pending error, then
// blocking again with the send and receive time-outs of the mode (500/3000
// ms with quick-disconnect, else 8000/8000 ms). The socket is close-on-exec.
//
// Results: a socket (>= 0); kNoSocket when none could be created;
// kNotConnected when the target is not usable or the connect failed or took
// longer than 1 s (the socket is closed then).
#pragma once

#include <cstdint>
#include <string>

namespace qvstream {

inline constexpr int kNoSocket = -1;
inline constexpr int kNotConnected = -2;
inline constexpr int kConnectWaitMs = 1000;

struct StreamTimeouts {
    int sendMs;
    int receiveMs;
};
StreamTimeouts TimeoutsFor(bool quickDisconnect);

int OpenStreamSocket(const std::string& address, const std::string& port, bool quickDisconnect);

namespace test {
// Socket time-outs run in kernel time: tests shorten them (0 and 0 restore
// the mode's own).
void SetStreamTimeouts(int sendMs, int receiveMs);
}  // namespace test

}  // namespace qvstream
