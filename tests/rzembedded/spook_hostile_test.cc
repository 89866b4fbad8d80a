// The port acceptor against clients that misbehave on 127.0.0.1: resets,
// half-closes, more bytes than one sniff can hold, binary bytes, and a
// free while clients keep connecting. Each row states what the protocol
// sees; after every row the acceptor has no session left and still serves
// a well-behaved client.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rz/spook.h"
#include "rz/thread.h"
#include "rze_spook_seams.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::CountThreads;
using rzetest::RawClient;
using rzetest::SecondsSince;
using rzetest::WaitUntil;
using namespace std::chrono_literals;

// A protocol that claims a connection whose first byte is 'G' once it has
// at least `need` bytes, refuses a first byte of 'R', and records every
// offer. Its session answers "ok\n".
struct Sniffer {
    int need = 1;
    std::mutex mutex;
    std::vector<int> offered;
    std::atomic<int> sessions{0};

    std::vector<int> Offered() {
        std::lock_guard<std::mutex> lock(mutex);
        return offered;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        offered.clear();
        sessions = 0;
    }
    static int Probe(SPook2*, void* user, const void* data, int len) {
        auto* self = static_cast<Sniffer*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->offered.push_back(len);
        const char first = static_cast<const char*>(data)[0];
        if (first == 'R') {
            return -1;
        }
        return first == 'G' && len >= self->need ? 1 : 0;
    }
    static int OnSession(SPook2*, void* user, RZ_Thread*, SockUDP* sock) {
        static_cast<Sniffer*>(user)->sessions++;
        sock->sendBuffer(sock, "ok\n", 3);
        return 0;
    }
    SPook2Event Event() { return SPook2Event{nullptr, nullptr, Probe, OnSession, this}; }
};

// Ends the connection with a reset instead of a FIN.
void Reset(RawClient& client) {
    linger hard{1, 0};
    setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    client.Close();
}

class AcceptorHostile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 300), 0);
        port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
            spook_ = RZ_SPook2_Create(nullptr, port, 16);
            return spook_ != nullptr;
        });
        ASSERT_NE(spook_, nullptr);
        SPook2Event event = sniffer_.Event();
        ASSERT_EQ(spook_->addListener(spook_, "sniffer", &event), 0);
    }
    void TearDown() override {
        if (spook_ != nullptr) {
            RZ_SPook2_Free(&spook_);
        }
        RZ_Thread_GlobalCleanup();
    }

    static int Sessions() { return CountThreads("SPook2Session"); }

    // A well-behaved client is served.
    void ExpectServed() {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET"));
        std::string answer;
        EXPECT_TRUE(client.ClosedWithin(5s, &answer));
        EXPECT_EQ(answer, "ok\n");
    }

    Sniffer sniffer_;
    SPook2* spook_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(AcceptorHostile, OddClientsEndTheirSessionAndLeaveTheAcceptorServing) {
    const std::string big(40000, 'x');
    const std::string binary("G\0\xff\x01\r\n\0", 7);
    const struct {
        const char* name;
        int need;
        std::function<void(RawClient&)> act;
        std::vector<int> offered;  // empty: no probe ran
        int sessions;
        bool paced = false;  // offered[0] in every round up to the reset, however many ran
    } cases[] = {
        {"reset at once", 1, [](RawClient& c) { Reset(c); }, {}, 0},
        {"reset after an undecided round",
         100,
         [this](RawClient& c) {
             ASSERT_TRUE(c.Send("G1"));
             ASSERT_TRUE(WaitUntil([this] { return !sniffer_.Offered().empty(); }));
             Reset(c);
         },
         {2},
         0,
         true},
        // The write side closed after 3000 bytes: no more can come, and
        // the rounds still see the 3000 queued bytes until the last one.
        {"half-close", 5000,
         [](RawClient& c) {
             ASSERT_TRUE(c.Send("G" + std::string(2999, 'y')));
             shutdown(c.fd(), SHUT_WR);
         },
         std::vector<int>(7, 3000), 0},
        // A sniff never looks beyond 16384 bytes, however many are queued.
        {"more than the sniff buffer",
         1 << 20,
         [&](RawClient& c) { ASSERT_TRUE(c.Send("G" + big)); },
         {4096, 6144, 8192, 10240, 12288, 14336, 16384},
         0},
        {"refused by its probe", 1, [](RawClient& c) { ASSERT_TRUE(c.Send("RRRR")); }, {4}, 0},
        {"binary bytes", 7, [&](RawClient& c) { ASSERT_TRUE(c.Send(binary)); }, {7}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sniffer_.Clear();
        sniffer_.need = c.need;
        {
            RawClient client(port_);
            c.act(client);
            if (client.fd() >= 0) {
                EXPECT_TRUE(client.ClosedWithin(5s));
            }
            ASSERT_TRUE(WaitUntil([] { return Sessions() == 0; }));
        }
        std::vector<int> offered = sniffer_.Offered();
        if (c.paced) {
            EXPECT_GE(offered.size(), 1u);
            EXPECT_LE(offered.size(), 7u);
            EXPECT_EQ(offered, std::vector<int>(offered.size(), c.offered[0]));
        } else {
            EXPECT_EQ(offered, c.offered);
        }
        EXPECT_EQ(sniffer_.sessions.load(), c.sessions);
        sniffer_.Clear();
        sniffer_.need = 1;
        ExpectServed();
    }
}

// Free while eight clients keep connecting, sending and reading: it ends
// every session and the listener, and no client is left hanging.
TEST_F(AcceptorHostile, FreeWhileClientsKeepConnecting) {
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] {
            while (!stop) {
                RawClient client;
                if (!client.Connect(port_)) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                if (client.Send("GET")) {
                    std::string answer;
                    client.ClosedWithin(5s, &answer);
                    if (answer == "ok\n") {
                        served++;
                    }
                }
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return served.load() >= 50; }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RZ_SPook2_Free(&spook_), 0);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_TRUE(WaitUntil([] { return Sessions() == 0; }));
    EXPECT_EQ(CountThreads("SPook2Listener"), 0);
    stop = true;
    for (auto& t : clients) {
        t.join();
    }
}

// The process-wide allocator, except that the next `failures` blocks are
// refused.
std::atomic<int> g_allocFailures{0};
void* FailingAlloc(RZ_Alloc*, size_t size) {
    int left = g_allocFailures.load();
    while (left > 0 && !g_allocFailures.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0) {
        return nullptr;
    }
    RZ_Alloc* os = RZ_MemAlloc_OS();
    return os->alloc(os, size);
}

// A socket object that cannot be had for one accepted connection costs
// that connection only: the clients waiting behind it in the accept queue
// are served. Closing and reopening the listening socket over it would
// reset every one of them.
TEST_F(AcceptorHostile, AcceptWithoutMemoryForTheSocketKeepsTheQueue) {
    // Static: the acceptor's threads may still use it if a check fails.
    static RZ_Alloc failing = *RZ_MemAlloc_OS();
    failing.alloc = FailingAlloc;
    SPook2* tight = nullptr;
    uint16_t port = rzetest::OpenOnFreePort([&](uint16_t p) {
        tight = RZ_SPook2_Create(&failing, p, 16);
        return tight != nullptr;
    });
    ASSERT_NE(tight, nullptr);
    Sniffer sniffer;
    // A check that stops the test early still ends the acceptor's threads
    // while the sniffer lives (the cleanup after the test waits for them).
    struct FreeTight {
        SPook2*& spook;
        ~FreeTight() {
            if (spook != nullptr) {
                RZ_SPook2_Free(&spook);
            }
            rze_spook_set_claim_msec(0);
        }
    } freeTight{tight};
    SPook2Event event = sniffer.Event();
    ASSERT_EQ(tight->addListener(tight, "sniffer", &event), 0);

    // Sixteen silent clients take every session; the next two wait in the
    // accept queue. On a loaded machine the sixteen session threads may
    // take a while to start: the silent ones must not reach the claim time
    // before the last has started.
    rze_spook_set_claim_msec(120000);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 16; ++i) {
        silent.push_back(std::make_unique<RawClient>(port));
    }
    ASSERT_TRUE(WaitUntil([] { return Sessions() == 16; }, 60s));
    RawClient dropped(port);
    RawClient waiting(port);
    ASSERT_TRUE(waiting.Send("GET"));

    // One session ends; the first queued connection finds no memory.
    g_allocFailures = 1;
    silent.front()->Close();
    EXPECT_TRUE(dropped.ClosedWithin(30s));
    std::string answer;
    EXPECT_TRUE(waiting.ClosedWithin(30s, &answer));
    EXPECT_EQ(answer, "ok\n");
    EXPECT_EQ(g_allocFailures.load(), 0);
    EXPECT_EQ(RZ_SPook2_Free(&tight), 0);
}

}  // namespace
