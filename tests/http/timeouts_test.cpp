// A connect that never completes (the peer's accept queue is full, so its
// SYNs are dropped) ends after the connect budget as a send failure; the
// client tries three times. A host name that the DNS server never answers
// ends the same way, within the budgets, whatever the system resolver's own
// time-outs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/httpclient.h"
#include "http_fixture.h"
#include "qvtest/gbk.h"

namespace {

using httptest::Family;

// A listening socket whose accept queue is full: a further connect gets no
// answer at all, as from a camera that has gone away.
class FullListener {
  public:
    FullListener() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listen_, 0) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            return;
        }
        port_ = ntohs(sa.sin_port);
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                full_ = true;  // this connect hangs: the queue is full
                return;
            }
        }
    }
    ~FullListener() {
        for (int fd : fillers_) {
            ::close(fd);
        }
        if (listen_ >= 0) {
            ::close(listen_);
        }
    }
    bool Full() const { return full_; }
    std::string PortText() const { return std::to_string(port_); }

  private:
    int listen_ = -1;
    uint16_t port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

class ConnectTimeout : public httptest::HttpTest {};

TEST_F(ConnectTimeout, IsASendFailureAfterTheConnectBudget) {
    FullListener peer;
    ASSERT_TRUE(peer.Full()) << "could not fill the accept queue";
    const std::string port = peer.PortText();
    const struct {
        Family family;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {Family::Camera, -1, {"2 = http SendRequest时发生异常，错误码:12002"}},
        {Family::Router, -1, {"2 = http SendRequest时发生异常"}},
        {Family::Device, -3, {"IP:127.0.0.1, PORT:" + port + ", SendRequest Error = 12002", ""}},
        {Family::Client, qvcommon::kHttpErrTimeout, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(httptest::FamilyName(c.family));
        const auto start = std::chrono::steady_clock::now();
        const httptest::CallResult r =
            httptest::Call(c.family, "127.0.0.1", port, "GET", "/a", "", "kept");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.reply, "kept");
        const std::vector<std::string> lines = TakeLogLines();
        EXPECT_EQ(std::vector<qvtest::Gbk>(lines.begin(), lines.end()),
                  std::vector<qvtest::Gbk>(c.lines.begin(), c.lines.end()));
        const int attempts = c.family == Family::Client ? 3 : 1;
        EXPECT_GE(took, std::chrono::milliseconds(attempts * httptest::kBudgetMs - 50));
        EXPECT_LT(took, std::chrono::milliseconds(attempts * httptest::kBudgetMs + 2000));
    }
    HttpClient client("127.0.0.1", "admin", "", nullptr, static_cast<uint16_t>(std::stoul(port)));
    client.SetBudgets(httptest::ShortBudgets(3));
    std::string reply;
    EXPECT_EQ(client.Get("/a", &reply), qvcommon::kHttpErrTimeout);
    EXPECT_EQ(client.LastConnectAttempts(), 3);
}

// A DNS server on loopback that holds every query unanswered until it is
// released, then answers each (and every later one) with "no such name", so
// the resolver threads it kept waiting end as well.
class HeldDnsServer {
  public:
    // A loopback address of this process's own, so that test programs of
    // other builds running at the same time do not meet here.
    HeldDnsServer()
        : address_("127.53." + std::to_string((::getpid() >> 8) & 0xFF) + "." +
                   std::to_string(::getpid() % 250 + 2)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(53);
        inet_pton(AF_INET, address_.c_str(), &sa.sin_addr);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            return;
        }
        open_ = true;
        thread_ = std::thread([this] { Serve(); });
    }
    ~HeldDnsServer() {
        Release();
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Open() const { return open_; }
    const std::string& Address() const { return address_; }
    int Queries() const { return queries_.load(); }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        for (const Held& q : held_) {
            Answer(q);
        }
        held_.clear();
    }

  private:
    struct Held {
        sockaddr_in from;
        std::string bytes;
    };
    void Answer(const Held& q) {
        std::string reply = q.bytes;
        reply[2] = static_cast<char>(reply[2] | 0x80);        // a response
        reply[3] = static_cast<char>((reply[3] & 0xF0) | 3);  // NXDOMAIN
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&q.from),
                 sizeof q.from);
    }
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            char buf[1500];
            Held q{};
            socklen_t len = sizeof q.from;
            const ssize_t n =
                ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&q.from), &len);
            if (n < 12) {
                continue;
            }
            ++queries_;
            q.bytes.assign(buf, static_cast<size_t>(n));
            std::lock_guard<std::mutex> lock(mutex_);
            if (released_) {
                Answer(q);
            } else {
                held_.push_back(q);
            }
        }
    }

    std::string address_;
    int fd_ = -1;
    bool open_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::mutex mutex_;
    bool released_ = false;   // mutex_
    std::vector<Held> held_;  // mutex_
    std::thread thread_;
};

// Runs `body` on a thread of its own whose /etc/resolv.conf (in a mount
// namespace of that thread and the threads it starts) names only `server`,
// with a resolver time-out far beyond the test's budgets. The reason when
// that cannot be set up (no root), else "".
std::string WithResolver(const std::string& confPath, const std::string& server,
                         const std::function<void()>& body) {
    {
        std::ofstream conf(confPath);
        conf << "nameserver " << server << "\noptions timeout:20 attempts:1\n";
    }
    std::string why;
    std::thread worker([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(confPath.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            why = std::string("no mount namespace with a resolv.conf of its own: ") +
                  std::strerror(errno);
            return;
        }
        body();
    });
    worker.join();
    return why;
}

class NameTimeout : public httptest::HttpTest {};

TEST_F(NameTimeout, ASilentDnsServerEndsTheRequestWithinItsBudgetsOrAtTheStop) {
    HeldDnsServer dns;
    if (!dns.Open()) {
        GTEST_SKIP() << "cannot listen on " << dns.Address() << ":53";
    }
    constexpr uint32_t kStopAfterMs = 200;
    const struct {
        const char* name;
        qvcommon::HttpBudgets budgets;
        bool stopFlag;
    } cases[] = {
        // Three attempts of the connect budget: the hard deadline is 1.5 s.
        {"budgets", httptest::ShortBudgets(3), false},
        // Budgets of a minute: only the stop flag ends it.
        {"stop flag", httptest::Budgets(60000, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        std::chrono::steady_clock::duration took{};
        const std::string why = WithResolver(tmp_.Path("resolv.conf"), dns.Address(), [&] {
            HttpClient client("factory.station.test", "admin", "", nullptr, 80);
            client.SetBudgets(c.budgets);
            std::atomic<int32_t> keepRunning{1};
            std::thread stopper;
            if (c.stopFlag) {
                client.SetStopFlag(&keepRunning);
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
                    keepRunning = 0;
                });
            }
            const auto start = std::chrono::steady_clock::now();
            std::string reply = "kept";
            result = client.Get("/a", &reply);
            took = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(reply, "kept");
            if (stopper.joinable()) {
                stopper.join();
            }
        });
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        if (dns.Queries() == 0) {
            GTEST_SKIP() << "the system's name lookup does not ask the name servers of "
                            "/etc/resolv.conf (nsswitch, nscd)";
        }
        EXPECT_EQ(result, c.stopFlag ? qvcommon::kHttpErrAborted : qvcommon::kHttpErrTimeout);
        // The resolver would wait 20 s for its answer; a loaded machine may
        // add seconds to the budgets, never that much.
        const uint64_t bound = c.stopFlag ? kStopAfterMs : c.budgets.HardDeadlineMs();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                  static_cast<int64_t>(bound + 8000));
    }
    // The resolver threads the requests left behind get their answer now and
    // end, before the test program does.
    dns.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace
