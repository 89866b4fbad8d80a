// The whole search on real sockets: a station namespace with two network
// cards, the router's namespace on the first one running the simulator's
// discovery responder and HTTP server, and the dialog's adapters, search
// socket and echo check in their production forms, run inside the station
// namespace. Root only; skipped with the reason elsewhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "camsim/camera.h"
#include "camsim/discovery.h"
#include "dialog_fixture.h"
#include "qvtest/netns_lab.h"

namespace briskotest {
namespace {

using qvtest::GbkEq;
using qvtest::NetnsLab;

constexpr char kStationA[] = "10.77.41.1";
constexpr char kStationB[] = "10.77.42.1";
constexpr char kRouterIp[] = "10.77.41.2";
constexpr char kPassword[] = "Lab-Router-7";

// The production parts, each of whose system calls runs inside `ns`.
class AdaptersIn : public brisko::IAdapterSource {
  public:
    explicit AdaptersIn(std::string ns) : ns_(std::move(ns)) {}
    std::vector<brisko::LocalAdapter> List() override {
        std::vector<brisko::LocalAdapter> out;
        NetnsLab::RunIn(ns_, [&] { out = brisko::MakeSystemAdapterSource()->List(); });
        return out;
    }

  private:
    std::string ns_;
};

class NetIn : public brisko::IDiscoveryNet {
  public:
    explicit NetIn(std::string ns) : ns_(std::move(ns)) {}
    // A socket keeps its namespace after it was made.
    std::unique_ptr<brisko::IDiscoverySocket> Open(const std::string& local, int& error) override {
        std::unique_ptr<brisko::IDiscoverySocket> socket;
        error = brisko::kOpenFailed;
        NetnsLab::RunIn(ns_, [&] { socket = real_->Open(local, error); });
        return socket;
    }

  private:
    std::string ns_;
    std::shared_ptr<brisko::IDiscoveryNet> real_ = brisko::MakeSystemDiscoveryNet();
};

class PingerIn : public brisko::IRouterPinger {
  public:
    PingerIn(std::string ns, std::uint32_t timeoutMs) : ns_(std::move(ns)) {
        NetnsLab::RunIn(ns_, [&] { real_ = brisko::MakeSystemRouterPinger(timeoutMs); });
    }
    bool Ready() const override { return real_->Ready(); }
    int PingOnce(const std::string& address) override {
        int rc = -1;
        NetnsLab::RunIn(ns_, [&] { rc = real_->PingOnce(address); });
        return rc;
    }

  private:
    std::string ns_;
    std::shared_ptr<brisko::IRouterPinger> real_;
};

class BriskoNetns : public BriskoDialogTest {
  protected:
    void SetUp() override {
        BriskoDialogTest::SetUp();
        QV_REQUIRE_NETNS();
        UseRealClock();
        // The station's budgets: the router always answers, and two channel
        // reads that outlived short budgets on a busy machine would leave
        // the channel edit empty for good.
        httpBudgets_ = {10000, 6000, 10000, 1};
        lab_ = std::make_unique<NetnsLab>();
        station_ = lab_->AddNamespace("station");
        routerNs_ = lab_->AddNamespace("router");
        const std::string other = lab_->AddNamespace("other");
        ASSERT_TRUE(
            lab_->Link(station_, "eth0", "10.77.41.1/24", routerNs_, "eth0", "10.77.41.2/24"))
            << lab_->LastError();
        ASSERT_TRUE(lab_->Link(station_, "eth1", "10.77.42.1/24", other, "eth0", "10.77.42.2/24"))
            << lab_->LastError();
        WriteConfig(std::string("[RouterInfo]\r\nRouterUser=admin\r\nRouterPsk=") + kPassword +
                    "\r\n");
    }
    void TearDown() override {
        if (dlg_ != nullptr && !dlg_->ModalResult()) {
            Close();
        }
        dlg_.reset();
        responder_.reset();
        router_.reset();
        BriskoDialogTest::TearDown();
    }

    void StartRouter() {
        router_ = std::make_unique<camsim::Camera>();
        router_->SetAuth(camsim::AuthPolicy::Require("admin", kPassword));
        router_->AddJsonResource("/netsdk/network/interface/4/Wireless",
                                 R"({"wirelessMode":"repeater","accessPointMode":)"
                                 R"({"wirelessApMode80211nChannel":"6"}})");
        int rc = -1;
        ASSERT_TRUE(NetnsLab::RunIn(routerNs_, [&] { rc = router_->Start(kRouterIp, 0); }));
        ASSERT_EQ(rc, 0);
        const std::string json =
            std::string(R"({"Tavi-ID":"TAVI-LAB-1","Device-ID":"DEV-LAB-1",)") +
            R"("Device-Model":"REPEATER","Wired":[{"IP":"10.77.41.2","Netmask":"255.255.255.0"}],)" +
            R"("Capabilities":{"Http-Port":)" + router_->PortText() +
            R"(},"Wireless":[{"ApMode":{"Essid":"LAB_AP","Psk":"lab-wifi-pass"}}]})";
        camsim::DiscoveryAnswer answer;
        answer.form = camsim::DiscoveryAnswer::Form::Raw;
        answer.raw = "HDS/1.1 200 OK\r\nCSeq:1\r\nContent-Type:application/json\r\n\r\n" + json;
        routerScript_ = camsim::DiscoveryScript{};
        routerScript_.answerBroadcast = false;
        routerScript_.answers = {answer};
        responder_ = std::make_unique<camsim::DiscoveryResponder>(router_->State());
        responder_->SetScript(routerScript_);
        ASSERT_TRUE(NetnsLab::RunIn(routerNs_, [&] { rc = responder_->Open(kRouterIp); }));
        ASSERT_EQ(rc, 0);
    }

    brisko::BriskoEnvironment LabEnv() {
        brisko::BriskoEnvironment env = Env({});
        env.adapters = std::make_shared<AdaptersIn>(station_);
        env.net = std::make_shared<NetIn>(station_);
        env.pinger = std::make_shared<PingerIn>(station_, 300);
        env.searchPeriodMs = 300;
        env.runDiscoveryBody = [ns = station_](const std::function<void()>& body) {
            NetnsLab::RunIn(ns, body);
        };
        return env;
    }
    Hwnd OpenLab() {
        dlg_ = std::make_unique<brisko::CBriskoDlg>(LabEnv());
        OpenModal(*dlg_);
        return dlg_->GetSafeHwnd();
    }

    std::unique_ptr<NetnsLab> lab_;
    std::string station_, routerNs_;
    std::unique_ptr<camsim::Camera> router_;
    std::unique_ptr<camsim::DiscoveryResponder> responder_;
    camsim::DiscoveryScript routerScript_;
};

// Reads echo requests arriving in the router's namespace and gives the TTL
// of the first one from the station.
int ReadEchoTtl(const std::string& ns, int waitMs) {
    int ttl = -1;
    NetnsLab::RunIn(ns, [&] {
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            return;
        }
        for (int waited = 0; waited < waitMs && ttl < 0; waited += 100) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            unsigned char buf[1500];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 28) {
                continue;
            }
            const std::size_t ihl = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
            in_addr from{};
            std::memcpy(&from, buf + 12, sizeof from);
            if (buf[ihl] == ICMP_ECHO && std::string(inet_ntoa(from)) == kStationA) {
                ttl = buf[8];
            }
        }
        ::close(fd);
    });
    return ttl;
}

// The log without the search's moves to the next card at its end. Every
// pass without an answer counts a miss, and the sixth moves the search on
// and appends its line: while the router is silent and then its link down,
// such a move may come just after the disconnection and before the log is
// read.
std::string WithoutTrailingMoves(std::string log) {
    for (bool cut = true; cut;) {
        cut = false;
        for (const char* card : {kStationA, kStationB}) {
            const std::string move = std::string("使用本地IP:") + card + ",尝试连接路由器\r\n";
            if (log.size() > move.size() &&
                log.compare(log.size() - move.size(), move.size(), move) == 0) {
                log.resize(log.size() - move.size());
                cut = true;
            }
        }
    }
    return log;
}

TEST_F(BriskoNetns, FindsTheRouterWatchesItAndFindsItAgainAfterTheLinkReturns) {
    StartRouter();
    const Hwnd h = OpenLab();
    // The fields fill from more than one reply: wait for all of them.
    const std::vector<std::string> connected{
        "TAVI-LAB-1",    "REPEATER", kRouterIp,       router_->PortText(),
        "255.255.255.0", "LAB_AP",   "lab-wifi-pass", "6"};
    ASSERT_TRUE(WaitFor([&] { return RouterEdits() == connected; }, 15000))
        << Log() << " fields: " << testing::PrintToString(RouterEdits());
    SavePng(h, "brisko_connected.png");

    // Every search the router saw is the 197-byte search from A:8002 of the
    // first card.
    const std::vector<camsim::DiscoveryDatagram> searches = responder_->Log().Snapshot();
    ASSERT_FALSE(searches.empty());
    for (const camsim::DiscoveryDatagram& d : searches) {
        EXPECT_EQ(d.raw.size(), 197u);
        EXPECT_EQ(d.peerIp, kStationA);
        EXPECT_EQ(d.peerPort, 8002);
        EXPECT_EQ(d.destination, "239.255.255.250");
    }

    // The watch pings leave with TTL 64.
    std::atomic<int> ttl{-2};
    std::thread reader([&] { ttl = ReadEchoTtl(routerNs_, 5000); });
    EXPECT_TRUE(WaitFor([&] { return ttl.load() != -2; }, 8000));
    reader.join();
    if (ttl.load() == -1) {
        ADD_FAILURE() << "no echo request of the station seen";
    } else {
        EXPECT_EQ(ttl.load(), 64);
    }

    // The router stops answering first, and two more searches let the
    // station read an answer it may still hold (it reads one per search): an
    // answer taken after the disconnection starts a new search round, whose
    // text replaces the log.
    camsim::DiscoveryScript silent = routerScript_;
    silent.answerMulticast = false;
    responder_->SetScript(silent);
    ASSERT_TRUE(responder_->Log().WaitForCount(responder_->Log().Count() + 2, 5000));

    // The router's link goes down: the next watch tick plus the echo
    // time-out disconnects it.
    ASSERT_TRUE(lab_->IpIn(station_, {"link", "set", "eth0", "down"})) << lab_->LastError();
    std::string logAtDisconnect;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (dlg_->IsConnected()) {
                return false;
            }
            logAtDisconnect = Log();
            return true;
        },
        3000));
    // The disconnection replaces the log's text.
    EXPECT_THAT(WithoutTrailingMoves(logAtDisconnect), GbkEq("路由器:10.77.41.2断开连接\r\n"));
    EXPECT_EQ(RouterEdits(), std::vector<std::string>(8));

    responder_->SetScript(routerScript_);
    ASSERT_TRUE(lab_->IpIn(station_, {"link", "set", "eth0", "up"})) << lab_->LastError();
    EXPECT_TRUE(WaitFor([&] { return dlg_->IsConnected(); }, 20000)) << Log();
    EXPECT_TRUE(WaitFor([&] { return Text(h, IDC_ROUTER_CHANNEL) == "6"; }, 5000));
}

TEST_F(BriskoNetns, AHeldSearchPortEndsTheProgramWithCode1) {
    int holder = -1;
    ASSERT_TRUE(NetnsLab::RunIn(station_, [&] {
        holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8002);
        ::inet_pton(AF_INET, kStationA, &a.sin_addr);
        if (::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(holder);
            holder = -1;
        }
    }));
    ASSERT_GE(holder, 0);
    Boxes().Expect("Port Reused!!!", pl::IDOK);
    OpenLab();
    EXPECT_EQ(exitCodes_, (std::vector<int>{1}));
    ::close(holder);
}

}  // namespace
}  // namespace briskotest
