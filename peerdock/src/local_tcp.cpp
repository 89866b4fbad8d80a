// local_tcp.cpp - listener, connection threads and LTCP framing.
#include "local_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netaddr.h"
#include "p2pinfo.h"
#include "pd_alloc.h"
#include "pd_clock.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "soup.h"
#include "soup_sessions.h"

namespace {

constexpr int kBacklog = 16;
constexpr int kSendTimeoutUs = 20000;  // how often a blocked sender looks at its run flag

std::atomic<int> g_port_for_test{-1};
// The port of the service while one listens (0 otherwise), for the LAN
// discovery answer.
std::atomic<uint16_t> g_listening_port{0};
std::atomic<int32_t> g_send_limit_ms{5000};

// Keep-alive of a connection: probes after this long without traffic, this
// far apart, and this many unanswered before the system ends it.
constexpr int kKeepIdleS = 60;
constexpr int kKeepIntervalS = 10;
constexpr int kKeepCount = 3;
std::atomic<int> g_keep_idle_s{kKeepIdleS};
std::atomic<int> g_keep_interval_s{kKeepIntervalS};
std::atomic<int> g_keep_count{kKeepCount};

int64_t NowMs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Retryable(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT;
}

uint16_t ConfiguredPort() {
    int port = g_port_for_test.load();
    if (port >= 0 && port <= 65535) {
        return static_cast<uint16_t>(port);
    }
    // A host (or a test that runs a host program) may move the service.
    const char* env = std::getenv("P2PSDK_LOCALTCP_PORT");
    if (env != nullptr && env[0] != '\0') {
        char* end = nullptr;
        long value = std::strtol(env, &end, 10);
        if (end != nullptr && *end == '\0' && value >= 0 && value <= 65535) {
            return static_cast<uint16_t>(value);
        }
    }
    return kLocalTcpPort;
}

}  // namespace

struct LocalTcpSlot {
    std::atomic<uint8_t> run{0};
    bool used = false;                  // a thread was started and not yet joined (slot lock)
    std::atomic<bool> finished{false};  // the thread's last act
    pthread_t thread{};
};

struct LocalTcpService {
    CSoup* soup = nullptr;
    int listen_fd = -1;
    int stop_fd = -1;  // an event raised once by the stop, never consumed
    uint16_t port = 0;
    bool listener_started = false;
    pthread_t listener{};
    std::atomic<bool> stopping{false};
    std::mutex slot_lock;  // used and thread of every slot
    LocalTcpSlot slots[kLocalTcpSlots];
};

namespace {

struct ConnContext {
    LocalTcpService* service;
    int slot;
    int fd;
};

// Waits until tcp's socket has data (or news: a close, a break, the stop):
// 0, or -1 when the stop came or the login limit passed.
int WaitReadable(TLocalTCP* tcp) {
    for (;;) {
        int timeout = -1;
        if (!tcp->Admitted() && tcp->login_deadline_ms() != 0) {
            int64_t left = tcp->login_deadline_ms() - PdMonotonicMs();
            if (left <= 0) {
                PD_LOGE("LocalTcp no login within %ld ms, closed",
                        static_cast<long>(PdLoginLimitMs()));
                tcp->MarkBroken();
                return -1;
            }
            timeout = left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
        }
        pollfd fds[2] = {{tcp->fd(), POLLIN, 0}, {tcp->stop_fd(), POLLIN, 0}};
        int n = poll(fds, tcp->stop_fd() >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR) {
            return 0;  // the receive that follows reports the error
        }
        if (n > 0) {
            return (fds[1].revents & POLLIN) != 0 && tcp->stop_fd() >= 0 ? -1 : 0;
        }
    }
}

}  // namespace

void PdLocalTcpSetPortForTest(int port) {
    g_port_for_test.store(port);
}

void PdLocalTcpSetSendLimitForTest(int32_t ms) {
    g_send_limit_ms.store(ms);
}

void PdLocalTcpSetKeepAliveForTest(int idle_s, int interval_s, int count) {
    bool defaults = idle_s <= 0 || interval_s <= 0 || count <= 0;
    g_keep_idle_s.store(defaults ? kKeepIdleS : idle_s);
    g_keep_interval_s.store(defaults ? kKeepIntervalS : interval_s);
    g_keep_count.store(defaults ? kKeepCount : count);
}

int LocalTcpRecvAll(TLocalTCP* tcp, void* buf, int32_t n) {
    if (tcp->GetSocket() == 0) {
        return -1;
    }
    if (n <= 0) {
        tcp->MarkBroken();
        return -1;
    }
    auto* bytes = static_cast<char*>(buf);
    int32_t got = 0;
    while (got < n) {
        if (!tcp->Running()) {
            return -1;
        }
        ssize_t r = recv(tcp->fd(), bytes + got, static_cast<size_t>(n - got), MSG_DONTWAIT);
        if (r == 0) {
            PD_LOGE("LocalTcp recv err:closed by peer");
            tcp->MarkBroken();
            return -1;
        }
        if (r < 0) {
            int error = errno;
            if (Retryable(error)) {
                if (tcp->GetSocket() == 0) {
                    return -1;  // closed from this side
                }
                // A slow peer still logs in on time: the limit runs on
                // while it sends a frame piece by piece.
                if (WaitReadable(tcp) != 0) {
                    return -1;
                }
                continue;
            }
            PD_LOGE("LocalTcp errno:%d", error);
            tcp->MarkBroken();
            return -1;
        }
        got += static_cast<int32_t>(r);
    }
    return n;
}

int LocalTcpSendAll(TLocalTCP* tcp, const void* data, int32_t n) {
    if (tcp->GetSocket() == 0) {
        return -1;
    }
    if (n <= 0) {
        tcp->MarkBroken();
        return -1;
    }
    const auto* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    int64_t deadline = NowMs() + g_send_limit_ms.load();
    while (sent < n) {
        if (!tcp->Running() || tcp->GetSocket() == 0) {
            return -1;
        }
        // No SIGPIPE for a peer that has gone: the host may not expect one.
        ssize_t r = send(tcp->fd(), bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (r == 0) {
            PD_LOGE("LocalTcp send err:closed by peer");
            tcp->MarkBroken();
            return -1;
        }
        if (r < 0) {
            int error = errno;
            if (Retryable(error)) {
                // A peer that stops reading holds no sender for ever: after
                // the limit without progress its connection counts as broken.
                if (NowMs() >= deadline) {
                    PD_LOGE("LocalTcp send err:%d", ETIMEDOUT);
                    tcp->MarkBroken();
                    return -1;
                }
                continue;
            }
            PD_LOGE("LocalTcp send err:%d", error);
            tcp->MarkBroken();
            return -1;
        }
        sent += static_cast<int32_t>(r);
        // The limit is on time without progress: a slow peer that keeps
        // reading is served however long a large send takes.
        deadline = NowMs() + g_send_limit_ms.load();
    }
    return n;
}

int32_t TLocalTCP::Send(const void* data, int32_t len) {
    if (data == nullptr || len <= 0) {
        return 0;
    }
    unsigned char head[8];
    uint32_t magic = htonl(kLtcpMagic);
    uint32_t length = htonl(static_cast<uint32_t>(len));
    std::memcpy(head, &magic, 4);
    std::memcpy(head + 4, &length, 4);
    std::lock_guard<std::mutex> guard(send_lock_);
    if (LocalTcpSendAll(this, head, sizeof(head)) == static_cast<int>(sizeof(head)) &&
        LocalTcpSendAll(this, data, len) == len) {
        return 1;
    }
    MarkBroken();
    return 0;
}

void TLocalTCP::MarkBroken() {
    socket_.store(0);
    // Wakes the receiving thread; the descriptor stays this connection's
    // until that thread closes it, after every user of the stream is gone.
    shutdown(fd_, SHUT_RDWR);
}

void TLocalTCP::Close() {
    MarkBroken();
}

void LocalTcpServeConnection(CSoup* soup, int fd, const std::atomic<uint8_t>* run, int stop_fd) {
    // One receive buffer per connection, for the largest frame.
    auto* buf = static_cast<char*>(PdMalloc(kLtcpMaxPayload));
    TLocalTCP* tcp = buf != nullptr ? PdNew<TLocalTCP>(fd, run, stop_fd) : nullptr;
    if (tcp == nullptr) {
        PD_LOGE("LocalTcp rev err:create buf!");
        PdFree(buf);
        close(fd);
        return;
    }
    // Receives never block (the thread waits in poll); a blocked send
    // looks at the run flag every 20 ms.
    struct timeval snd = {0, kSendTimeoutUs};
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd));
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // A logged-in peer waits in poll without a time limit: without probes a
    // peer whose host vanished without closing would hold its slot and its
    // session for ever, and enough of them would shut the service.
    int idle = g_keep_idle_s.load();
    int interval = g_keep_interval_s.load();
    int count = g_keep_count.load();
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
    tcp->SetLoginDeadline(PdMonotonicMs() + PdLoginLimitMs());

    SoupOnConnect(soup, tcp, 0);
    while (run->load() != 0) {
        // A peer that keeps talking without a login still meets the limit.
        if (!tcp->Admitted() && PdMonotonicMs() >= tcp->login_deadline_ms()) {
            PD_LOGE("LocalTcp no login within %ld ms, closed", static_cast<long>(PdLoginLimitMs()));
            break;
        }
        unsigned char head[8];
        if (LocalTcpRecvAll(tcp, head, sizeof(head)) != static_cast<int>(sizeof(head))) {
            break;
        }
        uint32_t magic = 0;
        uint32_t length = 0;
        std::memcpy(&magic, head, 4);
        std::memcpy(&length, head + 4, 4);
        magic = ntohl(magic);
        length = ntohl(length);
        if (magic != kLtcpMagic) {
            PD_LOGE("LocalTcp rcvBuf invalid magic %08x", magic);
            break;
        }
        if (length > kLtcpMaxPayload) {
            PD_LOGE("LocalTcp rcvBuf too small! %d > %u", static_cast<int>(length),
                    kLtcpMaxPayload);
            break;
        }
        if (LocalTcpRecvAll(tcp, buf, static_cast<int32_t>(length)) != static_cast<int>(length)) {
            PD_LOGE("LocalTcp rcvData err");
            break;
        }
        SoupOnRead(soup, tcp, buf, static_cast<int32_t>(length));
    }
    PD_LOGT("LocalTcpDisconnect!");
    // The connection is over whatever ended it: sends still in progress on
    // other threads (a live frame, the host's audio) give up at once, so
    // the session's end does not wait out their time limit.
    tcp->MarkBroken();
    SoupOnDisconnect(soup, tcp);
    PdDelete(tcp);
    close(fd);
    PdFree(buf);
}

namespace {

void ReleaseSlot(LocalTcpSlot* slot) {
    slot->finished.store(true);
}

void* LocalTcpConnThread(void* arg) {
    ConnContext ctx = *static_cast<ConnContext*>(arg);
    PdFree(arg);
    LocalTcpSlot* slot = &ctx.service->slots[ctx.slot];
    LocalTcpServeConnection(ctx.service->soup, ctx.fd, &slot->run, ctx.service->stop_fd);
    ReleaseSlot(slot);  // last: the listener may join this thread from here on
    return nullptr;
}

// Joins every connection thread that has finished, then gives the first
// free slot in slot order, or -1. Slot lock held.
int TakeSlot(LocalTcpService* service) {
    int free_slot = -1;
    for (int i = 0; i < kLocalTcpSlots; ++i) {
        LocalTcpSlot& slot = service->slots[i];
        if (slot.used && slot.finished.load()) {
            pthread_join(slot.thread, nullptr);
            slot.used = false;
        }
        if (!slot.used && free_slot < 0) {
            free_slot = i;
        }
    }
    return free_slot;
}

void Serve(LocalTcpService* service, int fd) {
    std::lock_guard<std::mutex> guard(service->slot_lock);
    if (service->stopping.load()) {
        close(fd);  // accepted while the service stops
        return;
    }
    int index = TakeSlot(service);
    if (index < 0) {
        PD_LOGE("LocalTcp Connect is full! default 32!");
        close(fd);
        return;
    }
    auto* ctx = static_cast<ConnContext*>(PdMalloc(sizeof(ConnContext)));
    if (ctx == nullptr) {
        close(fd);
        return;
    }
    *ctx = ConnContext{service, index, fd};
    LocalTcpSlot& slot = service->slots[index];
    slot.run.store(1);
    slot.finished.store(false);
    // The handle is written by pthread_create under the slot lock: nobody
    // reads it before it is there, and the thread never touches it.
    if (pthread_create(&slot.thread, nullptr, LocalTcpConnThread, ctx) != 0) {
        PD_LOGE("LocalTcp create conn thread failed");
        slot.run.store(0);
        PdFree(ctx);
        close(fd);
        return;
    }
    slot.used = true;
}

void* LocalTcpListenThread(void* arg) {
    auto* service = static_cast<LocalTcpService*>(arg);
    for (;;) {
        sockaddr_in peer{};
        socklen_t peer_len = sizeof(peer);
        int fd = accept4(service->listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len,
                         SOCK_CLOEXEC);
        if (fd < 0) {
            int error = errno;
            if (service->stopping.load() || error == EINVAL || error == EBADF) {
                break;  // the listening socket was shut down
            }
            if (error != EINTR && error != ECONNABORTED) {
                PdPauseMs(10);  // out of descriptors or memory: let it pass
            }
            continue;
        }
        if (fd <= STDERR_FILENO) {
            // Descriptor 0 would read as "broken"; keep the standard ones free.
            int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            close(fd);
            if (moved < 0) {
                continue;
            }
            fd = moved;
        }
        char ip[16] = "";
        IpToString(peer.sin_addr.s_addr, ip, sizeof(ip));
        PD_LOGT("LocalTcpOnConnect <%s:%u>\r\n", ip, static_cast<unsigned>(ntohs(peer.sin_port)));
        Serve(service, fd);
    }
    PD_LOGI("Exit LocalTcp Listener");
    return nullptr;
}

}  // namespace

int LocalTcpServiceStart(CSoup* soup, LocalTcpService** out) {
    *out = nullptr;
    LocalTcpService* service = PdNew<LocalTcpService>();
    if (service == nullptr) {
        return -1;
    }
    service->soup = soup;
    service->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (service->stop_fd < 0) {
        PD_LOGE("LocalTcp stop event: errno %d", errno);
        PdDelete(service);
        return -1;
    }
    uint16_t port = ConfiguredPort();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    socklen_t addr_len = sizeof(addr);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(fd, kBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0) {
        // The library runs on without the local service.
        PD_LOGE("LocalTcp listen on 0.0.0.0:%u failed: errno %d", static_cast<unsigned>(port),
                errno);
        PD_LOGI("Exit LocalTcp Listener");
        if (fd >= 0) {
            close(fd);
        }
        *out = service;
        return 0;
    }
    service->listen_fd = fd;
    service->port = ntohs(addr.sin_port);
    g_listening_port.store(service->port);
    PD_LOGT("LocalTcp Start Service @ %u", static_cast<unsigned>(service->port));
    char text[8];
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(service->port));
    P2PInfoSet("LocalTcpListenPort", text);
    if (pthread_create(&service->listener, nullptr, LocalTcpListenThread, service) != 0) {
        PD_LOGE("LocalTcp create listener failed");
        close(fd);
        service->listen_fd = -1;
        service->port = 0;
        g_listening_port.store(0);
    } else {
        service->listener_started = true;
    }
    *out = service;
    return 0;
}

void LocalTcpServiceStop(LocalTcpService* service) {
    if (service == nullptr) {
        return;
    }
    service->stopping.store(true);
    if (service->port != 0) {
        g_listening_port.store(0);
    }
    // 1. Every connection leaves its loop and its sends.
    {
        std::lock_guard<std::mutex> guard(service->slot_lock);
        for (LocalTcpSlot& slot : service->slots) {
            slot.run.store(0);
        }
    }
    uint64_t one = 1;
    ssize_t ignored = write(service->stop_fd, &one, sizeof(one));
    (void)ignored;
    // 2. The listener: close alone does not wake a blocked accept.
    if (service->listen_fd >= 0) {
        shutdown(service->listen_fd, SHUT_RDWR);
    }
    if (service->listener_started) {
        pthread_join(service->listener, nullptr);
    }
    if (service->listen_fd >= 0) {
        close(service->listen_fd);
    }
    // 3. The connection threads, each after it ended its session.
    {
        std::lock_guard<std::mutex> guard(service->slot_lock);
        for (LocalTcpSlot& slot : service->slots) {
            if (slot.used) {
                pthread_join(slot.thread, nullptr);
                slot.used = false;
            }
        }
    }
    close(service->stop_fd);
    PdDelete(service);
}

uint16_t LocalTcpAnnouncedPort() {
    uint16_t listening = g_listening_port.load();
    return listening != 0 ? listening : ConfiguredPort();
}

uint16_t LocalTcpServicePort(const LocalTcpService* service) {
    return service != nullptr ? service->port : 0;
}

int LocalTcpServiceSlotsInUse(LocalTcpService* service) {
    if (service == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(service->slot_lock);
    int used = 0;
    for (const LocalTcpSlot& slot : service->slots) {
        used += (slot.used && !slot.finished.load()) ? 1 : 0;
    }
    return used;
}
