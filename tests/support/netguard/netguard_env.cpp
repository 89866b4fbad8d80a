// Turns the network namespace guard on before any test of the binary runs:
// the real discovery client's Init, the ARP probe, the ARP cache flush,
// camera requests, telnet connects and ICMP echoes to non-loopback addresses
// then refuse to act outside a network namespace the test made, so no
// search or ARP request of a test leaves through this machine's interfaces.
// Linked (as an object library, so it cannot be dropped) into every test
// binary that links the device library.
#include <gtest/gtest.h>

#include "common/netnsguard.h"

namespace {

class NetNamespaceGuardEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { SetNetNamespaceGuard(true); }
};

const ::testing::Environment* const g_guard =
    ::testing::AddGlobalTestEnvironment(new NetNamespaceGuardEnvironment);

}  // namespace
