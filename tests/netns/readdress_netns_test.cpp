// Re-addressing on a real network: the ARP probe tells a used address from
// a free one, the neighbour cache empties, and a free address goes to the
// camera in the set-up command by multicast.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/arpprobe.h"
#include "common/ipv4addr.h"
#include "common/modifychildip.h"
#include "common/orbetaipcamex.h"
#include "netns_helpers.h"
#include "qvtest/ipv4.h"

namespace {

using qvtest::Ip;

class ReaddressNetns : public ::testing::Test {
  protected:
    void SetUp() override {
        QV_REQUIRE_NETNS();
        lab_ = std::make_unique<qvtest::NetnsLab>();
        station_ = lab_->AddNamespace("station");
        camNs_ = lab_->AddNamespace("camera");
        ASSERT_TRUE(lab_->Link(station_, "eth0", "10.77.3.1/24", camNs_, "eth0", "10.77.3.2/24"))
            << lab_->LastError();
    }
    std::unique_ptr<qvtest::NetnsLab> lab_;
    std::string station_;
    std::string camNs_;
};

TEST_F(ReaddressNetns, ArpProbeSeesTakenAndFreeAddressesAndTheCacheEmpties) {
    std::shared_ptr<IArpProbe> arp = MakeSystemArpProbe(300);
    ArpResult taken = ArpResult::Refused, free = ArpResult::Refused, foreign = ArpResult::Answered;
    int flushed = -2, again = -2;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] {
        taken = arp->Probe(Ip("10.77.3.2"), Ip("10.77.3.1"));
        free = arp->Probe(Ip("10.77.3.9"), Ip("10.77.3.1"));
        foreign = arp->Probe(Ip("10.77.3.2"), Ip("10.77.4.1"));  // no interface owns it
        // A datagram to the camera makes the kernel learn its neighbour.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        inet_pton(AF_INET, "10.77.3.2", &to.sin_addr);
        sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
        flushed = arp->FlushCache();
        again = arp->FlushCache();
    }));
    EXPECT_EQ(taken, ArpResult::Answered);
    EXPECT_EQ(free, ArpResult::NoAnswer);
    EXPECT_EQ(foreign, ArpResult::Refused);
    EXPECT_GE(flushed, 1);
    EXPECT_EQ(again, 0);
}

TEST_F(ReaddressNetns, AFreeAddressGoesToTheCameraBySetUpCommand) {
    nstest::Camera camera;
    ASSERT_EQ(camera.Open(camNs_, "10.77.3.2"), 0);
    COrbetaIPCamEx client(DiscoveryClientOptions{200, 200 * 1000, {}});
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] { client.Init(); }));
    CModifyChildIpEx modifier(client, MakeSystemArpProbe(300));
    ASSERT_EQ(modifier.GetLocalIp(), "10.77.3.1");
    modifier.SetOffset(0);  // first candidate: network + 1 + 1 = .2, the camera itself
    std::string address;
    int rc = -1;
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] {
        rc = modifier.AssignFreeAddress(address, "QVSIM0000000000000001", "", false, 0, 1, -1);
    }));
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(address, "10.77.3.3");
    SModifyNetRequest request{};
    std::strcpy(request.szIpAddr, "10.77.3.3");
    std::strcpy(request.szNetmask, "255.255.255.0");
    std::strcpy(request.szGateway, "10.77.3.1");
    std::strcpy(request.szDeviceId, "QVSIM0000000000000001");
    std::string command;
    ASSERT_EQ(BuildSetupCommand(SetupCommandKind::Basic, request, {}, command), kSetupBuilt);
    EXPECT_NE(command.find("Authorization:Basic :\r\n"), std::string::npos);
    ASSERT_TRUE(nstest::WaitUntil(
        camera.Log(), [&](const auto& all) { return nstest::CountRaw(all, command, 8002) == 2; }));
}

// A set-up command that could leave on no socket (the station's address
// and card went away after the client opened its sockets) is no success: the
// re-addressing must not report the camera moved, or the window would look
// for it at an address it never got.
TEST_F(ReaddressNetns, ACommandThatLeftOnNoSocketIsAFailure) {
    COrbetaIPCamEx client(DiscoveryClientOptions{200, 200 * 1000, {}});
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] { client.Init(); }));
    ASSERT_GT(client.SocketCount(), 0);
    CModifyChildIpEx modifier(client, MakeSystemArpProbe(300));
    ASSERT_EQ(modifier.GetLocalIp(), "10.77.3.1");
    ASSERT_TRUE(lab_->IpIn(station_, {"addr", "flush", "dev", "eth0"})) << lab_->LastError();
    ASSERT_TRUE(lab_->IpIn(station_, {"link", "set", "eth0", "down"})) << lab_->LastError();

    SModifyNetRequest request{};
    std::strcpy(request.szIpAddr, "10.77.3.22");
    std::strcpy(request.szDeviceId, "QVSIM0000000000000001");
    int direct = 0, soft = 0, hard = 0;
    std::string softAddress = "10.77.3.22", hardAddress = "10.77.3.33";
    ASSERT_TRUE(qvtest::NetnsLab::RunIn(station_, [&] {
        direct = client.ModifyNetwork(request);
        soft = modifier.ReassignDeviceIp(softAddress, "QVSIM0000000000000001", "80", true);
        hard = modifier.ReassignDeviceIp(hardAddress, "QVSIM0000000000000001", "80", false);
    }));
    EXPECT_EQ(direct, -1);
    EXPECT_EQ(soft, 3);
    EXPECT_EQ(hard, 4);
}

}  // namespace
