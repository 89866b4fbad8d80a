// netaddr.h - address texts for log lines and the status file.
#ifndef PEERDOCK_NETADDR_H
#define PEERDOCK_NETADDR_H

#include <cstddef>
#include <cstdint>

// "%u.%u.%u.%u" of the four bytes of ip (network order) into out, copied only
// when the text is shorter than size (otherwise out stays as it was).
// Returns out.
char* IpToString(uint32_t ip, char* out, size_t size);

#endif  // PEERDOCK_NETADDR_H
