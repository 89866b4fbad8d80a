// vcon_tunnel.cpp - see vcon_tunnel.h.
#include "vcon_tunnel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "soup_msg.h"
#include "soup_session.h"
#include "udx/fastudx.h"
#include "vcon.h"

namespace {

constexpr int kPollMs = 10;

// Relay buffers alive, for the "MEM" lines.
std::atomic<int> g_relay_buffers{0};

// False once the session ends or its stream breaks (the library may be
// stopping): the receive path then stops waiting for the service.
bool SessionGoing(const SoupSession* session) {
    return session->Running.load() != 0 &&
           (session->Stream == nullptr || session->Stream->GetSocket() != 0);
}

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A non-blocking connect that gives up after kVconConnectMs, or when the
// session goes: 0, or the error number.
int ConnectWithin(const SoupSession* session, int fd, const sockaddr_in& addr) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    int64_t deadline = PdMonotonicMs() + kVconConnectMs;
    for (;;) {
        int64_t left = deadline - PdMonotonicMs();
        if (left <= 0 || !SessionGoing(session)) {
            return ETIMEDOUT;
        }
        pollfd p = {fd, POLLOUT, 0};
        int ready = poll(&p, 1, static_cast<int>(left < kPollMs ? left : kPollMs));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return errno;
        }
        if (ready == 0) {
            continue;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            return errno;
        }
        return error;
    }
}

// Writes the whole block to a stream socket, continuing partial writes,
// for at most kVconSendLimitMs: a service that stops reading cannot hold
// the receive path longer, nor one that is ending.
void SendWhole(SoupVcon* vcon, int fd, const char* data, size_t len) {
    int64_t deadline = PdMonotonicMs() + kVconSendLimitMs;
    while (len > 0) {
        ssize_t n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            PD_LOGT("vcon[%u] send to service failed, errno:%d", vcon->id, errno);
            return;
        }
        int64_t left = deadline - PdMonotonicMs();
        if (left <= 0 || !SessionGoing(vcon->session)) {
            PD_LOGT("vcon[%u] service stopped reading: %lu bytes dropped", vcon->id,
                    static_cast<unsigned long>(len));
            return;
        }
        pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left < kPollMs ? left : kPollMs));
    }
}

}  // namespace

int PdVconRelayBuffersForTest() {
    return g_relay_buffers.load();
}

void VconTunnelData(SoupVcon* vcon, const void* data, int32_t len) {
    if (vcon->tunnel_tried.exchange(1) == 0) {
        vcon->opened.store(1);
        soup_vcon_create_base(vcon);
    }
    int fd = vcon->sock.load();
    if (fd < 0 || vcon->opened.load() == 0) {
        return;  // the tunnel failed to open, or has closed: dropped
    }
    if (vcon->service.type == 1) {
        // One datagram per block; the result is the service's business.
        ssize_t ignored = send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
        return;
    }
    SendWhole(vcon, fd, static_cast<const char*>(data), static_cast<size_t>(len));
}

SoupVcon* soup_vcon_create_base(SoupVcon* vcon) {
    if (vcon == nullptr) {
        PD_LOGE("soup_vcon_create_base:invalid args, nil SoupVcon");
        return nullptr;
    }
    const VconApp& service = vcon->service;
    int kind;
    if (service.type == 0) {
        kind = SOCK_STREAM;
    } else if (service.type == 1) {
        kind = SOCK_DGRAM;
    } else {
        PD_LOGE("type %u not support!", static_cast<unsigned>(service.type));
        return nullptr;
    }
    int fd = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        PD_LOGE("create tcp/udp socket failed,  errno:%u", static_cast<unsigned>(errno));
        return nullptr;
    }
    std::memset(&vcon->addr, 0, sizeof(vcon->addr));
    if (service.addr_fn == nullptr || service.addr_fn(&vcon->addr) != 0) {
        PD_LOGE("gen vcon  \"%s\" addr failed", service.name);
        close(fd);
        return nullptr;
    }
    // Non-blocking from here on: the connect has a time limit, sends are
    // bounded and the relay thread reads only what poll announced.
    int error = SetNonBlocking(fd) ? ConnectWithin(vcon->session, fd, vcon->addr) : errno;
    if (error != 0) {
        PD_LOGE("create %s  connect failed, errno:%u", service.type == 0 ? "tcp" : "udp",
                static_cast<unsigned>(error));
        close(fd);
        return nullptr;
    }
    vcon->fd = fd;
    vcon->sock.store(fd);
    int start_error = 0;
    switch (VconStartWorker(vcon, &vcon_tcp_rcv, "vcon", &start_error)) {
        case kVconStarted:
            return vcon;
        case kVconAttrFailed:
            PD_LOGE("vcon create: attr init failed:%d :%s", start_error,
                    std::strerror(start_error));
            break;
        case kVconStartFailed:
            PD_LOGE("vcon, create rcv thread failed, errno:%u, %s",
                    static_cast<unsigned>(start_error), std::strerror(start_error));
            break;
    }
    vcon->sock.store(-1);
    vcon->fd = -1;
    close(fd);
    return nullptr;
}

// The relay thread: waits up to 10 ms at a time for the service's socket,
// sends what it reads to the peer, and ends when the service closes, a
// receive fails, the vcon's opened flag or the session's Running drops.
// Touches the vcon (its reference) and the session (until VconWorkerEnd).
void* vcon_tcp_rcv(void* arg) {
    auto* vcon = static_cast<SoupVcon*>(arg);
    SoupSession* session = vcon->session;
    const char* name = vcon->service.name;
    const bool datagram = vcon->service.type == 1;
    int fd = vcon->sock.load();
    PD_LOGT("vcon service:%s", name);
    constexpr size_t kSize = kVconRelayHead + kVconRelayData;
    auto* buf = static_cast<char*>(PdCalloc(kSize, 1));
    if (buf == nullptr) {
        PD_LOGE("calloc  vcon_buf error errno:%u", static_cast<unsigned>(errno));
    } else {
        int count = g_relay_buffers.fetch_add(1) + 1;
        PD_LOGE("MEM<%p>:Malloc, sz:%d, cnt:%d", static_cast<void*>(buf), static_cast<int>(kSize),
                count);
    }
    char* data = buf != nullptr ? buf + kVconRelayHead : nullptr;
    while (data != nullptr && session->Running.load() != 0 && vcon->opened.load() != 0) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) {
            PD_LOGE("select error %u", static_cast<unsigned>(errno));
            break;
        }
        if (ready <= 0) {
            continue;
        }
        ssize_t n = recv(fd, data, kVconRelayData, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (datagram && (n == 0 || (n < 0 && errno == ECONNREFUSED))) {
            // An empty datagram, or a refusal of one the service's port was
            // not yet (or no longer) open for: the service may come up.
            continue;
        }
        if (n <= 0) {
            PD_LOGE("service \"%s\" already disconect", name);
            break;
        }
        size_t header = fill_soup_vcon_hdr(vcon, data, static_cast<size_t>(n), kVconRelayHead);
        if (header != 0 && session->Running.load() != 0 && vcon->opened.load() != 0) {
            SoupSendBytes(session, data - header, static_cast<int32_t>(header + n));
        }
    }
    if (buf != nullptr) {
        int count = g_relay_buffers.fetch_sub(1) - 1;
        PD_LOGE("MEM<%p>: Free, sz:%d, cnt:%d", static_cast<void*>(buf), static_cast<int>(kSize),
                count);
        PdFree(buf);
    }
    // The service sees the end now; the descriptor itself is closed with
    // the record, when nobody can be sending on it any more.
    shutdown(fd, SHUT_RDWR);
    vcon->sock.store(-1);
    PD_LOGI("exit thread vcon_tcp_rcv! tcpAlive:%d vconTrigger:%d,ref:%d", session->Running.load(),
            vcon->opened.load(), session->Workers.load());
    VconWorkerEnd(vcon, true);
    return nullptr;
}
