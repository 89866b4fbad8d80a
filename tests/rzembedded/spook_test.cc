// The port acceptor with loopback clients: sniffing rounds, silent and
// closing clients, the listener table, reset, and stopping while clients
// hang on. Each test starts its own pool and ends it.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rz/memalloc.h"
#include "rz/spook.h"
#include "rz/thread.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::CountThreads;
using rzetest::Expect;
using rzetest::LogCapture;
using rzetest::RawClient;
using rzetest::SecondsSince;
using rzetest::WaitUntil;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one protocol saw: the byte counts offered to its probe and its
// sessions. The probe answers by a rule of the test.
struct Protocol {
    std::function<int(int)> rule = [](int) { return 0; };
    std::string reply;  // sent by onSession
    std::mutex mutex;
    std::vector<int> offered;
    std::vector<std::string>* events = nullptr;  // shared order of callbacks
    std::string name;
    std::atomic<int> sessions{0};

    void Record(const std::string& what) {
        if (events != nullptr) {
            events->push_back(name + ":" + what);
        }
    }
    std::vector<int> Offered() {
        std::lock_guard<std::mutex> lock(mutex);
        return offered;
    }

    static int Probe(SPook2*, void* user, const void*, int len) {
        auto* self = static_cast<Protocol*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->offered.push_back(len);
        return self->rule(len);
    }
    static int OnSession(SPook2*, void* user, RZ_Thread*, SockUDP* sock) {
        auto* self = static_cast<Protocol*>(user);
        if (!self->reply.empty()) {
            sock->sendBuffer(sock, self->reply.data(), static_cast<int>(self->reply.size()));
        }
        self->sessions++;
        return 0;
    }
    static void OnAdd(SPook2*, void* user) { static_cast<Protocol*>(user)->Record("add"); }
    static void OnDrop(SPook2*, void* user) { static_cast<Protocol*>(user)->Record("drop"); }

    SPook2Event Event() { return SPook2Event{OnAdd, OnDrop, Probe, OnSession, this}; }
};

class Acceptor : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, 300), 0); }
    void TearDown() override {
        if (spook_ != nullptr) {
            RZ_SPook2_Free(&spook_);
        }
        RZ_Thread_GlobalCleanup();
    }

    // An acceptor on a free port.
    SPook2* Start(uint32_t sessions = 16) {
        port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
            spook_ = RZ_SPook2_Create(nullptr, port, sessions);
            return spook_ != nullptr;
        });
        return spook_;
    }

    static int Sessions() { return CountThreads("SPook2Session"); }

    // Listener state must outlive the acceptor, whose Free calls onDrop.
    Protocol& NewProtocol() { return protocols_.emplace_back(); }

    // A: never sure. B: mine once 5000 bytes are there.
    std::pair<Protocol*, Protocol*> TwoProbes() {
        Protocol& a = NewProtocol();
        Protocol& b = NewProtocol();
        b.rule = [](int len) { return len >= 5000 ? 1 : 0; };
        b.reply = "B\n";
        return {&a, &b};
    }

    // TwoProbes, listening as "A" and "B".
    std::pair<Protocol*, Protocol*> TwoProbesListening() {
        auto probes = TwoProbes();
        SPook2Event a = probes.first->Event();
        SPook2Event b = probes.second->Event();
        EXPECT_EQ(spook_->addListener(spook_, "A", &a), 0);
        EXPECT_EQ(spook_->addListener(spook_, "B", &b), 0);
        return probes;
    }

    std::list<Protocol> protocols_;
    SPook2* spook_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(Acceptor, RecordAndArgumentChecks) {
    LogCapture log;
    EXPECT_EQ(RZ_SPook2_Create(nullptr, 0, 16), nullptr);
    EXPECT_TRUE(log.Has(Expect("RZ_SPook2_Create", "port > 0")));
    ASSERT_NE(Start(), nullptr);
    EXPECT_STREQ(spook_->typeName(spook_), "SPook2");
    EXPECT_EQ(spook_->threadsafe(spook_), 0);
    EXPECT_EQ(spook_->port(spook_), port_);
    EXPECT_EQ(CountThreads("SPook2Listener"), 1);

    Protocol& p = NewProtocol();
    SPook2Event event = p.Event();
    const struct {
        const char* name;
        const SPook2Event* event;
        const char* line;
    } cases[] = {
        {nullptr, &event, "(((void *)0)) != name"},
        {"", &event, "strlen(name) > 0"},
        {"0123456789012345678901234567890123", &event, "strlen(name) < sizeof(Listener->name)"},
        {"ok", nullptr, "(((void *)0)) != Event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(spook_->addListener(spook_, c.name, c.event), -1);
        EXPECT_TRUE(log.Has(Expect("SPook2_addListener", c.line)));
    }
    EXPECT_EQ(spook_->dropListener(spook_, "nobody"), 0);
    log.Clear();
    EXPECT_EQ(RZ_SPook2_Free(nullptr), -1);
    SPook2* none = nullptr;
    EXPECT_EQ(RZ_SPook2_Free(&none), -1);
    EXPECT_TRUE(log.Has(Expect("RZ_SPook2_Free", "(((void *)0)) != SPook2_r")));
    EXPECT_TRUE(log.Has(Expect("RZ_SPook2_Free", "(((void *)0)) != SPook2_r[0]")));
}

TEST_F(Acceptor, PortInUseFailsCreation) {
    ASSERT_NE(Start(), nullptr);
    LogCapture log;
    EXPECT_EQ(RZ_SPook2_Create(nullptr, port_, 16), nullptr);
    EXPECT_TRUE(log.Has("SPook2: Listen TCP Bind( Port = " + std::to_string(port_) + " ) Failed."));
    EXPECT_TRUE(log.Has("SPook2: Create Acceptor Failed."));
}

// A silent client must cost nothing while its session waits for bytes
// that may never come; the wait polls only for the stop request.
TEST_F(Acceptor, SilentClientWaitsInTheFirstPeekWithoutUsingCpu) {
    ASSERT_NE(Start(), nullptr);
    Protocol& p = NewProtocol();
    SPook2Event event = p.Event();
    ASSERT_EQ(spook_->addListener(spook_, "P", &event), 0);
    RawClient client(port_);
    ASSERT_TRUE(WaitUntil([] { return Sessions() == 1; }));
    double cpu = rzetest::ProcessCpuSeconds();
    // Time has to pass here: the test measures what the wait costs.
    std::this_thread::sleep_for(1s);
    EXPECT_LT(rzetest::ProcessCpuSeconds() - cpu, 0.1);
    EXPECT_EQ(Sessions(), 1);
    EXPECT_TRUE(p.Offered().empty());

    client.Close();
    EXPECT_TRUE(WaitUntil([] { return Sessions() == 0; }));
    EXPECT_TRUE(p.Offered().empty());
    EXPECT_EQ(p.sessions.load(), 0);
}

TEST_F(Acceptor, ClientClosingAtOnceReachesNoListener) {
    ASSERT_NE(Start(), nullptr);
    Protocol& p = NewProtocol();
    SPook2Event event = p.Event();
    ASSERT_EQ(spook_->addListener(spook_, "P", &event), 0);
    for (int i = 0; i < 5; ++i) {
        RawClient client(port_);
    }
    RawClient last(port_);
    last.Close();
    EXPECT_TRUE(WaitUntil([] { return Sessions() == 0; }));
    EXPECT_TRUE(p.Offered().empty());
    EXPECT_EQ(p.sessions.load(), 0);
}

TEST_F(Acceptor, SixThousandBytesGoToTheSecondProbeInRoundTwo) {
    ASSERT_NE(Start(), nullptr);
    auto [pa, pb] = TwoProbesListening();
    RawClient client(port_);
    ASSERT_TRUE(client.Send(std::string(6000, 'x')));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(5s, &answer));
    EXPECT_EQ(answer, "B\n");
    EXPECT_EQ(pb->sessions.load(), 1);
    EXPECT_EQ(pa->Offered(), (std::vector<int>{4096, 6000}));
    EXPECT_EQ(pb->Offered(), (std::vector<int>{4096, 6000}));
    EXPECT_EQ(pa->sessions.load(), 0);
}

TEST_F(Acceptor, ThreeThousandBytesAreHandedToNobody) {
    ASSERT_NE(Start(), nullptr);
    auto [pa, pb] = TwoProbesListening();
    RawClient client(port_);
    ASSERT_TRUE(client.Send(std::string(3000, 'x')));
    std::string answer;
    auto start = Clock::now();
    EXPECT_TRUE(client.ClosedWithin(5s, &answer));
    EXPECT_TRUE(answer.empty());
    // Seven rounds (4096 .. 16384), paced by the wait for more bytes.
    EXPECT_EQ(pa->Offered(), std::vector<int>(7, 3000));
    EXPECT_EQ(pb->Offered(), std::vector<int>(7, 3000));
    EXPECT_GT(SecondsSince(start), 0.2);
    EXPECT_EQ(pa->sessions.load() + pb->sessions.load(), 0);
}

TEST_F(Acceptor, NegativeProbeLeavesTheRounds) {
    ASSERT_NE(Start(), nullptr);
    Protocol& never = NewProtocol();
    never.rule = [](int) { return -1; };
    Protocol& later = NewProtocol();
    later.rule = [](int len) { return len >= 100 ? 1 : 0; };
    later.reply = "later\n";
    SPook2Event n = never.Event();
    SPook2Event l = later.Event();
    ASSERT_EQ(spook_->addListener(spook_, "never", &n), 0);
    ASSERT_EQ(spook_->addListener(spook_, "later", &l), 0);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("hello"));
    // The second half arrives after the first round: the wait between
    // rounds returns as soon as it is there.
    ASSERT_TRUE(WaitUntil([&] { return later.Offered().size() == 1; }));
    ASSERT_TRUE(client.Send(std::string(200, 'y')));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(5s, &answer));
    EXPECT_EQ(answer, "later\n");
    EXPECT_EQ(never.Offered(), std::vector<int>{5});
    // Round two may still have seen only the first 5 bytes on a slow run.
    ASSERT_GE(later.Offered().size(), 2u);
    EXPECT_EQ(later.Offered().back(), 205);
}

TEST_F(Acceptor, SeventeenthListenerFails) {
    ASSERT_NE(Start(), nullptr);
    for (int i = 0; i < 16; ++i) {
        SPook2Event e = NewProtocol().Event();
        EXPECT_EQ(spook_->addListener(spook_, ("p" + std::to_string(i)).c_str(), &e), 0);
    }
    SPook2Event e = NewProtocol().Event();
    EXPECT_EQ(spook_->addListener(spook_, "p16", &e), -1);
    // Replacing one by name still works with all records taken.
    EXPECT_EQ(spook_->addListener(spook_, "P3", &e), 0);
    EXPECT_EQ(spook_->dropListener(spook_, "p5"), 0);
    EXPECT_EQ(spook_->addListener(spook_, "p16", &e), 0);
}

TEST_F(Acceptor, AddingUnderAnExistingNameDropsTheOldListenerFirst) {
    ASSERT_NE(Start(), nullptr);
    std::vector<std::string> events;
    Protocol& oldOne = NewProtocol();
    Protocol& newOne = NewProtocol();
    oldOne.name = "old";
    newOne.name = "new";
    oldOne.events = newOne.events = &events;
    oldOne.rule = newOne.rule = [](int) { return 1; };
    oldOne.reply = "old\n";
    newOne.reply = "new\n";
    SPook2Event o = oldOne.Event();
    SPook2Event n = newOne.Event();
    ASSERT_EQ(spook_->addListener(spook_, "Proto", &o), 0);
    ASSERT_EQ(spook_->addListener(spook_, "PROTO", &n), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"old:add", "old:drop", "new:add"}));
    RawClient client(port_);
    ASSERT_TRUE(client.Send("x"));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(5s, &answer));
    EXPECT_EQ(answer, "new\n");
    RZ_SPook2_Free(&spook_);
    EXPECT_EQ(events.back(), "new:drop");
}

// A protocol that drops its listener may free its state in onDrop: the
// acceptor must not call into it afterwards, nor while a session of it is
// still inside onSession.
TEST_F(Acceptor, DropListenerWaitsForSessionsInsideTheListener) {
    ASSERT_NE(Start(), nullptr);
    struct Blocking {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false;
        bool release = false;
        std::vector<std::string> order;
        static int Probe(SPook2*, void*, const void*, int) { return 1; }
        static int OnSession(SPook2*, void* user, RZ_Thread*, SockUDP*) {
            auto* self = static_cast<Blocking*>(user);
            std::unique_lock<std::mutex> lock(self->mutex);
            self->inside = true;
            self->cv.notify_all();
            self->cv.wait(lock, [&] { return self->release; });
            self->order.push_back("session end");
            return 0;
        }
        static void OnDrop(SPook2*, void* user) {
            auto* self = static_cast<Blocking*>(user);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->order.push_back("drop");
        }
    } state;
    SPook2Event event{nullptr, Blocking::OnDrop, Blocking::Probe, Blocking::OnSession, &state};
    ASSERT_EQ(spook_->addListener(spook_, "blocking", &event), 0);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("x"));
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        ASSERT_TRUE(state.cv.wait_for(lock, 5s, [&] { return state.inside; }));
    }
    auto dropped =
        std::async(std::launch::async, [&] { return spook_->dropListener(spook_, "blocking"); });
    EXPECT_EQ(dropped.wait_for(300ms), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.release = true;
    }
    state.cv.notify_all();
    EXPECT_EQ(dropped.get(), 0);
    EXPECT_EQ(state.order, (std::vector<std::string>{"session end", "drop"}));
}

// A protocol may drop its own listener from inside one of its sessions
// (a request that moves the service elsewhere): the drop must not wait for
// the very session that asked, and the record becomes free once that
// session leaves, with its busy count intact for the next listener.
TEST_F(Acceptor, ListenerDroppedFromItsOwnSessionReturnsAndFreesTheRecordAfter) {
    ASSERT_NE(Start(), nullptr);
    struct SelfDrop {
        std::atomic<int> dropResult{1};
        std::atomic<int> drops{0};
        std::promise<void> leave;
        std::shared_future<void> left = leave.get_future().share();
        static int Probe(SPook2*, void*, const void*, int) { return 1; }
        static int OnSession(SPook2* spook, void* user, RZ_Thread*, SockUDP* sock) {
            auto* self = static_cast<SelfDrop*>(user);
            self->dropResult = spook->dropListener(spook, "self");
            sock->sendBufferText(sock, "dropped\n");
            self->left.wait_for(5s);  // still inside while the test looks
            return 0;
        }
        static void OnDrop(SPook2*, void* user) { static_cast<SelfDrop*>(user)->drops++; }
    } state;
    SPook2Event event{nullptr, SelfDrop::OnDrop, SelfDrop::Probe, SelfDrop::OnSession, &state};
    ASSERT_EQ(spook_->addListener(spook_, "self", &event), 0);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("x"));
    timeval limit{5, 0};
    setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char said[16] = {};
    EXPECT_EQ(recv(client.fd(), said, 8, MSG_WAITALL), 8);
    EXPECT_STREQ(said, "dropped\n");
    EXPECT_EQ(state.dropResult.load(), 0);
    EXPECT_EQ(state.drops.load(), 1);

    // While the session is inside, its record is neither offered nor
    // reused: 15 more listeners fit, a 16th does not.
    std::vector<SPook2Event> events(16, NewProtocol().Event());
    for (int i = 0; i < 15; ++i) {
        std::string name = "L" + std::to_string(i);
        EXPECT_EQ(spook_->addListener(spook_, name.c_str(), &events[i]), 0) << name;
    }
    EXPECT_EQ(spook_->addListener(spook_, "L15", &events[15]), -1);
    state.leave.set_value();
    EXPECT_TRUE(WaitUntil([&] { return Sessions() == 0; }));
    EXPECT_EQ(spook_->addListener(spook_, "L15", &events[15]), 0);

    // The freed record serves a new listener whose drop again waits for
    // the session inside it.
    ASSERT_EQ(spook_->dropListener(spook_, "L15"), 0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inside{false};
    struct Hold {
        std::atomic<bool>* inside;
        std::shared_future<void> released;
        static int Probe(SPook2*, void*, const void*, int) { return 1; }
        static int OnSession(SPook2*, void* user, RZ_Thread*, SockUDP*) {
            auto* self = static_cast<Hold*>(user);
            *self->inside = true;
            self->released.wait_for(5s);
            return 0;
        }
    } hold{&inside, released};
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(spook_->dropListener(spook_, ("L" + std::to_string(i)).c_str()), 0);
    }
    SPook2Event holdEvent{nullptr, nullptr, Hold::Probe, Hold::OnSession, &hold};
    ASSERT_EQ(spook_->addListener(spook_, "hold", &holdEvent), 0);
    RawClient second(port_);
    ASSERT_TRUE(second.Send("y"));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    auto dropped =
        std::async(std::launch::async, [&] { return spook_->dropListener(spook_, "hold"); });
    EXPECT_EQ(dropped.wait_for(300ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(dropped.get(), 0);
}

TEST_F(Acceptor, ResetToTheSamePortChangesNothingAndToAnotherMoves) {
    ASSERT_NE(Start(), nullptr);
    Protocol& p = NewProtocol();
    p.rule = [](int) { return 1; };
    p.reply = "here\n";
    SPook2Event event = p.Event();
    ASSERT_EQ(spook_->addListener(spook_, "P", &event), 0);
    EXPECT_EQ(spook_->reset(spook_, port_), 0);
    EXPECT_EQ(SPook2_reset(spook_, port_), 0);
    EXPECT_EQ(spook_->port(spook_), port_);
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("x"));
        std::string answer;
        EXPECT_TRUE(client.ClosedWithin(5s, &answer));
        EXPECT_EQ(answer, "here\n");
    }
    uint16_t old = port_;
    uint16_t moved = rzetest::OpenOnFreePort([&](uint16_t port) {
        return SPook2_reset(spook_, port) == 0 && CountThreads("SPook2Listener") == 1;
    });
    ASSERT_NE(moved, 0);
    EXPECT_EQ(spook_->port(spook_), moved);
    RawClient refused;
    EXPECT_FALSE(refused.Connect(old));
    RawClient client(moved);
    ASSERT_TRUE(client.Send("x"));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(5s, &answer));
    EXPECT_EQ(answer, "here\n");
}

// A move to a port that another program holds leaves no listener; once
// the port is free, asking for it again must open it, not count as "the
// same port" and change nothing.
TEST_F(Acceptor, ResetRetriedOnAPortThatWasBusyStartsListening) {
    ASSERT_NE(Start(), nullptr);
    Protocol& p = NewProtocol();
    p.rule = [](int) { return 1; };
    p.reply = "here\n";
    SPook2Event event = p.Event();
    ASSERT_EQ(spook_->addListener(spook_, "P", &event), 0);

    SockUDP* blocker = nullptr;
    uint16_t busy = rzetest::OpenOnFreePort([&](uint16_t port) {
        blocker = RZ_Socket_CreateTCP(nullptr);
        if (blocker != nullptr && blocker->bind(blocker, "0.0.0.0", port) == 0 &&
            blocker->listen(blocker, 4) == 0) {
            return true;
        }
        RZ_Socket_Free(&blocker);
        return false;
    });
    ASSERT_NE(busy, 0);
    {
        LogCapture log;
        EXPECT_EQ(spook_->reset(spook_, busy), 0);
        EXPECT_TRUE(
            log.Has("SPook2: Listen TCP Bind( Port = " + std::to_string(busy) + " ) Failed."));
    }
    EXPECT_EQ(CountThreads("SPook2Listener"), 0);
    RZ_Socket_Free(&blocker);

    EXPECT_EQ(spook_->reset(spook_, busy), 0);
    EXPECT_EQ(spook_->port(spook_), busy);
    EXPECT_EQ(CountThreads("SPook2Listener"), 1);
    RawClient client;
    ASSERT_TRUE(client.Connect(busy));
    ASSERT_TRUE(client.Send("x"));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(5s, &answer));
    EXPECT_EQ(answer, "here\n");
}

TEST_F(Acceptor, FreeReturnsPromptlyWithSixteenSilentClients) {
    ASSERT_NE(Start(16), nullptr);
    Protocol& p = NewProtocol();
    SPook2Event event = p.Event();
    ASSERT_EQ(spook_->addListener(spook_, "P", &event), 0);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<RawClient>(port_));
    }
    ASSERT_TRUE(WaitUntil([] { return Sessions() == 16; }));
    // A seventeenth has no session entry: it waits in the accept queue
    // for one, and Free's closing of the listening socket ends it.
    RawClient extra(port_);
    EXPECT_FALSE(extra.ClosedWithin(300ms));
    EXPECT_EQ(Sessions(), 16);
    auto start = Clock::now();
    EXPECT_EQ(RZ_SPook2_Free(&spook_), 0);
    EXPECT_LT(SecondsSince(start), 1.0);
    // The sessions left the acceptor; their pool slots free up right after.
    EXPECT_TRUE(WaitUntil([] { return Sessions() == 0; }));
    EXPECT_EQ(CountThreads("SPook2Listener"), 0);
    for (auto& client : clients) {
        EXPECT_TRUE(client->ClosedWithin(5s));
    }
    EXPECT_TRUE(extra.ClosedWithin(5s));
}

// A protocol that blocks in a receive of its own is unblocked by Free
// (its socket is shut down after the grace second).
TEST_F(Acceptor, FreeEndsASessionBlockedInsideItsProtocol) {
    ASSERT_NE(Start(), nullptr);
    struct Reader {
        static int Probe(SPook2*, void*, const void*, int) { return 1; }
        static int OnSession(SPook2*, void* user, RZ_Thread*, SockUDP* sock) {
            static_cast<std::atomic<int>*>(user)->store(1);
            char buf[64];
            while (sock->recv(sock, buf, sizeof buf) > 0) {
            }
            return 0;
        }
    };
    std::atomic<int> inside{0};
    SPook2Event event{nullptr, nullptr, Reader::Probe, Reader::OnSession, &inside};
    ASSERT_EQ(spook_->addListener(spook_, "reader", &event), 0);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("x"));
    ASSERT_TRUE(WaitUntil([&] { return inside.load() == 1; }));
    auto start = Clock::now();
    EXPECT_EQ(RZ_SPook2_Free(&spook_), 0);
    EXPECT_LT(SecondsSince(start), 3.0);
}

}  // namespace
