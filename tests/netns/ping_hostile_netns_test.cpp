// The link check against a peer that answers its echoes falsely: the peer's
// own kernel stays silent and a raw socket there answers each request with
// crafted packets (wrong sequence or identifier, cut packets, errors whose
// quoted header lies about its length). None may pass for the answer, none
// may be read beyond its end, and the true answer after them still counts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/icmpping.h"
#include "qvtest/netns_lab.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Unreachable also writes the peer's address into the header it quotes, so a false error names the
// right destination and has to be refused for another reason.
constexpr char kStation[] = "10.77.6.1";
constexpr char kPeer[] = "10.77.6.2";

// The Internet checksum: 16-bit words, high byte first, are added with the field itself zero, the
// carries folded back and the result inverted. An echo reply with identifier 0x1234 and sequence 1
// sums to 0x1235 and stores 0xED, 0xCA. The packet must have at least four bytes.
void PutChecksum(Bytes& icmp) {
    icmp[2] = icmp[3] = 0;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < icmp.size(); i += 2) {
        sum += static_cast<std::uint32_t>(icmp[i] << 8 | icmp[i + 1]);
    }
    if (icmp.size() % 2 == 1) {
        sum += static_cast<std::uint32_t>(icmp.back() << 8);
    }
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000 and then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    icmp[2] = static_cast<unsigned char>((~sum >> 8) & 0xFF);
    icmp[3] = static_cast<unsigned char>(~sum & 0xFF);
}

// Eight bytes and no payload, with identifier and sequence high byte first. Both are 16 bits wide,
// so a caller's seq + 1 wraps from 65535 to 0.
Bytes Echo(unsigned char type, std::uint16_t id, std::uint16_t seq) {
    Bytes b = {type,
               0,
               0,
               0,
               static_cast<unsigned char>(id >> 8),
               static_cast<unsigned char>(id & 0xFF),
               static_cast<unsigned char>(seq >> 8),
               static_cast<unsigned char>(seq & 0xFF)};
    PutChecksum(b);
    return b;
}

// A "destination unreachable" quoting an IPv4 header of `quotedIhl` words
// to the peer and then `quoted` (the start of the echo), cut to `keep`
// bytes after the error's own eight.
Bytes Unreachable(unsigned char quotedIhl, const Bytes& quoted, std::size_t keep) {
    Bytes b = {ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0, 0, 0, 0, 0};
    // The quoted header really has 20 bytes whatever quotedIhl claims; 15 announces 60 bytes and 0
    // announces none. Values above 15 would spill into the version bits.
    Bytes inner(20, 0);
    inner[0] = static_cast<unsigned char>(0x40 | quotedIhl);
    inner[9] = IPPROTO_ICMP;
    in_addr dst{};
    inet_pton(AF_INET, kPeer, &dst);
    std::memcpy(inner.data() + 16, &dst, 4);
    inner.insert(inner.end(), quoted.begin(), quoted.end());
    // Only ever shortens. 28 keeps the header and the eight bytes of the echo, 24 cuts the echo
    // off before its identifier.
    inner.resize(std::min(inner.size(), keep));
    b.insert(b.end(), inner.begin(), inner.end());
    // Computed after the cut, so the error's own checksum is right and cannot be the reason it is
    // refused.
    PutChecksum(b);
    return b;
}

struct FalsePeerCase {
    const char* name;
    // The packets sent for a request of identifier `id` and sequence `seq`.
    std::function<std::vector<Bytes>(std::uint16_t id, std::uint16_t seq)> answers;
    int result;  // PingOnce's
};

class PingHostileNetns : public ::testing::Test {
  protected:
    void SetUp() override {
        QV_REQUIRE_NETNS();
        lab_ = std::make_unique<qvtest::NetnsLab>();
        station_ = lab_->AddNamespace("station");
        peer_ = lab_->AddNamespace("falsepeer");
        ASSERT_TRUE(lab_->Link(station_, "eth0", std::string(kStation) + "/24", peer_, "eth0",
                               std::string(kPeer) + "/24"))
            << lab_->LastError();
        // The setting belongs to the network namespace, so only the peer falls silent. Its raw
        // socket still gets a copy of each echo request, and being created here it stays on the
        // peer's network whichever thread uses it.
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(peer_, [&] {
            if (FILE* f = std::fopen("/proc/sys/net/ipv4/icmp_echo_ignore_all", "w")) {
                silenced_ = std::fputs("1", f) >= 0;
                // The text may sit in the stream's buffer until fclose, so that result counts as
                // well. It stands first in the condition so that the file is closed even after a
                // failed write.
                silenced_ = std::fclose(f) == 0 && silenced_;
            }
            raw_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        }));
        ASSERT_TRUE(silenced_) << "the peer's kernel must not answer";
        ASSERT_GE(raw_, 0);
    }
    void TearDown() override {
        if (raw_ >= 0) {
            ::close(raw_);
        }
    }

    // Answers every echo request from the station with c.answers until stopped.
    void Serve(const FalsePeerCase& c, const std::atomic<bool>& stop) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        inet_pton(AF_INET, kStation, &to.sin_addr);
        while (!stop.load()) {
            // The short timeout lets the loop look at `stop` about every 20 ms when nothing
            // arrives.
            pollfd p{raw_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            unsigned char buf[1500];
            const ssize_t n = ::recv(raw_, buf, sizeof buf, 0);
            if (n < 20) {
                continue;
            }
            // A raw IPv4 socket delivers the IP header too. Its low four bits count words: 0x45
            // gives 5 × 4 = 20, where the ICMP part begins.
            const std::size_t off = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
            // The type check also prevents a loop: when a request is sent back, the station's
            // kernel may answer it, and that reply arrives here without being served again.
            if (static_cast<std::size_t>(n) < off + 8 || buf[off] != ICMP_ECHO) {
                continue;
            }
            const auto id = static_cast<std::uint16_t>(buf[off + 4] << 8 | buf[off + 5]);
            const auto seq = static_cast<std::uint16_t>(buf[off + 6] << 8 | buf[off + 7]);
            for (const Bytes& packet : c.answers(id, seq)) {
                ::sendto(raw_, packet.data(), packet.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
    }

    std::unique_ptr<qvtest::NetnsLab> lab_;
    std::string station_, peer_;
    bool silenced_ = false;
    int raw_ = -1;
};

TEST_F(PingHostileNetns, FalseAnswersNeverPassAndTheTrueOneStillCounts) {
    using V = std::vector<Bytes>;
    const FalsePeerCase cases[] = {
        {"no answer at all", [](auto, auto) { return V{}; }, -1},
        {"a reply with the next sequence",
         [](auto id, auto seq) { return V{Echo(ICMP_ECHOREPLY, id, seq + 1)}; }, -1},
        {"a reply with another identifier",
         [](auto id, auto seq) { return V{Echo(ICMP_ECHOREPLY, id ^ 0x5A5A, seq)}; }, -1},
        {"the request sent back as it was",
         [](auto id, auto seq) { return V{Echo(ICMP_ECHO, id, seq)}; }, -1},
        {"a reply cut to four bytes",
         [](auto id, auto seq) {
             Bytes b = Echo(ICMP_ECHOREPLY, id, seq);
             // Cut after the checksum was set: type, code and checksum remain, while identifier
             // and sequence are gone.
             b.resize(4);
             return V{b};
         },
         -1},
        {"an error whose quoted header claims 60 bytes but holds 20",
         [](auto id, auto seq) { return V{Unreachable(15, Echo(ICMP_ECHO, id, seq), 28)}; }, -1},
        {"an error whose quoted header claims no length",
         [](auto id, auto seq) { return V{Unreachable(0, Echo(ICMP_ECHO, id, seq), 28)}; }, -1},
        {"an error quoting another sequence",
         [](auto id, auto seq) { return V{Unreachable(5, Echo(ICMP_ECHO, id, seq + 1), 28)}; }, -1},
        {"an error quoting this very echo",
         [](auto id, auto seq) { return V{Unreachable(5, Echo(ICMP_ECHO, id, seq), 28)}; }, -1},
        {"two hundred false answers, then the true one",
         [](auto id, auto seq) {
             V v;
             for (int i = 0; i < 200; ++i) {
                 // The even steps use sequences seq + 1 to seq + 199, so even after a wrap none of
                 // them hits the true one. The odd steps quote a header that claims more than the
                 // packet holds.
                 v.push_back(i % 2 == 0 ? Echo(ICMP_ECHOREPLY, id, seq + 1 + i)
                                        : Unreachable(15, Echo(ICMP_ECHO, id, seq), 24));
             }
             v.push_back(Echo(ICMP_ECHOREPLY, id, seq));
             return v;
         },
         1},
    };
    for (const FalsePeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        std::thread server([&] { Serve(c, stop); });
        bool ready = false;
        // 0 is expected by no case, so a result that was never set cannot pass for a right one.
        int result = 0;
        const bool ran = qvtest::NetnsLab::RunIn(station_, [&] {
            // Created inside RunIn so that its socket belongs to the station's namespace.
            CIcmpPing ping;
            ready = ping.IsReady();
            result = ping.PingOnce(kPeer, 400);
        });
        stop = true;
        // Joined before the ASSERT and the skip, as both leave the function and a thread still
        // joinable would end the program.
        server.join();
        ASSERT_TRUE(ran);
        if (!ready) {
            GTEST_SKIP() << "no ICMP socket may be opened in the namespace";
        }
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
