// qvtest/netns_lab.h: network namespaces for tests that need a real network
// (multicast, broadcast, ARP, ICMP to addresses that do not answer), which
// loopback cannot give.
//
//   QV_REQUIRE_NETNS();                      // skips, with the reason, where impossible
//   qvtest::NetnsLab lab;
//   const std::string station = lab.AddNamespace("station");
//   const std::string camera = lab.AddNamespace("camera");
//   ASSERT_TRUE(lab.Link(station, "eth0", "10.77.1.1/24", camera, "eth0", "10.77.1.2/24"))
//       << lab.LastError();
//   qvtest::NetnsLab::RunIn(camera, [&] { responder.Open("10.77.1.2"); });
//
// The lab itself is netlab's (netlab/netns_lab.h: naming, cleanup, links,
// RunIn, Unavailable); this names its namespaces "qvlab-<pid>-<n>-<role>"
// and adds the skip for GoogleTest. A lab belongs to one test; labs of
// parallel test processes never collide.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "netlab/netns_lab.h"

namespace qvtest {

class NetnsLab : public netlab::NetnsLab {
  public:
    NetnsLab() : netlab::NetnsLab("qvlab") {}
};

}  // namespace qvtest

// Skips the current test, with the reason, where namespaces cannot be made.
#define QV_REQUIRE_NETNS()                                                    \
    do {                                                                      \
        const std::string& qvNetnsWhy = ::qvtest::NetnsLab::Unavailable();    \
        if (!qvNetnsWhy.empty()) {                                            \
            GTEST_SKIP() << "network namespace test skipped: " << qvNetnsWhy; \
        }                                                                     \
    } while (0)
