// The local service's frame reader fed arbitrary bytes over a socket pair,
// on a started library: every input ends its connection and its session,
// never a crash or a leak.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../peerdock/soup_fakes.h"
#include "llist.h"
#include "local_tcp.h"
#include "p2pinfo.h"
#include "pd_log.h"
#include "qvtest/temp_dir.h"
#include "soup.h"

namespace {

pdtest::FakeHost* g_host = nullptr;

CSoup* Started() {
    static CSoup* soup = [] {
        PdLogSetThreshold(0);
        PdLocalTcpSetPortForTest(0);
        // Replies nobody reads break the connection soon instead of slowly.
        PdLocalTcpSetSendLimitForTest(50);
        static const qvtest::TempDir infoDir;
        P2PInfoSetDirForTest(infoDir.path().c_str());
        g_host = new pdtest::FakeHost();
        g_host->password = "pw";
        P2PDeviceRecord record = g_host->Record(2);
        if (P2PSDKInit(&record) != 0) {
            std::abort();
        }
        return PdRunningSoupForTest();
    }();
    return soup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSoup* soup = Started();
    if (size > 20000) {
        return 0;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    // The whole input fits the pair's buffer; the end of it is the peer
    // going away.
    int big = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = send(fds[0], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    shutdown(fds[0], SHUT_WR);
    std::atomic<uint8_t> run{1};
    LocalTcpServeConnection(soup, fds[1], &run);  // closes fds[1]
    close(fds[0]);
    if (LListSize(soup->sessions()) != 0) {
        std::abort();  // the connection's session outlived it
    }
    g_host->TakeCalls();
    return 0;
}
