// Taking a protocol off a port while its clients are still connected: a
// dropped listener's sessions are told to stop (and, when they do not
// listen, cut off), so dropListener, the HTTP server's unlisten and
// detachSPook, and its Free return while clients keep their connections
// busy. Sessions of other protocols on the same port go on untouched.
//
// Each session routine here also gives up on a flag of the test, so that
// a run that hangs fails its check instead of hanging the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <list>
#include <string>
#include <thread>

#include "httpserver_fixture.h"
#include "rz/httpserver.h"
#include "rz/memalloc.h"
#include "rz/spook.h"
#include "rz/thread.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::HttpServerTest;
using rzetest::RawClient;
using rzetest::WaitUntil;
using namespace std::chrono_literals;

// How long a stop may take: the sessions' poll step and the acceptor's
// grace second, with room for a loaded machine.
constexpr auto kStopLimit = 5s;

// A protocol that claims connections starting with its letter and serves
// each until told to stop: either polling its thread's stop flag, or
// blocked in a receive of its own. The test's flag ends both.
struct Serving {
    char letter = 'G';
    bool blocksInReceive = false;
    std::atomic<int> inside{0};
    std::atomic<bool> giveUp{false};

    static int Probe(SPook2*, void* user, const void* data, int len) {
        auto* self = static_cast<Serving*>(user);
        return len > 0 && static_cast<const char*>(data)[0] == self->letter ? 1 : -1;
    }
    static int OnSession(SPook2*, void* user, RZ_Thread* thread, SockUDP* sock) {
        auto* self = static_cast<Serving*>(user);
        char buf[64];
        sock->recv(sock, buf, 1);  // the letter
        self->inside++;
        // The receive wakes up now and then only to see the test's flag;
        // it never looks at the stop flag.
        sock->setRecvTimeout(sock, 200000);
        while (!self->giveUp) {
            if (self->blocksInReceive) {
                if (sock->recv(sock, buf, sizeof buf) == 0) {
                    break;  // shut down
                }
            } else if (thread->terminate(thread)) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        self->inside--;
        return 0;
    }
    SPook2Event Event() { return SPook2Event{nullptr, nullptr, Probe, OnSession, this}; }
};

class ListenerStop : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(RZ_Thread_GlobalStartup(nullptr, Backlog()), 0); }
    virtual unsigned Backlog() const { return 300; }
    void TearDown() override {
        if (spook_ != nullptr) {
            RZ_SPook2_Free(&spook_);
        }
        RZ_Thread_GlobalCleanup();
    }
    // Listener state outlives the acceptor, which may still call it when a
    // check ends a test early.
    Serving& NewServing(char letter) {
        Serving& serving = serving_.emplace_back();
        serving.letter = letter;
        return serving;
    }
    std::list<Serving> serving_;
    SPook2* spook_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(ListenerStop, DroppingAListenerEndsItsSessionsAndNoOthers) {
    port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
        spook_ = RZ_SPook2_Create(nullptr, port, 16);
        return spook_ != nullptr;
    });
    ASSERT_NE(spook_, nullptr);
    const struct {
        const char* name;
        bool blocksInReceive;
    } cases[] = {
        {"polls its stop flag", false},
        {"blocks in a receive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serving& going = NewServing('G');
        going.blocksInReceive = c.blocksInReceive;
        Serving& staying = NewServing('S');
        SPook2Event goingEvent = going.Event();
        SPook2Event stayingEvent = staying.Event();
        ASSERT_EQ(spook_->addListener(spook_, "going", &goingEvent), 0);
        ASSERT_EQ(spook_->addListener(spook_, "staying", &stayingEvent), 0);
        RawClient goingClient(port_);
        RawClient stayingClient(port_);
        ASSERT_TRUE(goingClient.Send("G"));
        ASSERT_TRUE(stayingClient.Send("S"));
        ASSERT_TRUE(WaitUntil([&] { return going.inside == 1 && staying.inside == 1; }));

        auto dropped =
            std::async(std::launch::async, [&] { return spook_->dropListener(spook_, "going"); });
        bool returned = dropped.wait_for(kStopLimit) == std::future_status::ready;
        EXPECT_TRUE(returned) << "dropListener waits for a session it never told to stop";
        going.giveUp = true;
        EXPECT_EQ(dropped.get(), 0);
        EXPECT_EQ(going.inside.load(), 0);
        EXPECT_TRUE(goingClient.ClosedWithin(kStopLimit));

        EXPECT_EQ(staying.inside.load(), 1);
        EXPECT_FALSE(stayingClient.ClosedWithin(100ms));
        staying.giveUp = true;
        EXPECT_TRUE(stayingClient.ClosedWithin(kStopLimit));
        EXPECT_EQ(spook_->dropListener(spook_, "staying"), 0);
    }
}

// A full thread pool: the listener cannot start a session for a new client,
// logs that on its own small stack, closes the client and goes on.
class ListenerSmallPool : public ListenerStop {
  protected:
    unsigned Backlog() const override { return 2; }  // supervisor, listener, one session
};

TEST_F(ListenerSmallPool, ClientsBeyondThePoolAreClosedAndLogged) {
    rzetest::LogCapture log;
    port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
        spook_ = RZ_SPook2_Create(nullptr, port, 16);
        return spook_ != nullptr;
    });
    ASSERT_NE(spook_, nullptr);
    Serving& serving = NewServing('G');
    SPook2Event event = serving.Event();
    ASSERT_EQ(spook_->addListener(spook_, "G", &event), 0);
    RawClient first(port_);
    ASSERT_TRUE(first.Send("G"));
    ASSERT_TRUE(WaitUntil([&] { return serving.inside == 1; }));
    RawClient second(port_);
    EXPECT_TRUE(second.ClosedWithin(kStopLimit));
    EXPECT_TRUE(log.Has("SPook2: Create Session Failed."));
    RZ_SPook2_Free(&spook_);
    EXPECT_EQ(serving.inside.load(), 0);
}

// A client that asks for a file every 100 ms on one kept-alive connection,
// until the server closes it or the test ends.
class PollingClient {
  public:
    explicit PollingClient(uint16_t port) : client_(port) {
        worker_ = std::thread([this] {
            while (!stop_) {
                if (!client_.Send("GET /x.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n") ||
                    client_.ReadAnswer(2s).status != 200) {
                    break;
                }
                answers_++;
                std::this_thread::sleep_for(100ms);
            }
            closed_ = true;
        });
    }
    ~PollingClient() {
        stop_ = true;
        worker_.join();
    }
    int Answers() const { return answers_; }
    bool Closed() const { return closed_; }

  private:
    RawClient client_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> answers_{0};
    std::thread worker_;
};

// A handler that streams to its client until its thread is asked to stop.
struct Streamer {
    std::atomic<int> inside{0};
    std::atomic<bool> giveUp{false};

    static int Handler(void* user, RZ_Thread* thread, SockUDP* sock, HTTPSession*) {
        auto* self = static_cast<Streamer*>(user);
        self->inside++;
        static const char kHead[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        sock->sendBuffer(sock, kHead, static_cast<int>(sizeof kHead - 1));
        while (!self->giveUp && !thread->terminate(thread)) {
            if (sock->sendBuffer(sock, "frame\n", 6) != 6) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        sock->close(sock);
        self->inside--;
        return 0;
    }
};

class HttpListenerStop : public HttpServerTest {
  protected:
    int ModuleLevel() const override { return RZ_LOG_NONE; }
    Streamer streamer_;  // outlives the server, freed by the fixture's TearDown
};

// unlisten and detachSPook return while a client keeps its connection
// busy, and that client's connection ends.
TEST_F(HttpListenerStop, UnlistenAndDetachEndBusyConnections) {
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "detachSPook" : "unlisten");
        SPook2* spook = nullptr;
        if (shared) {
            port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
                spook = RZ_SPook2_Create(RZ_MemAlloc_OS(), port, 16);
                return spook != nullptr;
            });
            ASSERT_NE(spook, nullptr);
            ASSERT_EQ(server_->attachSPook(server_, spook, "web"), 0);
        } else {
            ASSERT_TRUE(Listen());
        }
        std::future<int> stopped;  // outlives the client, whose end lets a hanging stop return
        {
            PollingClient client(port_);
            ASSERT_TRUE(WaitUntil([&] { return client.Answers() >= 2; }));
            stopped = std::async(std::launch::async, [&] {
                return shared ? server_->detachSPook(server_) : server_->unlisten(server_);
            });
            EXPECT_EQ(stopped.wait_for(kStopLimit), std::future_status::ready);
            EXPECT_TRUE(WaitUntil([&] { return client.Closed(); }, kStopLimit));
        }
        EXPECT_EQ(stopped.get(), 0);
        if (spook != nullptr) {
            RZ_SPook2_Free(&spook);
        }
    }
}

// A handler may take its own server off a shared port (detachSPook from
// inside a request): the detach returns at once, the request is answered,
// and the port serves no more HTTP.
TEST_F(HttpListenerStop, HandlerThatDetachesItsOwnServerIsAnswered) {
    struct Leave {
        HTTPServer* server = nullptr;
        std::atomic<int> result{1};
        static int Handler(void* user, RZ_Thread*, SockUDP*, HTTPSession* s) {
            auto* self = static_cast<Leave*>(user);
            self->result = self->server->detachSPook(self->server);
            s->response = RZ_HTTPUtils_CreateHeadField(s->Alloctr, "HTTP", 1, 1);
            if (s->response != nullptr) {
                s->response->setResponse(s->response, 200, nullptr);
            }
            return 0;
        }
    } leave;
    ASSERT_NE(Create(), nullptr);
    leave.server = server_;
    ASSERT_EQ(
        server_->addCGI(server_, "/leave", RZ_HTTP_ACCESS_NA, nullptr, Leave::Handler, &leave), 0);
    SPook2* spook = nullptr;
    port_ = rzetest::OpenOnFreePort([&](uint16_t port) {
        spook = RZ_SPook2_Create(RZ_MemAlloc_OS(), port, 16);
        return spook != nullptr;
    });
    ASSERT_NE(spook, nullptr);
    ASSERT_EQ(server_->attachSPook(server_, spook, "web"), 0);
    {
        RawClient client(port_);
        ASSERT_TRUE(client.Send("GET /leave HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(client.ReadAnswer(kStopLimit).status, 200);
        EXPECT_TRUE(client.ClosedWithin(kStopLimit));
    }
    EXPECT_EQ(leave.result.load(), 0);
    EXPECT_EQ(server_->detachSPook(server_), -1);  // already detached
    RawClient later(port_);
    ASSERT_TRUE(later.Send("GET /leave HTTP/1.1\r\n\r\n"));
    std::string said;
    EXPECT_TRUE(later.ClosedWithin(kStopLimit, &said));
    EXPECT_EQ(said, "");
    RZ_SPook2_Free(&spook);
}

TEST_F(HttpListenerStop, FreeStopsAHandlerThatStreamsUntilToldToStop) {
    Streamer& streamer = streamer_;
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(
        server_->addCGI(server_, "/live", RZ_HTTP_ACCESS_NA, nullptr, Streamer::Handler, &streamer),
        0);
    ASSERT_TRUE(Listen());
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /live HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return streamer.inside == 1; }));
    auto freed = std::async(std::launch::async, [&] { return RZ_HTTPServer_Free(&server_); });
    EXPECT_EQ(freed.wait_for(kStopLimit), std::future_status::ready);
    streamer.giveUp = true;
    EXPECT_EQ(freed.get(), 0);
    EXPECT_EQ(streamer.inside.load(), 0);
    std::string streamed;
    EXPECT_TRUE(client.ClosedWithin(kStopLimit, &streamed));
    EXPECT_EQ(streamed.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

}  // namespace
