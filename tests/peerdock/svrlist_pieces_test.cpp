// The server list download against a gateway whose reply arrives in pieces
// (TCP gives no message bounds): the list is read whole, never cut at a
// piece's end into a shorter, wrong address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pd_build_config.h"
#include "pd_test_util.h"
#include "svrlist.h"

namespace {

// One connection on 127.0.0.2: reads the request, then writes the reply in
// the given pieces with a pause between them, and closes.
class PiecewiseGateway {
  public:
    explicit PiecewiseGateway(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
        socklen_t len = sizeof(local);
        // sin_port is still 0 here, so the system picks a free port and getsockname writes it back
        // into local. If one of the calls fails, port_ stays 0, which the test checks before it
        // goes on.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
            listen(fd_, 1) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            port_ = ntohs(local.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~PiecewiseGateway() {
        // Shutting down the listening socket wakes a poll that is still waiting, so join need not
        // sit out the ten seconds. The descriptor is closed only once the thread has stopped using
        // it.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }

  private:
    void Serve() {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            return;
        }
        int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) {
            return;
        }
        int on = 1;
        // Without this, Nagle's algorithm could hold back a small piece and join it to the next,
        // and the client would not see the cuts under test.
        setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::string request;
        char buf[256];
        // The request may come in parts too, so reading goes on until its blank line, or until the
        // client closes or recv fails.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(conn, buf, sizeof(buf), 0);
            if (n <= 0) {
                break;
            }
            request.append(buf, static_cast<size_t>(n));
        }
        for (const std::string& piece : pieces_) {
            send(conn, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        close(conn);
    }

    std::vector<std::string> pieces_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

std::vector<std::string> DownloadedTexts(const AddrList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) {
        char text[16];
        inet_ntop(AF_INET, &list.addr[i], text, sizeof(text));
        out.push_back(text);
    }
    return out;
}

TEST(SvrListPieces, ReplyInPiecesGivesTheWholeList) {
    const std::string reply = "HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n127.0.0.67\n127.0.0.7\n";
    std::vector<std::string> bytes;
    for (char c : reply) {
        bytes.emplace_back(1, c);
    }
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Row rows[] = {
        {"head, then the body", {"HTTP/1.1 200 OK\r\n\r\n", "127.0.0.5\n127.0.0.67\n127.0.0.7\n"}},
        {"cut inside an address",
         {"HTTP/1.1 200 OK\r\n\r\n127.0.0.5\n127.0.0.6", "7\n127.0.0.7\n"}},
        {"one byte at a time", bytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PiecewiseGateway gateway(row.pieces);
        ASSERT_NE(gateway.port(), 0);
        pdtest::CloudScope scope;
        // The starting list differs from the one in the reply, so a failed or refused download
        // shows up in the comparison below.
        scope.SetLists("127.0.0.2", "127.0.0.4");
        scope.SetListPort(gateway.port());
        pdtest::IsolationDns().Set(PEERDOCK_GATEWAY_HOST, {"127.0.0.2"});
        auto lists = std::make_unique<SvrLists>();
        ASSERT_EQ(SvrListInit(lists.get()), 0);
        ASSERT_TRUE(StartSvrListDownload(lists.get()));
        // The one-byte row takes longest: 50 pieces with 30 ms after each make about 1.5 s, well
        // inside this limit.
        ASSERT_TRUE(pdtest::WaitUntil([&] { return lists->worker_done.load(); }, 15000));
        AddrList tavi;
        SvrListCopy(lists.get(), &tavi, nullptr);
        EXPECT_EQ(DownloadedTexts(tavi),
                  (std::vector<std::string>{"127.0.0.5", "127.0.0.67", "127.0.0.7"}));
        SvrListClear(lists.get());
        pdtest::IsolationDns().Remove(PEERDOCK_GATEWAY_HOST);
    }
}

}  // namespace
