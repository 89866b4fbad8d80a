// Brisko's search socket in its system form against datagrams nobody asked
// for: silence, empty and oversized datagrams, NULs and garbage, the
// station's own search, and a flood while the socket is bound again. The
// socket is bound to 127.0.0.1:8002 of a private network namespace, so the
// test never holds the port of the machine; root only, skipped elsewhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "brisko/discoveryclient.h"
#include "brisko/replyparse.h"
#include "common/discoverymsg.h"
#include "qvtest/netns_lab.h"

namespace {

using namespace brisko;

constexpr char kLoopback[] = "127.0.0.1";

class BriskoNetInLab : public IDiscoveryNet {
  public:
    explicit BriskoNetInLab(std::string ns) : ns_(std::move(ns)) {}
    std::unique_ptr<IDiscoverySocket> Open(const std::string& local, int& error) override {
        std::unique_ptr<IDiscoverySocket> socket;
        error = kOpenFailed;
        qvtest::NetnsLab::RunIn(ns_, [&] { socket = real_->Open(local, error); });
        return socket;
    }

  private:
    std::string ns_;
    std::shared_ptr<IDiscoveryNet> real_ = MakeSystemDiscoveryNet();
};

class BriskoSearchSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        QV_REQUIRE_NETNS();
        lab_ = std::make_unique<qvtest::NetnsLab>();
        ns_ = lab_->AddNamespace("brisko");
        ASSERT_FALSE(ns_.empty()) << lab_->LastError();
        ASSERT_TRUE(qvtest::NetnsLab::RunIn(
            ns_, [&] { peer_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }));
        ASSERT_GE(peer_, 0);
        client_ = std::make_unique<COrbetaIPCamEx>(std::make_shared<BriskoNetInLab>(ns_));
        ASSERT_EQ(client_->OpenSockets(kLoopback), 0);
    }
    void TearDown() override {
        client_.reset();
        if (peer_ >= 0) {
            ::close(peer_);
        }
    }
    bool Send(const std::string& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDiscoveryMulticastPort);
        ::inet_pton(AF_INET, kLoopback, &to.sin_addr);
        return ::sendto(peer_, datagram.data(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(datagram.size());
    }
    // Loopback queues a datagram before sendto returns, so one read finds it.
    int ReadOne(DiscoveredRouter& record) { return client_->RecvSearchReply(record); }

    std::unique_ptr<qvtest::NetnsLab> lab_;
    std::string ns_;
    int peer_ = -1;
    std::unique_ptr<COrbetaIPCamEx> client_;
};

std::string RouterAnswer(const std::string& model, const std::string& before = {}) {
    return "HDS/1.1 200 OK\r\nCSeq:1\r\nContent-Type:application/json\r\n\r\n" + before +
           R"({"Tavi-ID":"TAVI-LO-1","Device-ID":"DEV-LO-1","Device-Model":")" + model +
           R"(","Wired":[{"IP":"127.0.0.2","Netmask":"255.0.0.0"}],)"
           R"("Capabilities":{"Http-Port":8080},)"
           R"("Wireless":[{"ApMode":{"Essid":"LO_AP","Psk":"lo-pass-1"}}]})";
}

struct DatagramCase {
    const char* name;
    std::string datagram;
    int result;
    const char* model;
};

TEST_F(BriskoSearchSocket, OddDatagramsAreReadOneByOneAndNeverPassForTheRouter) {
    DiscoveredRouter silent{};
    EXPECT_EQ(client_->RecvSearchReply(silent), -1) << "a silent network gives nothing";

    static const char kNulFirst[] = "\0HDS/1.1 200 OK\r\n\r\n{\"Device-Model\":\"REPEATER\"}";
    std::string highBytes;
    for (int i = 0; i < 1400; ++i) {
        highBytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    const DatagramCase cases[] = {
        {"a valid answer", RouterAnswer("REPEATER"), kReplyAccepted, "REPEATER"},
        {"an empty datagram", "", -2, ""},
        {"an answer padded to 60000 bytes is cut, not overrun",
         RouterAnswer("REPEATER") + std::string(60000, ' '), kReplyAccepted, "REPEATER"},
        // A status line alone counts as an answer that names nothing, which
        // the dialog never takes for a router.
        {"an answer whose JSON starts beyond the kept bytes names nothing",
         RouterAnswer("REPEATER", std::string(3000, ' ')), kReplyAccepted, ""},
        {"a NUL before the status line", std::string(kNulFirst, sizeof kNulFirst - 1),
         kReplyIgnored, ""},
        {"high bytes and NULs", highBytes, kReplyIgnored, ""},
        {"the station's own search coming back", BuildSearchV11(client_->ClientId(), 1),
         kReplyIgnored, ""},
        {"a status line only names nothing", "HDS/1.1 200 OK", kReplyAccepted, ""},
    };
    for (const DatagramCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each odd datagram is followed by a good answer: the read after the
        // odd one must find that answer, not a remainder of the odd one.
        ASSERT_TRUE(Send(c.datagram));
        ASSERT_TRUE(Send(RouterAnswer("FOLLOWER")));
        DiscoveredRouter record{};
        EXPECT_EQ(ReadOne(record), c.result);
        EXPECT_STREQ(record.szModel, c.model);
        EXPECT_NE(std::memchr(record.szModel, '\0', sizeof record.szModel), nullptr);
        EXPECT_NE(std::memchr(record.szEssid, '\0', sizeof record.szEssid), nullptr);
        DiscoveredRouter next{};
        EXPECT_EQ(ReadOne(next), kReplyAccepted);
        EXPECT_STREQ(next.szModel, "FOLLOWER");
        DiscoveredRouter after{};
        EXPECT_EQ(client_->RecvSearchReply(after), -1) << "nothing is left for a later read";
    }
}

// A peer floods the port while the dialog binds again and again (as it does
// when it moves to the next address): every binding succeeds, and the first
// real answer after the flood is read.
TEST_F(BriskoSearchSocket, BindingAgainUnderAFloodNeitherFailsNorLosesTheNextAnswer) {
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string junk(512, 'J');
        while (!stop.load()) {
            Send(junk);
        }
    });
    for (int round = 0; round < 50; ++round) {
        DiscoveredRouter record{};
        for (int i = 0; i < 20; ++i) {
            EXPECT_NE(client_->RecvSearchReply(record), kReplyAccepted);
        }
        ASSERT_EQ(client_->OpenSockets(kLoopback), 0) << "round " << round;
    }
    stop = true;
    flood.join();
    // Read what the flood left (a read of junk and a read of nothing both
    // give -1; the receive buffer holds a few hundred datagrams at most),
    // then a real answer.
    DiscoveredRouter record{};
    for (int i = 0; i < 3000; ++i) {
        EXPECT_NE(client_->RecvSearchReply(record), kReplyAccepted);
    }
    ASSERT_TRUE(Send(RouterAnswer("REPEATER")));
    EXPECT_EQ(ReadOne(record), kReplyAccepted);
    EXPECT_STREQ(record.szModel, "REPEATER");
}

}  // namespace
