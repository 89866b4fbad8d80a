// Moving a camera that sits outside the station's subnet: the fixed
// address per window, the walk for a free address with ARP, reservations
// and the one-minute limit.
#include <gtest/gtest.h>

#include <cstring>

#include "common/arpprobe.h"
#include "common/ipv4addr.h"
#include "common/modifychildip.h"
#include "devmgr_fixture.h"
#include "qvtest/gbk.h"
#include "qvtest/ipv4.h"
#include "qvtest/manual_clock.h"

namespace {

using qvtest::Ip;

// The entry is value-initialised, so whatever is not set here stays zero.
LocalAddressEntry Entry(const char* ip, const char* mask) {
    LocalAddressEntry e{};
    std::strcpy(e.szAddress, ip);
    std::strcpy(e.szNetmask, mask);
    return e;
}

class ReaddressTest : public DevMngerTest {
  protected:
    // Each test gets its own FakeArp, so flush counts and probe lists start empty. The two entries
    // lie in different networks, which makes a wrong choice of entry show up in every derived
    // address.
    void SetUp() override {
        DevMngerTest::SetUp();
        // The first entry is the last address discovered: it is the one used.
        client_.SetAddresses(
            {Entry("10.20.30.40", "255.255.255.0"), Entry("172.16.1.5", "255.255.0.0")});
        arp_ = std::make_shared<devtest::FakeArp>();
    }
    std::shared_ptr<devtest::FakeArp> arp_;
};

TEST_F(ReaddressTest, TakesTheFirstLocalEntry) {
    CModifyChildIpEx modifier(client_, arp_);
    EXPECT_EQ(modifier.GetLocalIp(), "10.20.30.40");
    EXPECT_EQ(modifier.GetNetmask(), "255.255.255.0");
    EXPECT_EQ(modifier.GetGateway(), "10.20.30.1");
    EXPECT_EQ(modifier.GetNetworkAddress(), "10.20.30.0");
    EXPECT_EQ(modifier.Offset(), 20);
    EXPECT_EQ(modifier.NextOffset(), 21);
    // A client with no discovered address gives empty strings, and the walk ends with 0 because
    // there is no network to walk.
    devtest::FakeClient none;
    CModifyChildIpEx empty(none, arp_);
    EXPECT_EQ(empty.GetLocalIp(), "");
    EXPECT_EQ(empty.GetGateway(), "");
    std::string out;
    EXPECT_EQ(empty.AssignFreeAddress(out, "ID", "", false, 0, 1, -1), 0);
}

// The fixed host number depends on the window: window 2 gets .33 and window 3 gets .44. The new
// address is written back into the caller's record only when the command went out.
TEST_F(ReaddressTest, WindowTwoMovesItsCameraToPointThirtyThree) {
    CModifyChildIpEx modifier(client_, arp_);
    auto m = Make(&modifier);
    SDevSearchInfo record = devtest::Record("QVC1", "192.168.168.168");
    CopySearchField(record.szDeviceId, "QVSIM0000000000000001");
    CopySearchField(record.szMac, "00:11:22:33:44:55");
    ASSERT_EQ(m->ReassignDeviceIp(record, 2), 0);
    EXPECT_STREQ(record.szIpAddr, "10.20.30.33");
    const std::vector<SModifyNetRequest> sent = client_.Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(client_.CommandSoft()[0]);
    EXPECT_STREQ(sent[0].szIpAddr, "10.20.30.33");
    EXPECT_STREQ(sent[0].szNetmask, "255.255.255.0");
    EXPECT_STREQ(sent[0].szGateway, "10.20.30.1");
    EXPECT_STREQ(sent[0].szDeviceId, "QVSIM0000000000000001");
    // The port stays empty, so the command leaves the camera's HTTP port alone.
    EXPECT_STREQ(sent[0].szHttpPort, "");
    EXPECT_STREQ(sent[0].szUser, "");  // the cameras' set-up mode takes empty credentials
    EXPECT_STREQ(sent[0].szPassword, "");
    EXPECT_EQ(arp_->flushes, 1);
    // A successful move also advances the walk offset by one, from 20 to 21.
    EXPECT_EQ(modifier.Offset(), 21);
    EXPECT_EQ(Occurrences(Log(),
                          "成功修改IP为:10.20.30.33 , 原ip:192.168.168.168, "
                          "deviceid:QVSIM0000000000000001, mac:00:11:22:33:44:55"),
              1);

    // From here on the client fails to send. The result 4 is passed up from the modifier and
    // logged, and the record keeps its old address.
    client_.SetModifyResult(-1);
    SDevSearchInfo other = devtest::Record("QVC2", "192.168.168.168");
    EXPECT_EQ(m->ReassignDeviceIp(other, 3), 4);
    EXPECT_STREQ(other.szIpAddr, "192.168.168.168");
    EXPECT_EQ(Occurrences(Log(), "修改IP为:10.20.30.44 失败,nRet:4, 原ip:192.168.168.168"), 1);
    // The grid has windows 0 to 3, so window 4 has no fixed address and gives -1.
    EXPECT_EQ(m->ReassignDeviceIp(other, 4), -1);
}

// Result 2 means the address was refused before anything was sent, while 3 and 4 mean the command
// failed. The last argument picks between those two: true gives 3 and false gives 4.
TEST_F(ReaddressTest, ReassignResults) {
    CModifyChildIpEx modifier(client_, arp_);
    std::string address = "10.20.30.255";
    EXPECT_EQ(modifier.ReassignDeviceIp(address, "ID", "80", false), 2);
    address = "garbage";
    EXPECT_EQ(modifier.ReassignDeviceIp(address, "ID", "80", true), 2);
    // The station's own addresses: the camera would take the PC's place.
    for (const char* own : {"10.20.30.40", "172.16.1.5"}) {
        address = own;
        // The second entry is checked as well, although only the first one supplies the network
        // and gateway.
        EXPECT_EQ(modifier.ReassignDeviceIp(address, "ID", "80", false), 2) << own;
    }
    // This must be checked before the failing sends below, to show that no refused address led to
    // a command.
    EXPECT_TRUE(client_.Commands().empty());
    client_.SetModifyResult(-1);
    address = "10.20.30.50";
    EXPECT_EQ(modifier.ReassignDeviceIp(address, "ID", "80", true), 3);
    EXPECT_EQ(modifier.ReassignDeviceIp(address, "ID", "80", false), 4);
    // Neither a refusal nor a failed send uses up an offset.
    EXPECT_EQ(modifier.Offset(), 20);
}

// The walk takes a candidate only if the probe gets NoAnswer and the address is not reserved.
// Refused counts as not free, because a probe that could not be made says nothing about who holds
// the address.
TEST_F(ReaddressTest, AddressWalkTable) {
    qvtest::ScopedManualClock clock;
    CModifyChildIpEx modifier(client_, arp_);
    // 10.20.30.22 answers, .23 cannot be asked, .24 and above are free.
    arp_->answer = [](std::uint32_t target) {
        if (target == Ip("10.20.30.22")) {
            return ArpResult::Answered;
        }
        if (target == Ip("10.20.30.23")) {
            return ArpResult::Refused;
        }
        return ArpResult::NoAnswer;
    };
    std::string out;
    // Offset 20 + step 1: candidates network + 1 + 21 = .22, .23, .24.
    ASSERT_EQ(modifier.AssignFreeAddress(out, "ID1", "", true, 0, 1, -1), 1);
    EXPECT_EQ(out, "10.20.30.24");
    EXPECT_EQ(arp_->probed, (std::vector<std::uint32_t>{Ip("10.20.30.22"), Ip("10.20.30.23"),
                                                        Ip("10.20.30.24")}));
    EXPECT_EQ(arp_->sources.front(), Ip("10.20.30.40"));
    // One flush per candidate, three in all, rather than one per call.
    EXPECT_EQ(arp_->flushes, 3);
    EXPECT_TRUE(client_.CommandSoft().back());
    EXPECT_STREQ(client_.Commands().back().szIpAddr, "10.20.30.24");
    EXPECT_STREQ(client_.Commands().back().szDeviceId, "ID1");
    // Three candidates were tried but the offset moved only from 20 to 21: it advances once per
    // assignment, not once per candidate.
    EXPECT_EQ(modifier.Offset(), 21);
    EXPECT_TRUE(modifier.IsReserved(Ip("10.20.30.24")));

    // A reserved address is passed over even though nobody answers for it.
    modifier.SetOffset(20);
    arp_->probed.clear();
    // With the offset back at 20 the walk meets .22 answered, .23 refused and .24 reserved for
    // ID1, and so ends at .25.
    ASSERT_EQ(modifier.AssignFreeAddress(out, "ID2", "", false, 0, 1, -1), 1);
    EXPECT_EQ(out, "10.20.30.25");
    EXPECT_FALSE(client_.CommandSoft().back());

    // Past 253 the offset starts again at 2: .254, then .3.
    modifier.SetOffset(252);
    // The list is compared as a whole below, so the probes of the earlier walks must go first.
    arp_->probed.clear();
    arp_->answer = [](std::uint32_t target) {
        return target == Ip("10.20.30.254") ? ArpResult::Answered : ArpResult::NoAnswer;
    };
    ASSERT_EQ(modifier.AssignFreeAddress(out, "ID3", "", false, 0, 1, -1), 1);
    // Offset 253 gives network + 1 + 253 = .254, which answers. The offset then wraps to 2, giving
    // network + 1 + 2 = .3.
    EXPECT_EQ(out, "10.20.30.3");
    EXPECT_EQ(arp_->probed, (std::vector<std::uint32_t>{Ip("10.20.30.254"), Ip("10.20.30.3")}));
}

// With a start address the walk ignores the offset and stays within start to start + 2, both ends
// included. That makes three addresses, and after .102 it goes back to .100.
TEST_F(ReaddressTest, RangeModeWrapsWithinItsRange) {
    qvtest::ScopedManualClock clock;
    CModifyChildIpEx modifier(client_, arp_);
    int answered = 0;
    // The first five probes are answered: .100 .101 .102 .100 .101, then .102 is free.
    arp_->answer = [&](std::uint32_t) {
        // The counter belongs to the probe and not to the address, so .102 is taken on the sixth
        // probe although it answered on the third.
        return ++answered <= 5 ? ArpResult::Answered : ArpResult::NoAnswer;
    };
    std::string out;
    ASSERT_EQ(modifier.AssignFreeAddress(out, "ID", "", false, Ip("10.20.30.100"), 0, 2), 1);
    EXPECT_EQ(out, "10.20.30.102");
    EXPECT_EQ(arp_->probed, (std::vector<std::uint32_t>{Ip("10.20.30.100"), Ip("10.20.30.101"),
                                                        Ip("10.20.30.102"), Ip("10.20.30.100"),
                                                        Ip("10.20.30.101"), Ip("10.20.30.102")}));
}

// The limit is measured on the clock, not in candidates: 60 probes of 1000 ms each use up the
// 60000 ms. Without a limit the walk would never end here, since every address answers.
TEST_F(ReaddressTest, NoFreeAddressWithinAMinuteGivesTwo) {
    qvtest::ScopedManualClock clock;
    CModifyChildIpEx modifier(client_, arp_);
    arp_->answer = [](std::uint32_t) { return ArpResult::Answered; };
    arp_->beforeProbe = [&] { clock->Advance(1000); };  // each probe takes a second
    std::string out = "unchanged";
    EXPECT_EQ(modifier.AssignFreeAddress(out, "ID", "", false, 0, 1, -1), 2);
    // The caller's string is written only on success, so it survives both result 2 and result 0.
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(arp_->probed.size(), 60u);
    EXPECT_TRUE(client_.Commands().empty());
    // A command that cannot be sent gives 0 (the address stays reserved).
    arp_->beforeProbe = nullptr;
    // With no answer function set the addresses count as free, so the walk gets as far as sending
    // the command, and that is what fails.
    arp_->answer = nullptr;
    client_.SetModifyResult(-1);
    EXPECT_EQ(modifier.AssignFreeAddress(out, "ID", "", false, 0, 1, -1), 0);
    EXPECT_EQ(out, "unchanged");
}

// The test binaries' guard: the real ARP probe and flush do nothing
// outside a network namespace of the test.
TEST_F(ReaddressTest, RealArpRefusesOutsideATestNamespace) {
    std::shared_ptr<IArpProbe> arp = MakeSystemArpProbe(100);
    // The result is Refused and not NoAnswer, which matters to the walk: it would take a silent
    // address as free.
    EXPECT_EQ(arp->Probe(Ip("10.20.30.41"), Ip("10.20.30.40")), ArpResult::Refused);
    EXPECT_EQ(arp->FlushCache(), -1);
    EXPECT_EQ(Occurrences(Log(), "ARP probe refused"), 1);
    EXPECT_EQ(Occurrences(Log(), "ARP cache flush refused"), 1);
}

}  // namespace
