// The system ARP probe on a real link between two network namespaces: an
// address the station itself holds is in use, although no other host on
// the wire answers for it (a host never answers its own ARP request).
#include "common/arpprobe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qvtest/ipv4.h"
#include "qvtest/netns_lab.h"

namespace {

using qvtest::Ip;

TEST(ArpProbeNetns, TheStationsOwnAddressesAreInUse) {
    QV_REQUIRE_NETNS();
    qvtest::NetnsLab lab;
    const std::string station = lab.AddNamespace("station");
    const std::string camera = lab.AddNamespace("camera");
    ASSERT_TRUE(lab.Link(station, "eth0", "10.77.5.1/24", camera, "eth0", "10.77.5.2/24"))
        << lab.LastError();
    // A second address of the station on the same card, under an alias
    // label as the older tools make them.
    ASSERT_TRUE(
        lab.IpIn(station, {"addr", "add", "10.77.5.7/24", "dev", "eth0", "label", "eth0:1"}))
        << lab.LastError();

    std::shared_ptr<IArpProbe> arp = MakeSystemArpProbe(300);
    const struct {
        const char* target;
        ArpResult expected;
    } cases[] = {
        {"10.77.5.1", ArpResult::Answered},  // the source address itself
        {"10.77.5.7", ArpResult::Answered},  // another address of the station
        {"10.77.5.2", ArpResult::Answered},  // the camera
        {"10.77.5.9", ArpResult::NoAnswer},  // nobody
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ArpResult got = ArpResult::Refused;
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(
            station, [&] { got = arp->Probe(Ip(c.target), Ip("10.77.5.1")); }));
        EXPECT_EQ(got, c.expected);
    }
    // Asked from the alias address: the card is found through its label.
    ArpResult fromAlias = ArpResult::Refused;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(
        station, [&] { fromAlias = arp->Probe(Ip("10.77.5.2"), Ip("10.77.5.7")); }));
    EXPECT_EQ(fromAlias, ArpResult::Answered);
}

}  // namespace
