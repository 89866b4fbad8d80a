/*
 * OS options of the socket object: reuse, time-outs, buffer sizes, TTLs,
 * broadcast, no-delay and multicast membership.
 *
 * A refused option is reported with the family's argument warning whose
 * condition spells out the failed call, so the log names the option.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>

#include "rz/socket.h"
#include "rze_check.h"
#include "rze_socket.h"

/* The setters and getters turn a handle into its descriptor with rze_socket_private and pass the
   option straight to the kernel; nothing is cached, so the kernel holds the only copy of a
   setting. The two time-out helpers convert between microseconds and timeval, and the whole-buffer
   send and receive use them too. Buffer sizes, the unicast TTL, broadcast and no-delay go through
   a pair of int helpers. Failure is -1; success is 0, or the size itself for the buffer getters. */
enum { TTL_MIN = 31, TTL_MAX = 255 };

/* option is SO_RCVTIMEO or SO_SNDTIMEO. A result of 0 microseconds means that no time-out is set,
   and on failure the output is not written. */
int rze_socket_get_timeout(int fd, int option, uint32_t* usec) {
    struct timeval tv;
    socklen_t len = sizeof tv;
    if (getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) {
        return -1;
    }
    /* Summed in 64 bits, then capped: 2 s and 500000 us give 2500000, while 5000 s would be
       5000000000 and is reported as 4294967295. */
    uint64_t total = (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
    *usec = total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
    return 0;
}

/* The split keeps tv_usec below one million, as the kernel demands: 1500000 becomes 1 s and 500000
   us. Passing 0 removes the time-out, so calls may block without limit. */
int rze_socket_set_timeout(int fd, int option, unsigned int usec) {
    struct timeval tv;
    tv.tv_sec = (time_t)(usec / 1000000u);
    tv.tv_usec = (suseconds_t)(usec % 1000000u);
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : -1;
}

int Socket_enableReuse(SockUDP* Public, int enable) {
    SocketPrivated* Privated = rze_socket_private(Public);
    int on = enable ? 1 : 0;
    RZE_EXPECT(0 == setsockopt(Privated->s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)), -1);
    return 0;
}

/* Answers 0 whatever the two setters report; a caller that needs their results calls them
   separately. */
int Socket_setTimeout(SockUDP* Public, unsigned int usec) {
    Socket_setRecvTimeout(Public, usec);
    Socket_setSendTimeout(Public, usec);
    return 0;
}

int Socket_setSendTimeout(SockUDP* Public, unsigned int usec) {
    SocketPrivated* Privated = rze_socket_private(Public);
    RZE_EXPECT(0 == rze_socket_set_timeout(Privated->s, SO_SNDTIMEO, usec), -1);
    return 0;
}

int Socket_getSendTimeout(SockUDP* Public, uint32_t* usec) {
    if (usec == NULL) {
        return -1;
    }
    return rze_socket_get_timeout(rze_socket_private(Public)->s, SO_SNDTIMEO, usec);
}

/* Once this time passes without data, a receive fails with EAGAIN, which SockUDP_recvBufferFrom
   turns into 0 and Socket_recvBuffer into -1. With 0, Socket_recvBuffer keeps trying until data,
   an error or the peer's close. */
int Socket_setRecvTimeout(SockUDP* Public, unsigned int usec) {
    SocketPrivated* Privated = rze_socket_private(Public);
    RZE_EXPECT(0 == rze_socket_set_timeout(Privated->s, SO_RCVTIMEO, usec), -1);
    return 0;
}

int Socket_getRecvTimeout(SockUDP* Public, uint32_t* usec) {
    if (usec == NULL) {
        return -1;
    }
    return rze_socket_get_timeout(rze_socket_private(Public)->s, SO_RCVTIMEO, usec);
}

/* An int option's value, or -1 with errno kept. */
static int get_int_option(int fd, int level, int option) {
    int value = 0;
    socklen_t len = sizeof value;
    /* A plain -1 can stand for failure because the options read through here, buffer sizes and the
       TTL, have no negative values. */
    return getsockopt(fd, level, option, &value, &len) == 0 ? value : -1;
}

static int set_int_option(int fd, int level, int option, int value) {
    return setsockopt(fd, level, option, &value, sizeof value) == 0 ? 0 : -1;
}

/* Logs the failed buffer call (what: "Get Recv", "Set Send", ...) with
 * errno and answers -1. */
static int buffer_size_failed(const char* what) {
    /* Copied at once, before the calls made for the log line can change errno. */
    int err = errno;
    RZE_LOG_ERROR("Sock: %s Buffer Size failed ( Code = %d, Error = \"%s\" ).", what, err,
                  strerror(err));
    return -1;
}

static int get_buffer_size(SockUDP* Public, int option, const char* what) {
    int size = get_int_option(rze_socket_private(Public)->s, SOL_SOCKET, option);
    return size < 0 ? buffer_size_failed(what) : size;
}

static int set_buffer_size(SockUDP* Public, int option, int size, const char* what) {
    if (set_int_option(rze_socket_private(Public)->s, SOL_SOCKET, option, size) != 0) {
        return buffer_size_failed(what);
    }
    return 0;
}

int Socket_getRecvBufSize(SockUDP* Public) {
    return get_buffer_size(Public, SO_RCVBUF, "Get Recv");
}

/* Linux doubles the size for its own bookkeeping and caps the request at a system limit without an
   error, so the getter may report another number: 65536 within the limit reads back as 131072. */
int Socket_setRecvBufSize(SockUDP* Public, int size) {
    return set_buffer_size(Public, SO_RCVBUF, size, "Set Recv");
}

int Socket_getSendBufSize(SockUDP* Public) {
    return get_buffer_size(Public, SO_SNDBUF, "Get Send");
}

int Socket_setSendBufSize(SockUDP* Public, int size) {
    return set_buffer_size(Public, SO_SNDBUF, size, "Set Send");
}

int Socket_getTTL(SockUDP* Public, uint32_t* ttl) {
    if (ttl == NULL) {
        return -1;
    }
    int value = get_int_option(rze_socket_private(Public)->s, IPPROTO_IP, IP_TTL);
    if (value < 0) {
        return -1;
    }
    *ttl = (uint32_t)value;
    return 0;
}

int Socket_setTTL(SockUDP* Public, int ttl) {
    /* Both ends are allowed: 31 and 255 reach the kernel, 30 and 256 give -1 without a log line. */
    if (ttl < TTL_MIN || ttl > TTL_MAX) {
        return -1;
    }
    return set_int_option(rze_socket_private(Public)->s, IPPROTO_IP, IP_TTL, ttl);
}

/* Without this option the kernel refuses a datagram sent to a broadcast address. */
int SockUDP_enableBroadcast(SockUDP* Public, int enable) {
    int on = enable ? 1 : 0;
    if (set_int_option(rze_socket_private(Public)->s, SOL_SOCKET, SO_BROADCAST, on) != 0) {
        RZE_LOG_ERROR("Sock: %s Broadcast Failed.", on ? "Enable" : "Disable");
        return -1;
    }
    return 0;
}

int SockTCP_enableNoDelay(SockUDP* Public, int enable) {
    if (set_int_option(rze_socket_private(Public)->s, IPPROTO_TCP, TCP_NODELAY, enable) != 0) {
        RZE_LOG_ERROR("RZ Socket: Failed to Set TCP Nodelay.");
        return -1;
    }
    return 0;
}

/* Joins or leaves the group of a request whose texts were checked. */
static int membership(SockUDP* Public, const struct ip_mreq* MReq, const char* multicastIP,
                      const char* ifrIP, int join) {
    /* The texts serve the log lines only; the kernel gets the binary addresses in MReq. */
    int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    if (setsockopt(rze_socket_private(Public)->s, IPPROTO_IP, option, MReq, sizeof *MReq) != 0) {
        if (join) {
            RZE_LOG_ERROR("Sock: Add Membership %s on %s Failed.", multicastIP, ifrIP);
        } else {
            RZE_LOG_ERROR("Sock: Drop Membership %s on %s Failed.", multicastIP, ifrIP);
        }
        return -1;
    }
    return 0;
}

int SockUDP_addMulticast(SockUDP* Public, const char* multicastIP, const char* ifrIP) {
    RZE_EXPECT(RZ_NULL != multicastIP, -1);
    if (ifrIP == NULL) {
        /* With the wildcard address the kernel picks the interface itself. */
        ifrIP = "0.0.0.0";
    }
    struct ip_mreq MReq;
    memset(&MReq, 0, sizeof MReq);
    RZE_EXPECT(inet_pton(AF_INET, multicastIP, (&MReq.imr_multiaddr)), -1);
    RZE_EXPECT(inet_pton(AF_INET, ifrIP, (&MReq.imr_interface)), -1);
    return membership(Public, &MReq, multicastIP, ifrIP, 1);
}

/* ifrIP should name the same interface as the join did, since a membership belongs to a group and
   interface together. */
int SockUDP_dropMulticast(SockUDP* Public, const char* multicastIP, const char* ifrIP) {
    RZE_EXPECT(RZ_NULL != multicastIP, -1);
    if (ifrIP == NULL) {
        ifrIP = "0.0.0.0";
    }
    struct ip_mreq MReq;
    memset(&MReq, 0, sizeof MReq);
    RZE_EXPECT(inet_pton(AF_INET, multicastIP, (&MReq.imr_multiaddr)), -1);
    RZE_EXPECT(inet_pton(AF_INET, ifrIP, (&MReq.imr_interface)), -1);
    return membership(Public, &MReq, multicastIP, ifrIP, 0);
}

int SockUDP_enableMulticastLoop(SockUDP* Public, int enable) {
    SocketPrivated* Privated = rze_socket_private(Public);
    unsigned char loop = enable ? 1 : 0;
    RZE_EXPECT(0 == setsockopt(Privated->s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)),
               -1);
    return 0;
}

int SockUDP_getMulticastTTL(SockUDP* Public, uint32_t* ttl) {
    RZE_EXPECT(RZ_NULL != ttl, -1);
    SocketPrivated* Privated = rze_socket_private(Public);
    unsigned char value = 0;
    socklen_t len = sizeof value;
    RZE_EXPECT(0 == getsockopt(Privated->s, IPPROTO_IP, IP_MULTICAST_TTL, &value, &len), -1);
    *ttl = value;
    return 0;
}

int SockUDP_setMulticastTTL(SockUDP* Public, int ttl) {
    SocketPrivated* Privated = rze_socket_private(Public);
    /* Checked before the narrowing cast, which would turn 256 into 0. Unlike Socket_setTTL this
       allows low values: 0 keeps datagrams on this host and 1 on the local network. */
    RZE_EXPECT(ttl >= 0 && ttl <= 255, -1);
    unsigned char value = (unsigned char)ttl;
    RZE_EXPECT(0 == setsockopt(Privated->s, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof(value)),
               -1);
    return 0;
}
