// discover.h - the LAN discovery responder of the cloud session: peer
// clients on the device's network send a small XML request to UDP port 9014
// (by broadcast or directly) and learn the cloud ID, channels, version,
// vendor, capabilities and the ports of both transports
// (discover_reply.h has the texts).
//
// UdxaInit starts the thread after setting the session's discover-running
// flag; UdxaDeinit clears the flag, wakes the session (its wake descriptor
// is in the thread's poll set, so the stop is seen at once) and joins it.
// A port that cannot be bound is logged and the thread waits for the stop.
#ifndef PEERDOCK_DISCOVER_H
#define PEERDOCK_DISCOVER_H

#include <netinet/in.h>

#include <cstddef>

class CUdxa;
struct DiscoverSnapshot;

// Thread body; arg is the CUdxa.
void* DiscoverWorker(void* arg);

// Answers one request of len bytes from `from` on socket fd: 0, or -1 for a
// null argument or no memory. A sender that is no single host (port 0, the
// "this network", broadcast, multicast or reserved addresses, and the
// broadcast address of any network of this host) gets no answer.
int do_discover_response(int fd, const sockaddr_in* from, const void* data, size_t len,
                         CUdxa* udxa);

// What the reply tells, copied under the session's and the server's locks.
void UdxaDiscoverSnapshot(CUdxa* udxa, DiscoverSnapshot* out);

#endif  // PEERDOCK_DISCOVER_H
