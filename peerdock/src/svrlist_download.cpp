// svrlist_download.cpp - the server list download worker: one bounded HTTP
// exchange with the gateway host per start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "pd_build_config.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "svrlist.h"

namespace {

constexpr int64_t kGatewayPollMs = 100;
// The gateway is one small text away; a stalled peer must not hold the
// worker (nor the stop that joins it) for long.
constexpr int64_t kConnectLimitMs = 5000;
constexpr int64_t kReceiveLimitMs = 10000;
constexpr int kStepMs = 100;

// Waits ms or until the lists are cleared: true while still running.
bool WaitRunning(SvrLists* lists, int64_t ms) {
    std::unique_lock<std::mutex> guard(lists->wake_lock);
    lists->wake.wait_for(guard, std::chrono::milliseconds(ms),
                         [&] { return !lists->running.load(); });
    return lists->running.load();
}

// Polls fd for events in steps, so a stop is noticed: true when ready.
bool PollBounded(SvrLists* lists, int fd, short events, int64_t limit_ms) {
    int64_t until = PdMonotonicMs() + limit_ms;
    while (lists->running.load()) {
        int64_t left = until - PdMonotonicMs();
        if (left <= 0) {
            return false;
        }
        pollfd pfd = {fd, events, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left < kStepMs ? left : kStepMs));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

bool ConnectBounded(SvrLists* lists, int fd, const sockaddr_in& to) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
        return true;
    }
    if (errno != EINPROGRESS || !PollBounded(lists, fd, POLLOUT, kConnectLimitMs)) {
        return false;
    }
    int error = 0;
    socklen_t len = sizeof(error);
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

// The reply, up to max bytes: TCP keeps no message bounds, so one receive
// may end anywhere in it, even inside an address. Reads until the gateway
// closes, the buffer is full or the receive limit has passed (a stop ends
// it too); the count of bytes read. `closed` tells whether the gateway
// ended the reply itself.
size_t ReceiveReply(SvrLists* lists, int fd, char* out, size_t max, bool* closed) {
    int64_t until = PdMonotonicMs() + kReceiveLimitMs;
    size_t got = 0;
    *closed = false;
    while (got < max) {
        int64_t left = until - PdMonotonicMs();
        if (left <= 0 || !PollBounded(lists, fd, POLLIN, left)) {
            break;
        }
        ssize_t n = recv(fd, out + got, max - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        *closed = n == 0;
        break;  // closed by the gateway, or an error
    }
    return got;
}

void Download(SvrLists* lists, uint32_t gateway) {
    PD_LOGI("Get iplist.txt From:%s", PEERDOCK_GATEWAY_HOST);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = gateway;
    to.sin_port = htons(PdSvrListPort());
    if (fd < 0 || !ConnectBounded(lists, fd, to)) {
        PD_LOGE("P2PADNS err: Connect \"%s\" failed/or timeout!", PEERDOCK_GATEWAY_HOST);
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    if (send(fd, kSvrListRequest, kSvrListRequestLen, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(kSvrListRequestLen)) {
        PD_LOGE("P2PADNS err: download  send req");
        close(fd);
        return;
    }
    char reply[kSvrListReplyMax + 1];
    bool closed = false;
    size_t n = ReceiveReply(lists, fd, reply, kSvrListReplyMax, &closed);
    if (!closed) {
        // Cut by the buffer, the time limit or an error: the last line may
        // end inside an address ("10.0.0.123" read as "10.0.0.12"), so only
        // the lines that reached their line feed count.
        while (n > 0 && reply[n - 1] != '\n') {
            --n;
        }
    }
    if (n == 0) {
        PD_LOGE("P2PADNS err: download recv res!");
        close(fd);
        return;
    }
    reply[n] = '\0';
    ParseSvrList(lists, reply, n);
    close(fd);
}

// The download worker: waits (100 ms polls of the name cache) until the
// gateway host has an address, then fetches the list once. Stopped by
// SvrListClear (running cleared, wake notified); touches the lists, the name
// cache and its own socket.
void* DownloadSvrListWorker(void* arg) {
    auto* lists = static_cast<SvrLists*>(arg);
    uint32_t gateway;
    while ((gateway = AdnsGetAddr(PEERDOCK_GATEWAY_HOST)) == kAdnsNoAddr) {
        if (!WaitRunning(lists, kGatewayPollMs)) {
            lists->worker_done.store(true);
            return nullptr;
        }
    }
    if (lists->running.load()) {
        Download(lists, gateway);
    }
    lists->worker_done.store(true);
    return nullptr;
}

}  // namespace

bool StartSvrListDownload(SvrLists* lists) {
    lists->running.store(true);
    lists->worker_done.store(false);
    if (pthread_create(&lists->thread, nullptr, &DownloadSvrListWorker, lists) != 0) {
        lists->running.store(false);
        PD_LOGE("P2PADNS ERR: create DownloadSvrListWorker");
        return false;
    }
    lists->thread_started = true;
    AddrList tavi;
    AddrList stun;
    SvrListCopy(lists, &tavi, &stun);
    AddrList none;
    AdnsGetHostByName(PEERDOCK_WEB_HOST, tavi.addr, tavi.count);
    AdnsGetHostByName(PEERDOCK_REP_HOST, tavi.addr, tavi.count);
    AdnsGetHostByName(PEERDOCK_STUN_HOST, stun.addr, stun.count);
    AdnsGetHostByName(PEERDOCK_GATEWAY_HOST, none.addr, none.count);
    return true;
}
