// pd_tunables.h - the few values of the cloud presence that tests change:
// a time scale and the well-known ports.
//
// The library reads them from any thread; tests set them while the library
// is stopped. In a host program they keep their defaults: real time, cloud
// port 60101, STUN port 3478 and the server list on port 80.
//
// Scaled (divided by the scale): the 100 ms passes of the alive thread
// (hence its 15 s login and 30 s keep-alive periods), the 300 s NAT and
// 1800 s server refresh, the 1000 ms resolve retry, the 30 s look-up period
// of the name cache and the 10 s limit of a blocked stream send.
#ifndef PEERDOCK_PD_TUNABLES_H
#define PEERDOCK_PD_TUNABLES_H

#include <cstdint>

// Milliseconds of a monotonic clock.
int64_t PdMonotonicMs();

// ms divided by the time scale, at least 1.
int64_t PdScaledMs(int64_t ms);

// Port of the built-in cloud servers (host order), 60101.
uint16_t PdCloudDefaultPort();
// Port of a STUN server given without one (host order), 3478.
uint16_t PdStunDefaultPort();
// Port of the server list download (host order), 80.
uint16_t PdSvrListPort();

// Test hooks. A scale below 1 counts as 1; a port 0 restores the default.
void PdSetTimeScaleForTest(int32_t divisor);
void PdSetCloudDefaultPortForTest(uint16_t port);
void PdSetStunDefaultPortForTest(uint16_t port);
void PdSetSvrListPortForTest(uint16_t port);

// Traversal: the pass periods of the hole and relay workers, the wait of
// the LAN discovery thread and its port. Not scaled by the time scale: each has a test hook of its
// own, so a cloud test's scale never floods a client with punches.
//
// Period of the hole worker's pass in ms, 100.
int64_t PdHolePassMs();
// Period of the relay worker's pass in ms, 1000.
int64_t PdTurnPassMs();
// Longest wait of the discovery thread for a request or the stop, in ms:
// 1000.
int64_t PdDiscoverWaitMs();
// The port the discovery responder binds (host order): 9014, or 0 for a
// port of the system's choice (tests).
uint16_t PdDiscoverPort();

// How long a peer client may stay connected without logging in, in ms:
// 30000. Read when a connection or stream comes up (local service) or when
// the cloud session starts (engine streams).
int64_t PdLoginLimitMs();
void PdSetLoginLimitMsForTest(int64_t ms);  // below 1 restores the default

// Whether punches and relay links may go to loopback addresses: false, so
// a spoofed cloud reply cannot aim the device at its own services; tests
// whose peers all live on loopback allow it.
bool PdLoopbackPeersAllowed();
void PdSetLoopbackPeersForTest(bool allow);

// Test hooks. A period or wait below 1 restores its default; a discovery port -1
// restores 9014, 0 lets the system choose.
void PdSetHolePassMsForTest(int64_t ms);
void PdSetTurnPassMsForTest(int64_t ms);
void PdSetDiscoverWaitMsForTest(int64_t ms);
void PdSetDiscoverPortForTest(int32_t port);

#endif  // PEERDOCK_PD_TUNABLES_H
