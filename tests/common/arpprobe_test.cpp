// The system ARP probe on a real link between two network namespaces: an
// address the station itself holds is in use, although no other host on
// the wire answers for it (a host never answers its own ARP request).
#include "common/arpprobe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// A host on the wire that answers the probe falsely: an AF_PACKET socket in
// its namespace answers each request with crafted frames (cut short,
// naming another address, a request instead of an answer). Only a whole
// answer from the asked address counts; the others never make an address
// look taken, and the true answer after a crowd of false ones still counts.
struct ArpFalseCase {
    const char* name;
    // Frames for a request asking `target` with the asker's hardware and
    // protocol addresses at `request + 8`.
    std::function<std::vector<std::vector<unsigned char>>(const unsigned char* request)> answers;
    ArpResult expected;
};

std::vector<unsigned char> ArpAnswer(const unsigned char* request, const char* sender,
                                     unsigned short op = 2) {
    std::vector<unsigned char> a(request, request + 28);
    a[6] = static_cast<unsigned char>(op >> 8);
    a[7] = static_cast<unsigned char>(op & 0xFF);
    std::memcpy(a.data() + 18, request + 8, 10);  // the asker becomes the target
    const unsigned char mac[6] = {0x02, 0x51, 0x56, 0x00, 0x00, 0x09};
    std::memcpy(a.data() + 8, mac, 6);
    in_addr ip{};
    inet_pton(AF_INET, sender, &ip);
    std::memcpy(a.data() + 14, &ip, 4);
    return a;
}

TEST(ArpProbeNetns, FalseAnswersNeverMakeAnAddressLookTaken) {
    QV_REQUIRE_NETNS();
    qvtest::NetnsLab lab;
    const std::string station = lab.AddNamespace("station");
    const std::string liar = lab.AddNamespace("liar");
    ASSERT_TRUE(lab.Link(station, "eth0", "10.77.8.1/24", liar, "eth0", "10.77.8.2/24"))
        << lab.LastError();
    int fd = -1;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(liar, [&] {
        fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
        if (fd < 0) {
            return;
        }
        sockaddr_ll local{};
        local.sll_family = AF_PACKET;
        local.sll_protocol = htons(ETH_P_ARP);
        local.sll_ifindex = static_cast<int>(if_nametoindex("eth0"));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            fd = -1;
        }
    }));
    ASSERT_GE(fd, 0);

    using Frames = std::vector<std::vector<unsigned char>>;
    constexpr char kTarget[] = "10.77.8.9";  // nobody holds it
    const ArpFalseCase cases[] = {
        {"silence", [](const unsigned char*) { return Frames{}; }, ArpResult::NoAnswer},
        {"an answer cut to 20 bytes",
         [&](const unsigned char* r) {
             Frames f{ArpAnswer(r, kTarget)};
             f[0].resize(20);
             return f;
         },
         ArpResult::NoAnswer},
        {"an answer for another address",
         [](const unsigned char* r) { return Frames{ArpAnswer(r, "10.77.8.8")}; },
         ArpResult::NoAnswer},
        {"the request echoed back",
         [](const unsigned char* r) { return Frames{ArpAnswer(r, "10.77.8.1", 1)}; },
         ArpResult::NoAnswer},
        {"three hundred false answers, then the true one",
         [&](const unsigned char* r) {
             Frames f;
             for (int i = 0; i < 300; ++i) {
                 f.push_back(ArpAnswer(r, i % 2 == 0 ? "10.77.8.8" : "10.77.8.1", 2));
                 if (i % 3 == 0) {
                     f.back().resize(static_cast<std::size_t>(i % 28));
                 }
             }
             f.push_back(ArpAnswer(r, kTarget));
             return f;
         },
         ArpResult::Answered},
    };
    std::shared_ptr<IArpProbe> arp = MakeSystemArpProbe(400);
    for (const ArpFalseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        std::thread liarThread([&] {
            while (!stop.load()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) {
                    continue;
                }
                unsigned char request[64];
                sockaddr_ll from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = ::recvfrom(fd, request, sizeof request, 0,
                                             reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n < 28 || request[7] != 1 || from.sll_pkttype == PACKET_OUTGOING) {
                    continue;
                }
                sockaddr_ll to{};
                to.sll_family = AF_PACKET;
                to.sll_protocol = htons(ETH_P_ARP);
                to.sll_ifindex = from.sll_ifindex;
                to.sll_halen = 6;
                std::memcpy(to.sll_addr, request + 8, 6);
                for (const auto& frame : c.answers(request)) {
                    ::sendto(fd, frame.data(), frame.size(), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
                }
            }
        });
        ArpResult got = ArpResult::Refused;
        const bool ran = qvtest::NetnsLab::RunIn(
            station, [&] { got = arp->Probe(Ip(kTarget), Ip("10.77.8.1")); });
        stop = true;
        liarThread.join();
        ASSERT_TRUE(ran);
        EXPECT_EQ(got, c.expected);
    }
    ::close(fd);
}

}  // namespace
