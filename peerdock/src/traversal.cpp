// traversal.cpp - see traversal.h.
#include "traversal.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "netaddr.h"
#include "pd_tunables.h"

namespace {

constexpr size_t kMessageSize = 1024;
constexpr size_t kCloudIdSize = 64;

long Tick() {
    return static_cast<long>(time(nullptr));
}

// Takes the raw snprintf result as n, so a formatting error (negative) ends here and the callers
// need no check of their own.
int32_t SendText(PdTaskOwner* owner, const char* buf, int n, uint32_t ip, uint16_t port) {
    if (n < 0 || ip == 0) {
        return -1;
    }
    // snprintf returns the length it wanted, not what it stored: for n = 1100 the buffer holds
    // 1023 characters and a terminator, so 1023 is sent and nothing past the buffer is read.
    int32_t len = n < static_cast<int>(kMessageSize) ? n : kMessageSize - 1;
    return owner->SendTo(buf, len, ip, port);
}

}  // namespace

int TaviFormatHoleReady(char* buf, size_t size, long tick, uint32_t client_ip, uint16_t client_port,
                        uint32_t random) {
    char ip[16] = "";
    IpToString(client_ip, ip, sizeof(ip));
    return std::snprintf(buf, size,
                         "<tavi ver=\"1.0\"><head><cmd>%u</cmd><tick>%ld</tick></head>"
                         "<clientip>%s</clientip><clientport>%u</clientport>"
                         "<random>%u</random></tavi>",
                         10101u, tick, ip, static_cast<unsigned>(ntohs(client_port)), random);
}

int TaviFormatTurnReady(char* buf, size_t size, long tick, const char* cloud_id, uint32_t client_ip,
                        uint16_t client_port) {
    char ip[16] = "";
    IpToString(client_ip, ip, sizeof(ip));
    return std::snprintf(buf, size,
                         "<tavi ver=\"1.0\"><head><cmd>%u</cmd><tick>%ld</tick></head><id>%s</id>"
                         "<clientip>%s</clientip><clientport>%u</clientport></tavi>",
                         10011u, tick, cloud_id, ip, static_cast<unsigned>(ntohs(client_port)));
}

int TaviFormatPunch(char* buf, size_t size, long tick, uint32_t random) {
    return std::snprintf(
        buf, size,
        "<tavi ver=\"1.0\"><head><cmd>%u</cmd><tick>%ld</tick></head><random>%u</random></tavi>",
        30101u, tick, random);
}

int32_t TaskSendHoleReady(PdTaskOwner* owner, uint32_t client_ip, uint16_t client_port,
                          uint32_t random) {
    if (owner == nullptr) {
        return -1;
    }
    char buf[kMessageSize];
    int n = TaviFormatHoleReady(buf, sizeof(buf), Tick(), client_ip, client_port, random);
    // Stays 0 if the owner has no address to give, which SendText turns into -1. The server is
    // asked for at each send, so a changed address applies from the next message.
    uint32_t ip = 0;
    uint16_t port = 0;
    owner->MainServer(&ip, &port);
    return SendText(owner, buf, n, ip, port);
}

int32_t TaskSendTurnReady(PdTaskOwner* owner, uint32_t client_ip, uint16_t client_port) {
    if (owner == nullptr) {
        return -1;
    }
    char id[kCloudIdSize] = "";
    // Before the first accepted login this is "", and the message still goes out, with an empty id
    // element.
    owner->CopyCloudId(id, sizeof(id));
    char buf[kMessageSize];
    int n = TaviFormatTurnReady(buf, sizeof(buf), Tick(), id, client_ip, client_port);
    uint32_t ip = 0;
    uint16_t port = 0;
    owner->MainServer(&ip, &port);
    return SendText(owner, buf, n, ip, port);
}

// Goes straight to the given ip:port without asking MainServer; the only address refused on this
// path is 0.
int32_t TaskSendPunch(PdTaskOwner* owner, uint32_t ip, uint16_t port, uint32_t random) {
    if (owner == nullptr) {
        return -1;
    }
    char buf[kMessageSize];
    int n = TaviFormatPunch(buf, sizeof(buf), Tick(), random);
    return SendText(owner, buf, n, ip, port);
}

bool PdIsUnicastIpv4(uint32_t ip) {
    uint32_t host = ntohl(ip);
    uint32_t first = host >> 24;
    return first != 0 && first < 224;
}

bool PdIsBroadcastRoute(uint32_t ip) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // Errs towards refusal: while no socket can be opened, PdIsPeerIpv4 accepts no address.
        return true;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(9);  // any: a datagram socket's connect sends nothing
    // SO_BROADCAST is not set, so the kernel answers a broadcast route with EACCES. Other
    // failures, such as no route at all, count as not broadcast. errno is read before close, which
    // could change it.
    bool broadcast =
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 && errno == EACCES;
    close(fd);
    return broadcast;
}

bool PdIsPeerIpv4(uint32_t ip) {
    // The route test comes last because it opens a socket; addresses ruled out by their first
    // octet never cost a system call.
    return PdIsUnicastIpv4(ip) && ((ntohl(ip) >> 24) != 127 || PdLoopbackPeersAllowed()) &&
           !PdIsBroadcastRoute(ip);
}
