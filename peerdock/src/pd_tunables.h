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

#endif  // PEERDOCK_PD_TUNABLES_H
