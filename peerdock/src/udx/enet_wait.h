// enet_wait.h - servicing an ENet host after a wait of our own.
//
// ENet's time base is one value for the whole process, and the engine puts
// it back on the monotonic clock when the wall clock is set (udx_engine.cpp).
// A wait made inside enet_host_service is measured against the base its call
// began with, so a base moved meanwhile could stretch it from milliseconds to
// a day. Hosts that wait (the relay, test peers) therefore wait in poll and
// then service with no wait of ENet's own.
#pragma once

#include <enet/enet.h>
#include <poll.h>

// Waits up to wait_ms for a datagram, then services the host once (as
// enet_host_service with a time-out of 0).
inline int ServiceEnetAfterWait(ENetHost* host, ENetEvent* event, int wait_ms) {
    pollfd p{static_cast<int>(host->socket), POLLIN, 0};
    ::poll(&p, 1, wait_ms);
    return enet_host_service(host, event, 0);
}
