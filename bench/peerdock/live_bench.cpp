// Live frames of 100 KiB on stream 0, from an in-memory host through the
// library's live sender to a client of the local TCP service on loopback
// (head, LTCP frame, the client's unit parse), against a bare loopback TCP
// pair moving the same frames behind an 8-byte length prefix (one writer
// thread, one blocking reader: the best case). The live path should reach
// at least half the pair's throughput.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "bench_socket.h"
#include "local_tcp.h"
#include "ltcp_client.h"
#include "media_host.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "peer_stream.h"
#include "peerdock.h"
#include "soup.h"
#include "soup_sessions.h"

namespace {

// Two timed loops each receive one frame per iteration and credit 100 KiB for it, so their bytes
// per second compare directly. The bare pair is fed by a writer thread that sends until it is
// stopped, while the live run scripts a media host, starts the library on that host's device
// record, then logs in as a client and requests the stream. Both report wall-clock time, because
// the main thread's CPU time would miss work done on other threads.
constexpr size_t kFrame = 100 * 1024;

void BM_BareTcpFrames(benchmark::State& state) {
    sockaddr_in addr{};
    int listen_fd = pdbench::ListenLoopback(&addr);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int fd = accept(listen_fd, nullptr, nullptr);
        // Prefix and payload share one buffer of 8 + 102400 = 102408 bytes. The length is copied
        // in host byte order, which works because the reader runs in the same process.
        std::string frame(8 + kFrame, 'v');
        uint64_t length = kFrame;
        std::memcpy(&frame[0], &length, 8);
        while (!stop.load() && pdbench::WriteAll(fd, frame.data(), frame.size())) {
        }
        close(fd);
    });
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    std::string buf(kFrame, '\0');
    for (auto _ : state) {
        uint64_t length = 0;
        // A different length means the framing is lost, so the run stops before reading a payload.
        if (!pdbench::ReadAll(fd, reinterpret_cast<char*>(&length), 8) || length != kFrame ||
            !pdbench::ReadAll(fd, &buf[0], kFrame)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    stop.store(true);
    // Must precede the join: once nobody reads, the writer can sit blocked in a send on a full
    // socket, where it does not see the stop flag. Shutting the connection makes that send fail.
    shutdown(fd, SHUT_RDWR);
    close(fd);
    writer.join();
    close(listen_fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrame));
}
BENCHMARK(BM_BareTcpFrames)->UseRealTime();

void BM_LiveLtcpFrames(benchmark::State& state) {
    PdLogSetThreshold(0);
    PdLocalTcpSetPortForTest(0);
    P2PInfoSetDirForTest("/tmp");
    pdhost::MediaHost host({&P2PSDKVoP2PTalkSend, &P2PSDKSendAlarmMsg});
    host.SetLogin("admin", "bench");
    pdhost::MediaScript script;
    // The four frames carry time stamps 0, 40, 80 and 120 and are filled with 'a' to 'd'.
    for (int i = 0; i < 4; ++i) {
        pdhost::MediaFrame frame;
        frame.time_stamp = 40u * i;
        frame.codec = "H264";
        frame.data.assign(kFrame, static_cast<char>('a' + i));
        script.frames.push_back(frame);
    }
    script.loop = true;
    host.SetScript(0, 0, script);
    P2PDeviceRecord record;
    std::memset(&record, 0, sizeof(record));
    record.MaxCh = 1;
    host.Fill(&record);
    if (P2PSDKInit(&record) != 0) {
        state.SkipWithError("start failed");
        return;
    }
    {
        pdclient::LtcpClient client;
        // The conditions run in order: connect, log in, request the stream. The first failure
        // skips the rest, and after SkipWithError the timed loop runs no iteration.
        if (!client.Connect("127.0.0.1", SoupLocalTcpPortForTest(PdRunningSoupForTest())) ||
            client.Call(pdclient::AuthRequest("admin", "bench")).empty() ||
            !client.SendFrame("<SOUP version=\"1.0\"><streamreq ch=\"vin0\" stream=\"stream0\" "
                              "opt=\"start\"/></SOUP>")) {
            state.SkipWithError("no session");
        }
        std::string frame;
        pdclient::PeerUnit unit;
        for (auto _ : state) {
            if (client.RecvFrame(&frame, 5000) != pdclient::LtcpClient::kFrame ||
                !pdclient::ParseUnit(frame, &unit)) {
                state.SkipWithError("no frame");
                break;
            }
            // Only live units must carry exactly 102400 bytes.
            if (unit.kind == pdclient::PeerUnit::kLive && unit.payload.size() != kFrame) {
                state.SkipWithError("cut frame");
                break;
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrame));
    }
    P2PSDKDeinit();
}
BENCHMARK(BM_LiveLtcpFrames)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
