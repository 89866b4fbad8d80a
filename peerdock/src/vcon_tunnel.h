// vcon_tunnel.h - the tunnel of a "spook" vcon to the local TCP or UDP
// service the host registered under the vcon's application name: the
// opening on the first data, the forwarding of the peer's data and the
// relay thread that sends the service's answers back as vcon data.
//
// Promises:
//  1. The tunnel opens at most once per vcon, on its first data; when the
//     opening fails, that data and all later data of the vcon are dropped
//     until the peer destroys the vcon and creates it again: its next data
//     then tries once more.
//  2. The service's address comes from the host's address function, called
//     with this vcon's own address block (two sessions opening at once
//     never read each other's address).
//  3. A TCP service that does not accept within kVconConnectMs, or stops
//     reading for kVconSendLimitMs, cannot hold the session's receive path
//     longer; a datagram socket is connected to the service's address, so
//     only the service's datagrams come back to the peer.
//  4. A service that closed never raises SIGPIPE in the host's process.
//  5. The relay thread reads at most 10240 bytes per message and sends each
//     behind the vcon data header in one send; it ends when the service
//     closes, a receive fails, the vcon is destroyed or the session ends,
//     and then removes the vcon (vcon.h).
//
// Threads: VconTunnelData and soup_vcon_create_base on the session's
// receive path; vcon_tcp_rcv on its own thread.
#ifndef PEERDOCK_VCON_TUNNEL_H
#define PEERDOCK_VCON_TUNNEL_H

#include <cstddef>
#include <cstdint>

struct SoupVcon;

constexpr int32_t kVconConnectMs = 3000;
constexpr int32_t kVconSendLimitMs = 3000;
// The relay's buffer: 256 bytes for the header, 10240 for data.
constexpr size_t kVconRelayHead = 256;
constexpr size_t kVconRelayData = 10240;

// Data of a vcon with a service (see promise 1).
void VconTunnelData(SoupVcon* vcon, const void* data, int32_t len);

// Opens the tunnel and starts its relay thread: vcon, or null when the
// opening failed (logged; the vcon's socket stays closed).
SoupVcon* soup_vcon_create_base(SoupVcon* vcon);

// The relay thread's body (arg: the vcon, with the worker's reference).
void* vcon_tcp_rcv(void* arg);

// Test hook: relay buffers alive in the process.
int PdVconRelayBuffersForTest();

#endif  // PEERDOCK_VCON_TUNNEL_H
