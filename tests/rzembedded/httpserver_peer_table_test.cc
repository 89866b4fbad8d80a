// A table of hostile HTTP peers on 127.0.0.1, beyond the malformed heads
// of the hostile suite: framing headers that contradict each other or
// overflow, bytes that have no place in a head, versions and request lines
// of odd shape. Each row states what the peer sees: the status of the one
// answer it gets (0: none), and whether the connection then ends. Nothing
// sent after a refused request is ever answered.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>

#include "httpserver_fixture.h"
#include "rz/httpserver.h"
#include "server_test_support.h"

namespace {

using rzetest::HttpServerTest;
using rzetest::RawClient;
using namespace std::chrono_literals;

class HttpPeerTable : public HttpServerTest {
  protected:
    int ModuleLevel() const override { return RZ_LOG_NONE; }
};

TEST_F(HttpPeerTable, EachPeerGetsOneAnswerOrNoneAndNothingAfterARefusal) {
    std::atomic<int> calls{0};
    HTTPServerOptions options{64, 1};  // a cache of 64 bytes
    ASSERT_NE(Create(&options), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_EQ(server_->addCGI(server_, "/echo", RZ_HTTP_ACCESS_NA, nullptr, Echo, &calls), 0);
    ASSERT_TRUE(Listen());

    const std::string kept = "POST /echo HTTP/1.1\r\nConnection: keep-alive\r\n";
    const std::string next = "GET /echo HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
    const struct {
        const char* name;
        std::string bytes;
        int status;   // 0: no answer at all
        bool closes;  // the connection ends after the answer
        int calls;    // handler calls
    } rows[] = {
        {"chunked and a length",
         kept +
             "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
             "5\r\nhello\r\n0\r\n\r\n" +
             next,
         501, true, 0},
        {"chunk size past 64 bits",
         kept + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF1\r\nx\r\n0\r\n\r\n" + next,
         501, true, 0},
        {"length past 64 bits", kept + "Content-Length: 18446744073709551617\r\n\r\nx" + next, 400,
         true, 0},
        {"length past 32 bits", kept + "Content-Length: 4294967297\r\n\r\nx" + next, 400, true, 0},
        {"negative length", kept + "Content-Length: -1\r\n\r\n" + next, 400, true, 0},
        {"length with a sign", kept + "Content-Length: +5\r\n\r\nhello" + next, 400, true, 0},
        {"hexadecimal length", kept + "Content-Length: 0x5\r\n\r\nhello" + next, 400, true, 0},
        {"two numbers in one length", kept + "Content-Length: 5 5\r\n\r\nhello" + next, 400, true,
         0},
        {"same length twice", kept + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello" + next,
         400, true, 0},
        {"length above the cache",
         kept + "Content-Length: 65\r\n\r\n" + std::string(65, 'b') + next, 413, true, 0},
        {"length at the cache", kept + "Content-Length: 64\r\n\r\n" + std::string(64, 'b') + next,
         200, false, 2},
        // The head ends at the next request's empty line: its bare line
        // feeds make it malformed.
        {"only line feeds", "GET /echo HTTP/1.1\nConnection: keep-alive\n\n" + next, 400, true, 0},
        {"NUL inside the head",
         "GET /echo HTTP/1.1\r\nX-A: a" + std::string(1, '\0') + "b\r\n\r\n" + next, 0, true, 0},
        {"version too long to read", "GET /echo HTTP/99999999999.1\r\n\r\n" + next, 505, false, 1},
        {"version 0.9", "GET /echo HTTP/0.9\r\n\r\n" + next, 505, false, 1},
        {"empty line before the request", "\r\n" + next, 0, true, 0},
        {"no method", " /echo HTTP/1.1\r\n\r\n" + next, 0, true, 0},
        {"pipelined after a body", kept + "Content-Length: 3\r\n\r\nabc" + next, 200, false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        calls = 0;
        RawClient client(port_);
        ASSERT_TRUE(client.Send(row.bytes));
        auto answer = client.ReadAnswer(3s);
        EXPECT_EQ(answer.status, row.status);
        if (row.closes) {
            std::string more;
            EXPECT_TRUE(client.ClosedWithin(3s, &more));
            EXPECT_EQ(more, "");
        } else {
            // The next request in the bytes is answered too.
            EXPECT_EQ(client.ReadAnswer(3s).status, 200);
        }
        EXPECT_EQ(calls.load(), row.calls);
    }
}

// Clients that go away in the middle of a large answer, by a close or a
// reset: each session ends without a signal, gives its file back, and
// the server serves the next client whole.
TEST_F(HttpPeerTable, ClientsThatVanishMidAnswerLeaveNothingBehind) {
    const std::string big(8 * 1024 * 1024, 'z');
    rzetest::WriteBelow(tmp_, "www/big.bin", big);
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(server_->setRcPath(server_, www_.c_str(), RZ_HTTP_ACCESS_NA, nullptr), 0);
    ASSERT_TRUE(Listen());
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    auto sessions = [] { return rzetest::CountThreads("SPook2Session"); };
    const auto before = openFiles();
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        {
            RawClient client(port_);
            int small = 4096;  // the answer cannot all be queued on its way
            setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\n\r\n"));
            char some[4096];
            ASSERT_GT(recv(client.fd(), some, sizeof some, 0), 0);
            if (reset) {
                linger abort{1, 0};
                setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
        }
        EXPECT_TRUE(rzetest::WaitUntil([&] { return sessions() == 0; }));
    }
    EXPECT_EQ(openFiles(), before);
    RawClient client(port_);
    ASSERT_TRUE(client.Send("GET /big.bin HTTP/1.1\r\n\r\n"));
    auto answer = client.ReadAnswer(10s);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == big);
}

}  // namespace
