// The HTTP server under slow, hostile and heavy clients: half heads,
// oversize heads and bodies, bodies it cannot delimit (never read as the
// next request), memory that stays bounded, wrk load without socket
// errors, and Free during that load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "httpserver_fixture.h"
#include "rz/httpserver.h"
#include "rze_httpserver_seams.h"
#include "rze_test_support.h"
#include "server_test_support.h"

namespace {

using rzetest::HttpServerTest;
using rzetest::LogCapture;
using rzetest::RawClient;
using rzetest::SecondsSince;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kKeepAlive[] = "GET /x.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";

class HttpRobustTest : public HttpServerTest {
  protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        // Idle kept-alive connections end after 2 s instead of 15, so the
        // idle cases finish quickly; the rule is the same.
        rze_httpserver_set_idle_seconds(2);
        HTTPServerOptions options{64 * 1024, 1};
        ASSERT_NE(Create(&options), nullptr);
        ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
        ASSERT_EQ(server_->addCGI(server_, "/echo", RZ_HTTP_ACCESS_NA, nullptr, Echo, &calls_), 0);
        ASSERT_TRUE(Listen(128));
    }
    void TearDown() override {
        HttpServerTest::TearDown();
        rze_httpserver_set_idle_seconds(15);
    }
    // Quiet: the load tests would print a line per request.
    int ModuleLevel() const override { return RZ_LOG_NONE; }

    // A connection that has had one answer and stays open.
    std::unique_ptr<RawClient> KeptAlive() {
        auto client = std::make_unique<RawClient>(port_);
        client->Send(kKeepAlive);
        auto answer = client->ReadAnswer();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.options["Connection"], "keep-alive");
        return client;
    }

    std::atomic<int> calls_{0};
};

TEST_F(HttpRobustTest, HalfAHeadIsDeclinedAtOnceOnANewConnection) {
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /x.txt HTTP/1.1\r\nHost: exa"));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(3s, &answer));
    EXPECT_EQ(answer, "");
}

TEST_F(HttpRobustTest, HalfAHeadOnAKeptConnectionEndsAfterTheIdleTime) {
    auto client = KeptAlive();
    ASSERT_TRUE(client->Send("GET /x.txt HTTP/1.1\r\nHost: exa"));
    double cpu = rzetest::ProcessCpuSeconds();
    auto start = Clock::now();
    std::string answer;
    EXPECT_TRUE(client->ClosedWithin(6s, &answer));
    EXPECT_EQ(answer, "");
    EXPECT_GE(SecondsSince(start), 1.5);
    // Waiting for the rest of the head does not spin.
    EXPECT_LT(rzetest::ProcessCpuSeconds() - cpu, 0.2);
}

TEST_F(HttpRobustTest, HeadCompletedLaterOnAKeptConnectionIsServed) {
    auto client = KeptAlive();
    ASSERT_TRUE(client->Send("GET /sub/a.txt HTTP/1.1\r\nConnection: keep-alive\r\n"));
    ASSERT_TRUE(client->Send("Host: x\r\n\r\n"));
    EXPECT_EQ(client->ReadAnswer().body, "file a");
}

// The end of the head may arrive together with the client's FIN.
TEST_F(HttpRobustTest, HeadCompletedTogetherWithTheClientsCloseIsServed) {
    auto client = KeptAlive();
    ASSERT_TRUE(client->Send("GET /sub/a.txt HTTP/1.1\r\n"));
    ASSERT_TRUE(client->Send("Host: x\r\n\r\n"));
    shutdown(client->fd(), SHUT_WR);
    EXPECT_EQ(client->ReadAnswer().body, "file a");
}

TEST_F(HttpRobustTest, OversizeHeads) {
    std::string huge = "GET /x.txt HTTP/1.1\r\nX-Pad: " + std::string(5000, 'p');
    {
        RawClient fresh(port_);
        ASSERT_TRUE(fresh.Send(huge + "\r\n\r\n"));
        std::string answer;
        EXPECT_TRUE(fresh.ClosedWithin(3s, &answer));
        EXPECT_EQ(answer, "");  // declined by the probe: no answer
    }
    auto kept = KeptAlive();
    ASSERT_TRUE(kept->Send(huge + "\r\n\r\n"));
    auto answer = kept->ReadAnswer();
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.options["Connection"], "close");
    EXPECT_TRUE(kept->ClosedWithin(3s));
}

// A body the server will not or cannot read must never be taken for the
// next request: the smuggled GET inside it stays unanswered.
TEST_F(HttpRobustTest, BodiesThatAreNotReadCloseTheConnection) {
    const std::string smuggled = "GET /echo HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
    const struct {
        const char* name;
        std::string head;
        int status;
    } cases[] = {
        {"above the cache", "Content-Length: 70000\r\n", 413},
        {"chunked", "Transfer-Encoding: chunked\r\n", 501},
        {"not a number", "Content-Length: 12abc\r\n", 400},
        {"negative", "Content-Length: -5\r\n", 400},
        {"two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", 400},
        {"beyond 32 bits", "Content-Length: 4294967296\r\n", 400},
    };
    LogCapture& log = Log();
    log.Clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool kept : {false, true}) {
            SCOPED_TRACE(kept);
            auto client = kept ? KeptAlive() : std::make_unique<RawClient>(port_);
            int before = calls_.load();
            ASSERT_TRUE(client->Send("POST /echo HTTP/1.1\r\nConnection: keep-alive\r\n" + c.head +
                                     "\r\n" + smuggled));
            auto answer = client->ReadAnswer();
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.options["Connection"], "close");
            std::string more;
            EXPECT_TRUE(client->ClosedWithin(3s, &more));
            EXPECT_EQ(more, "");
            EXPECT_EQ(calls_.load(), before);
        }
    }
    EXPECT_TRUE(log.Has("HTTPServer: Content Out of Attached File Cache( Size = 70000 )."));
}

TEST_F(HttpRobustTest, ShortBodyIsAbandonedAfterTheIdleTime) {
    RawClient client(port_);
    ASSERT_TRUE(client.Send("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly part"));
    std::string answer;
    EXPECT_TRUE(client.ClosedWithin(6s, &answer));
    EXPECT_EQ(answer, "");
    EXPECT_EQ(calls_.load(), 0);
}

// A body may pause as long as the idle time allows, whether its request
// opened the connection or came on a kept one late in its idle time (6 s
// here: the late request comes when about 3 s of it are left, and the body
// pauses 4.5 s).
TEST_F(HttpRobustTest, BodyPauseIsBoundByTheIdleTimeNotByWhatIsLeftOfIt) {
    rze_httpserver_set_idle_seconds(6);
    for (bool late : {false, true}) {
        SCOPED_TRACE(late);
        auto client = late ? KeptAlive() : std::make_unique<RawClient>(port_);
        if (late) {
            std::this_thread::sleep_for(3000ms);
        }
        ASSERT_TRUE(client->Send(
            "POST /echo HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n"));
        std::this_thread::sleep_for(4500ms);
        ASSERT_TRUE(client->Send("hello"));
        auto answer = client->ReadAnswer();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "POST /echo|hello");
    }
}

// A client that sends requests but never reads the answers holds its
// session only as long as sends make no progress for the idle time.
TEST_F(HttpRobustTest, ClientThatNeverReadsIsDropped) {
    rzetest::WriteBelow(tmp_, "www/big.bin", std::string(8 * 1024 * 1024, 'z'));
    RawClient client(port_);
    int small = 4096;
    setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(rzetest::WaitUntil([] { return rzetest::CountThreads("SPook2Session") == 1; }));
    EXPECT_TRUE(
        rzetest::WaitUntil([] { return rzetest::CountThreads("SPook2Session") == 0; }, 8000ms));
}

// Memory stays bounded while hostile clients come and go.
TEST_F(HttpRobustTest, HostileClientsLeaveMemoryBounded) {
    long before = rzetest::ResidentKiB();
    size_t allocatorBefore = static_cast<size_t>(RZ_MemAlloc_OS()->usage(RZ_MemAlloc_OS()));
    for (int round = 0; round < 60; ++round) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(std::make_unique<RawClient>(port_));
        }
        clients[0]->Send("GET /x.txt HTTP/1.1\r\nX: " + std::string(6000, 'h') + "\r\n\r\n");
        clients[1]->Send("POST /echo HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n");
        clients[2]->Send("POST /echo HTTP/1.1\r\nContent-Length: 60000\r\n\r\n" +
                         std::string(60000, 'b'));
        clients[3]->Send("GET /x.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
        clients[4]->Send("\x16\x03\x01\x02\x00garbage\r\n\r\n");
        for (auto& client : clients) {
            client->ClosedWithin(3s);
        }
    }
    ASSERT_TRUE(rzetest::WaitUntil([] { return rzetest::CountThreads("SPook2Session") == 0; }));
    EXPECT_LT(rzetest::ResidentKiB() - before, 32 * 1024);
    EXPECT_EQ(static_cast<size_t>(RZ_MemAlloc_OS()->usage(RZ_MemAlloc_OS())), allocatorBefore);
}

struct WrkFigures {
    long requests = 0;
    bool socketErrors = false;
    bool non2xx = false;
    std::string text;
};

WrkFigures ParseWrk(const std::string& text) {
    WrkFigures f;
    f.text = text;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"((\d+) requests in)"))) {
        f.requests = std::stol(m[1].str());
    }
    f.socketErrors = text.find("Socket errors") != std::string::npos;
    f.non2xx = text.find("Non-2xx") != std::string::npos;
    return f;
}

TEST_F(HttpRobustTest, WrkWithAHundredConnectionsSeesNoSocketErrors) {
    std::string url = Url("/x.txt");
    // wrk's own 2 s time-out would count requests that merely queue behind a
    // hundred others on a slow machine (a sanitizer build on two cores); what
    // matters here is that none is refused or cut.
    auto result = rzetest::RunCommand(
        "wrk -t2 -c100 -d4s --timeout 10s -H 'Connection: keep-alive' " + url + " 2>&1");
    WrkFigures f = ParseWrk(result.out);
    EXPECT_EQ(result.status, 0) << f.text;
    EXPECT_GT(f.requests, 1000) << f.text;
    EXPECT_FALSE(f.socketErrors) << f.text;
    EXPECT_FALSE(f.non2xx) << f.text;
}

TEST_F(HttpRobustTest, FreeDuringLoadEndsPromptly) {
    // The load lasts long enough to be under way when the server is freed,
    // also in a thread-sanitizer build sharing two cores with other tests.
    std::string command =
        "wrk -t2 -c100 -d8s -H 'Connection: keep-alive' " + Url("/echo") + " 2>&1";
    auto load = std::async(std::launch::async, [&] { return rzetest::RunCommand(command); });
    ASSERT_TRUE(rzetest::WaitUntil([&] { return calls_.load() > 100; }, 7000ms));
    // wrk knocks on until its time is up; the port stays this test's.
    const rzetest::PortHold hold(port_);
    auto start = Clock::now();
    EXPECT_EQ(RZ_HTTPServer_Free(&server_), 0);
    // Free ends the kept connections at once instead of letting them sit out
    // their 15 s idle time; the bound leaves room for a sanitizer build under
    // load, where closing a hundred busy sessions alone has taken over 2 s.
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_TRUE(rzetest::WaitUntil([] { return rzetest::CountThreads("SPook2Session") == 0; }));
    int after = calls_.load();
    load.get();
    EXPECT_EQ(calls_.load(), after);
}

}  // namespace
