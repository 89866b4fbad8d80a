// 64 MiB through a TCP tunnel of a virtual connection: an LTCP client sends
// the bytes as vcon data in 60 KiB blocks (one writer thread), the library
// forwards them to an echo service on loopback, and the service's echo
// comes back through the tunnel's relay in messages of at most 10240 bytes
// (one reader thread). Measured against the same 64 MiB echoed by the same
// service to a direct loopback TCP client. The tunnel should reach at least
// a tenth of the direct copy's throughput.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "echo_service.h"
#include "local_tcp.h"
#include "ltcp_client.h"
#include "media_host.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "peerdock.h"
#include "soup.h"
#include "soup_sessions.h"
#include "vcon_client.h"

namespace {

constexpr size_t kTotal = size_t{64} << 20;
constexpr size_t kBlock = 60 * 1024;

void BM_DirectTcpEcho(benchmark::State& state) {
    pdhost::EchoService echo(pdhost::EchoService::Kind::kTcp);
    if (!echo.Start()) {
        state.SkipWithError("no service");
        return;
    }
    const std::string block(kBlock, 'd');
    std::string buf(1 << 16, '\0');
    for (auto _ : state) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = echo.address();
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            state.SkipWithError("connect failed");
            close(fd);
            break;
        }
        std::thread writer([&] {
            for (size_t sent = 0; sent < kTotal; sent += kBlock) {
                size_t n = std::min(kBlock, kTotal - sent);
                for (size_t off = 0; off < n;) {
                    ssize_t r = send(fd, block.data() + off, n - off, MSG_NOSIGNAL);
                    if (r <= 0) {
                        return;
                    }
                    off += static_cast<size_t>(r);
                }
            }
        });
        size_t got = 0;
        while (got < kTotal) {
            ssize_t r = recv(fd, &buf[0], buf.size(), 0);
            if (r <= 0) {
                break;
            }
            got += static_cast<size_t>(r);
        }
        writer.join();
        close(fd);
        if (got != kTotal) {
            state.SkipWithError("short echo");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_DirectTcpEcho)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VconTunnelEcho(benchmark::State& state) {
    PdLogSetThreshold(0);
    PdLocalTcpSetPortForTest(0);
    P2PInfoSetDirForTest("/tmp");
    pdhost::EchoService echo(pdhost::EchoService::Kind::kTcp);
    pdhost::MediaHost host({&P2PSDKVoP2PTalkSend, &P2PSDKSendAlarmMsg});
    host.SetLogin("admin", "bench");
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    record.MaxCh = 1;
    host.Fill(&record);
    if (!echo.Start() || P2PSDKInit(&record) != 0) {
        state.SkipWithError("start failed");
        return;
    }
    pdhost::SetSlotAddress(0, echo.address());
    P2PSDKAddVconApp("spook-bench", 0, pdhost::SlotAddrFn(0));
    {
        pdclient::LtcpClient client;
        if (!client.Connect("127.0.0.1", SoupLocalTcpPortForTest(PdRunningSoupForTest())) ||
            client.Call(pdclient::AuthRequest("admin", "bench")).empty()) {
            state.SkipWithError("no session");
        }
        // A new id each round: a destroyed vcon keeps its id until its relay
        // thread has noticed.
        int32_t id = 0;
        for (auto _ : state) {
            ++id;
            const std::string block = pdclient::VconDataRequest(id, std::string(kBlock, 't'));
            client.SendFrame(pdclient::VconCreateRequest(id, "spook-bench"));
            std::thread writer([&] {
                for (size_t sent = 0; sent < kTotal; sent += kBlock) {
                    bool ok = kTotal - sent >= kBlock ? client.SendFrame(block)
                                                      : client.SendFrame(pdclient::VconDataRequest(
                                                            id, std::string(kTotal - sent, 't')));
                    if (!ok) {
                        return;
                    }
                }
            });
            size_t got = 0;
            std::string frame;
            pdclient::PeerUnit unit;
            pdclient::VconMessage message;
            while (got < kTotal) {
                if (client.RecvFrame(&frame, 10000) != pdclient::LtcpClient::kFrame ||
                    !pdclient::ParseUnit(frame, &unit) ||
                    !pdclient::ParseVconMessage(unit, &message)) {
                    break;
                }
                got += message.payload.size();
            }
            writer.join();
            client.SendFrame(pdclient::VconDestroyRequest(id));
            if (got != kTotal) {
                state.SkipWithError("short echo");
                break;
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    }
    P2PSDKDeinit();
    pdhost::ClearSlot(0);
}
BENCHMARK(BM_VconTunnelEcho)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
