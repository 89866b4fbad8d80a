// discover.cpp - the discovery thread: one UDP socket on port 9014, a poll
// with the session's wake descriptor, one reply per request.
#include "discover.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "discover_reply.h"
#include "local_tcp.h"
#include "netaddr.h"
#include "pd_log.h"
#include "pd_tunables.h"
#include "traversal.h"
#include "udxa_internal.h"

namespace {

// The socket with broadcast and address reuse on, bound to port on every
// interface when it can be: the descriptor, or -1 when the thread must end.
int OpenSocket(uint16_t port, CUdxa* udxa) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        PD_LOGE("Discover socket create failed!");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        PD_LOGE("Discover  set socket Broadcast err!");
        close(fd);
        return -1;
    }
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        PD_LOGE("Discover  set socket reuseaddr err!");
        close(fd);
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    socklen_t len = sizeof(local);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        PD_LOGE("Discover socket bind failed!");
        udxa->discover_bind.store(-1);
    } else {
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            udxa->discover_port.store(ntohs(local.sin_port));
        }
        udxa->discover_bind.store(1);
    }
    return fd;
}

}  // namespace

void UdxaDiscoverSnapshot(CUdxa* udxa, DiscoverSnapshot* out) {
    std::memset(out, 0, sizeof(*out));
    {
        std::lock_guard<std::mutex> guard(udxa->text_lock);
        std::snprintf(out->cloud_id, sizeof(out->cloud_id), "%s", udxa->cloud_id);
    }
    P2PDeviceRecord dev;
    udxa->hooks->CopyDevice(&dev);
    std::snprintf(out->serial, sizeof(out->serial), "%.31s", dev.SerialNo);
    std::snprintf(out->hw_version, sizeof(out->hw_version), "%.31s", dev.HWVersion);
    std::snprintf(out->vendor, sizeof(out->vendor), "%.31s", dev.Vendor);
    out->channels = dev.MaxCh;
    out->remote_playback = udxa->remote_playback;
    out->remote_setup = udxa->remote_setup;
    out->udx_port = udxa->udx_port.load();
    out->ltcp_port = LocalTcpAnnouncedPort();
}

int do_discover_response(int fd, const sockaddr_in* from, const void* data, size_t len,
                         CUdxa* udxa) {
    if (from == nullptr || (data == nullptr && len > 0) || udxa == nullptr) {
        return -1;
    }
    // The source of a datagram is whatever its sender wrote there: an
    // answer to a forged broadcast or multicast source would reach every
    // host (the socket may broadcast), so only a single host with a port
    // is answered.
    if (!PdIsUnicastIpv4(from->sin_addr.s_addr) || from->sin_port == 0 ||
        PdIsBroadcastRoute(from->sin_addr.s_addr)) {
        return 0;
    }
    DiscoverSnapshot state;
    UdxaDiscoverSnapshot(udxa, &state);
    char reply[kDiscoverReplySize];
    int n = DiscoverReply(data, len, state, reply, sizeof(reply));
    if (n < 0) {
        return -1;
    }
    if (n > 0) {
        char ip[16] = "";
        IpToString(from->sin_addr.s_addr, ip, sizeof(ip));
        PD_LOGT("Discover Response: sz:%lu: to<%s:%hu>", static_cast<unsigned long>(n), ip,
                ntohs(from->sin_port));
        sendto(fd, reply, static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(from), sizeof(*from));
    }
    return 0;
}

// Waits up to a second per pass for a request or the stop (poll, never
// select: a host may hold more than 1024 descriptors). Touches the
// session's flag, wake descriptor and discovery port, and copies what the
// replies tell.
void* DiscoverWorker(void* arg) {
    auto* udxa = static_cast<CUdxa*>(arg);
    PD_LOGT("Enter Discover Worker!!");
    int fd = OpenSocket(PdDiscoverPort(), udxa);
    if (fd < 0) {
        PD_LOGT("Exit Discover Worker!!");
        return nullptr;
    }
    while (udxa->discover_running.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {udxa->wake_fd, POLLIN, 0}};
        int ready = poll(fds, udxa->wake_fd >= 0 ? 2 : 1, static_cast<int>(PdDiscoverWaitMs()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            PdPrintPlain("Discover select error!");
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        unsigned char buf[kDiscoverRequestSize];
        std::memset(buf, 0, sizeof(buf));
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        ssize_t got = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
        if (got >= 0) {
            do_discover_response(fd, &from, buf, static_cast<size_t>(got), udxa);
        }
    }
    close(fd);
    PD_LOGT("Exit Discover Worker!!");
    return nullptr;
}
