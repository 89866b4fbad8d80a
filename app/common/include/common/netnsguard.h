// common/netnsguard.h - keeps test traffic of discovery, ARP, camera
// requests, telnet and ICMP echoes off this machine's real networks.
//
// The discovery client's Init (which opens the search sockets on every
// local address), the ARP cache flush and the ARP probe ask
// NetNamespaceGuardAllows before they act. While the guard is off (the
// program) it always allows. The test support turns it on for every test
// binary that could reach the real client; then only a thread inside a
// network namespace other than the initial one may go on (its
// /proc/thread-self/ns/net differs from /proc/1/ns/net and from the
// process's main thread's, /proc/self/ns/net; inside a container pid 1's
// file may be unreadable, and the main thread's alone decides), and a
// refusal is logged with the operation's name. So no search or ARP request of a test can leave
// through the interfaces of the machine that runs it.
//
// Camera requests (the camera request core under every camera family), the
// telnet client's connect and the system echo sender ask
// NetNamespaceGuardAllowsAddress: a loopback address (127.0.0.0/8) always
// passes; any other address or a host name passes only where
// NetNamespaceGuardAllows would. So no test reaches the cameras' or
// routers' default addresses, even by a forgotten setting.
//
// Lives in qvcommon, the lowest library that needs it. Any thread; the
// switch is an atomic flag set before the work starts.
#pragma once

#include <string_view>

void SetNetNamespaceGuard(bool on);
bool NetNamespaceGuardOn();

// True when the guard is off, or the calling thread is in a network
// namespace other than the initial one. A refusal (also when the namespace
// cannot be read) writes one log line naming `operation`.
bool NetNamespaceGuardAllows(const char* operation);

// True when the calling thread's network namespace is neither pid 1's nor
// the main thread's.
bool InForeignNetNamespace();

// True when the guard is off, `host` is a dotted IPv4 address in
// 127.0.0.0/8, or the calling thread is in a foreign network namespace. A
// refusal writes one log line naming `operation` and the address.
bool NetNamespaceGuardAllowsAddress(const char* operation, std::string_view host);

// Refusals since the process started (tests assert that nothing was
// refused).
int NetNamespaceGuardRefusals();
