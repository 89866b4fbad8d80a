// Request/reply round trips on loopback: devinfo over the library's local
// TCP service (listener, connection thread with its 2 ms receive time-out,
// parser, handler, reply), against a bare TCP echo of the same frame sizes
// with TCP_NODELAY (one thread, blocking reads: the best case). The service
// should reach at least half the echo's round-trip rate: its receive
// time-out must never pace a reply.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "bench_socket.h"
#include "local_tcp.h"
#include "ltcp_client.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "peerdock.h"
#include "soup.h"
#include "soup_sessions.h"

namespace {

const std::string kRequest = "<SOUP version=\"1.0\"><devinfo/></SOUP>";
const std::string kReply = "<SOUP version=\"1.0\"><devinfo camcnt=\"2\"/></SOUP>";

// Answers every frame with a frame of the reply's size.
class EchoServer {
  public:
    EchoServer() {
        sockaddr_in addr{};
        listen_fd_ = pdbench::ListenLoopback(&addr);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        close(listen_fd_);
    }
    uint16_t port() const { return port_; }

  private:
    void Serve() {
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::string reply(8, '\0');
        uint32_t magic = htonl(kLtcpMagic);
        uint32_t length = htonl(static_cast<uint32_t>(kReply.size()));
        std::memcpy(&reply[0], &magic, 4);
        std::memcpy(&reply[4], &length, 4);
        reply += kReply;
        char buf[65536];
        for (;;) {
            if (!pdbench::ReadAll(fd, buf, 8)) {
                break;
            }
            uint32_t n = 0;
            std::memcpy(&n, buf + 4, 4);
            n = ntohl(n);
            if (n > sizeof(buf) || !pdbench::ReadAll(fd, buf, n)) {
                break;
            }
            if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(reply.size())) {
                break;
            }
        }
        close(fd);
    }
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

void RoundTrips(benchmark::State& state, uint16_t port) {
    pdclient::LtcpClient client;
    if (!client.Connect("127.0.0.1", port)) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        std::string reply = client.Call(kRequest);
        if (reply.size() != kReply.size()) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareTcpEcho(benchmark::State& state) {
    EchoServer echo;
    RoundTrips(state, echo.port());
}
BENCHMARK(BM_BareTcpEcho)->UseRealTime();

void BM_LtcpDevinfo(benchmark::State& state) {
    PdLogSetThreshold(0);
    PdLocalTcpSetPortForTest(0);
    P2PInfoSetDirForTest("/tmp");
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    record.MaxCh = 2;
    if (P2PSDKInit(&record) != 0) {
        state.SkipWithError("start failed");
        return;
    }
    RoundTrips(state, SoupLocalTcpPortForTest(PdRunningSoupForTest()));
    P2PSDKDeinit();
}
BENCHMARK(BM_LtcpDevinfo)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
