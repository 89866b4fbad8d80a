/*
 * The socket object: creation, taking over, freeing, and the operations
 * that are one system call each (bind, connect, listen, accept, send,
 * recv, peek, datagrams, addresses).
 *
 * Every descriptor this file opens is close-on-exec (the main program
 * starts other programs, which must not inherit camera connections), and
 * every send passes MSG_NOSIGNAL: a camera that closes the connection
 * gives an error result instead of ending the process with SIGPIPE.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rz/memalloc.h"
#include "rz/socket.h"
#include "rze_check.h"
#include "rze_memalloc.h"
#include "rze_socket.h"

/* A socket handle is the Public member of a SocketBlock, and the methods step from it to the
   Privated member beside it, which holds the descriptor, the allocator and the TCP flag. Creating,
   accepting and taking over all end in socket_wrap, which fills a block and copies the operation
   table kSocketOps into it. Callers work through that table until socket_release closes the
   descriptor and gives the block back. A closed socket keeps its block with the descriptor at -1.
   The handle passed in must sit inside a SocketBlock, since the block is found by address
   arithmetic. */
SocketPrivated* rze_socket_private(SockUDP* Public) {
    return &RZE_CONTAINER_OF(Public, SocketBlock, Public)->Privated;
}

void rze_socket_address_text(const struct sockaddr_in* addr, char* ip, uint16_t* port) {
    if (ip != NULL) {
        inet_ntop(AF_INET, &addr->sin_addr, ip, INET_ADDRSTRLEN);
    }
    if (port != NULL) {
        *port = ntohs(addr->sin_port);
    }
}

/* Uses the strerror_r form that returns the text: the pointer may lead to a constant string
   instead of buf, so callers must print the result, not buf. */
static const char* error_text(int err, char* buf, size_t size) {
    return strerror_r(err, buf, size);
}

static const char* Socket_typeName(SockUDP* Public) {
    (void)Public;
    return "SockUDP";
}

static void Socket_dump(SockUDP* Public) {
    (void)Public;
}

static int Socket_threadsafe(SockUDP* Public) {
    (void)Public;
    return 0;
}

static int Socket_close(SockUDP* Public) {
    SocketPrivated* Privated = rze_socket_private(Public);
    if (Privated->s != -1) {
        /* Bytes left unread (the websocket reply is only peeked) would make
         * close() answer with a reset, and a peer that gets a reset may drop
         * the frames it has not read yet: the last audio and the close frame.
         * Discard what is queued (bounded, so a peer that keeps sending
         * cannot hold the caller) so the connection ends with a plain FIN. */
        char sink[4096];
        /* At most 64 reads of 4096 bytes, so up to 262144 bytes are dropped. MSG_DONTWAIT ends the
           loop on an empty queue even when the descriptor is blocking. */
        for (int round = 0; round < 64; ++round) {
            if (recv(Privated->s, sink, sizeof sink, MSG_DONTWAIT) <= 0) {
                break;
            }
        }
        shutdown(Privated->s, SHUT_WR);
        close(Privated->s);
        Privated->s = -1;
    }
    return 0;
}

/* A socket the caller already closed passes through Socket_close untouched, as its descriptor is
   -1. The allocator pointer is copied out first because it lives in the block being freed. */
static void socket_release(SockUDP* Public) {
    Socket_close(Public);
    SocketPrivated* Privated = rze_socket_private(Public);
    RZ_Alloc* Alloctr = Privated->Alloctr;
    Alloctr->freep(Alloctr, RZE_CONTAINER_OF(Public, SocketBlock, Public));
}

static void Socket_free(SockUDP* Public) {
    if (Public != NULL) {
        socket_release(Public);
    }
}

static int Socket_bind(SockUDP* Public, const char* localIP, uint16_t port) {
    RZE_EXPECT(RZ_NULL != localIP, -1);
    RZE_EXPECT(strlen(localIP) > 0, -1);
    SocketPrivated* Privated = rze_socket_private(Public);
    struct sockaddr_in addr;
    rze_socket_address(&addr, port);
    if (inet_pton(AF_INET, localIP, &addr.sin_addr) != 1 ||
        bind(Privated->s, (const struct sockaddr*)&addr, sizeof addr) != 0) {
        RZE_LOG_ERROR("Sock: Bind \"%s:%u\" Failed.", localIP, (unsigned)port);
        return -1;
    }
    return 0;
}

void rze_socket_address(struct sockaddr_in* addr, uint16_t port) {
    memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(port);
}

static void log_connect_error(int err) {
    char text[128];
    RZE_LOG_ERROR("Sock: Connect Error( Code = %u, %s ).", (unsigned)err,
                  error_text(err, text, sizeof text));
}

static int Socket_connect(SockUDP* Public, const char* addrIP, uint16_t port) {
    RZE_EXPECT(RZ_NULL != addrIP, -1);
    SocketPrivated* Privated = rze_socket_private(Public);
    struct sockaddr_in AddrIn;
    rze_socket_address(&AddrIn, port);
    RZE_EXPECT(1 == inet_pton(AddrIn.sin_family, addrIP, (&AddrIn.sin_addr)), -1);
    if (connect(Privated->s, (const struct sockaddr*)&AddrIn, sizeof AddrIn) == 0) {
        return 0;
    }
    int err = errno;
    if (err == EINTR) {
        /* The connection goes on in the background; wait for its end. */
        if (rze_socket_wait(Privated->s, POLLOUT, UINT32_MAX) > 0) {
            socklen_t len = sizeof err;
            /* SO_ERROR tells how the interrupted connect ended: 0 means connected, otherwise err
               now holds the cause that is logged. When the wait gives nothing, err is still EINTR. */
            if (getsockopt(Privated->s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                err = errno;
            }
            if (err == 0) {
                return 0;
            }
        }
    }
    log_connect_error(err);
    return -1;
}

static int Socket_listen(SockUDP* Public, int backlog) {
    SocketPrivated* Privated = rze_socket_private(Public);
    if (listen(Privated->s, backlog) != 0) {
        char text[128];
        int err = errno;
        RZE_LOG_ERROR("Sock: Listen Failed( Code = %d, %s ).", err,
                      error_text(err, text, sizeof text));
        return -1;
    }
    return 0;
}

/* Declared ahead because the definitions form a circle: Socket_accept calls it, it copies
   kSocketOps, and that table lists Socket_accept. */
static SockUDP* socket_wrap(RZ_Alloc* Alloctr, int s, int tcp);

/* Returns a new socket owned by the caller, or null with errno telling why. peerIP and port may be
   null and are written only on success. */
static SockUDP* Socket_accept(SockUDP* Public, char* peerIP, uint16_t* port) {
    SocketPrivated* Privated = rze_socket_private(Public);
    struct sockaddr_in addr;
    socklen_t len;
    int s;
    do {
        /* Set again in each round because accept4 overwrites it with the length of the address. */
        len = sizeof addr;
        s = accept4(Privated->s, (struct sockaddr*)&addr, &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) {
        return NULL;
    }
    SockUDP* accepted = socket_wrap(Privated->Alloctr, s, 1);
    if (accepted == NULL) {
        shutdown(s, SHUT_RDWR);
        close(s);
        /* Only this connection is lost: say so, or a caller that tells a
         * passing failure from a broken listening socket by errno (the
         * acceptor) would close the socket and reset its whole queue. */
        errno = ENOMEM;
        return NULL;
    }
    rze_socket_address_text(&addr, peerIP, port);
    return accepted;
}

/* One send call, which may take fewer than len bytes; the count taken is returned.
   Socket_sendBuffer is the one that loops until the whole buffer is out. */
static int Socket_send(SockUDP* Public, const void* buf, int len) {
    RZE_EXPECT(len >= 0, -1);
    RZE_EXPECT(RZ_NULL != buf || 0 == len, -1);
    return (int)send(rze_socket_private(Public)->s, buf, (size_t)len, MSG_NOSIGNAL);
}

static int Socket_sendText(SockUDP* Public, const char* text) {
    RZE_EXPECT(RZ_NULL != text, -1);
    return Socket_send(Public, text, (int)strlen(text));
}

static void Socket_reserved(SockUDP* Public) {
    (void)Public;
}

static int Socket_recv(SockUDP* Public, void* buf, int size) {
    RZE_EXPECT(RZ_NULL != buf && size >= 0, -1);
    return (int)recv(rze_socket_private(Public)->s, buf, (size_t)size, 0);
}

/* The bytes stay queued, so the next peek or receive starts with the same ones and a plain poll
   keeps reporting the socket readable. */
static int Socket_peek(SockUDP* Public, void* buf, int size) {
    RZE_EXPECT(RZ_NULL != buf && size >= 0, -1);
    return (int)recv(rze_socket_private(Public)->s, buf, (size_t)size, MSG_PEEK);
}

static int SockUDP_sendBufferTo(SockUDP* Public, const void* buf, int len, const char* remoteIP,
                                uint16_t port) {
    RZE_EXPECT(RZ_NULL != remoteIP, -1);
    RZE_EXPECT(len >= 0 && (RZ_NULL != buf || 0 == len), -1);
    struct sockaddr_in AddrIn;
    rze_socket_address(&AddrIn, port);
    RZE_EXPECT(inet_pton(AF_INET, remoteIP, (&AddrIn.sin_addr)), -1);
    return (int)sendto(rze_socket_private(Public)->s, buf, (size_t)len, MSG_NOSIGNAL,
                       (const struct sockaddr*)&AddrIn, sizeof AddrIn);
}

/* A result of 0 covers both an empty datagram and a wait that ended without one; in the second
   case peerIP and port are left untouched. A datagram longer than size is cut and its rest is
   lost. */
static int SockUDP_recvBufferFrom(SockUDP* Public, void* buf, int size, char* peerIP,
                                  uint16_t* port) {
    RZE_EXPECT(RZ_NULL != buf && size >= 0, -1);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    socklen_t len = sizeof addr;
    ssize_t readn = recvfrom(rze_socket_private(Public)->s, buf, (size_t)size, 0,
                             (struct sockaddr*)&addr, &len);
    if (readn < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ETIMEDOUT) {
            return 0;
        }
        RZE_LOG_ERROR("UDP: Error(%d).", err);
    }
    RZE_EXPECT(!(readn < 0), -1);
    rze_socket_address_text(&addr, peerIP, port);
    return (int)readn;
}

static int address_of(SockUDP* Public, char* ip, uint16_t* port, int peer) {
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    socklen_t len = sizeof addr;
    int s = rze_socket_private(Public)->s;
    int ret = peer ? getpeername(s, (struct sockaddr*)&addr, &len)
                   : getsockname(s, (struct sockaddr*)&addr, &len);
    if (ret != 0 || addr.sin_family != AF_INET) {
        return -1;
    }
    rze_socket_address_text(&addr, ip, port);
    return 0;
}

static int Socket_getLocalAddr(SockUDP* Public, char* ip, uint16_t* port) {
    return address_of(Public, ip, port, 0);
}

static int Socket_getPeerAddr(SockUDP* Public, char* ip, uint16_t* port) {
    return address_of(Public, ip, port, 1);
}

/* Entries are matched by position, so their order must follow the declaration of SockUDP. Each
   block gets its own copy, which lets socket_wrap change one entry for TCP without touching other
   sockets. */
static const SockUDP kSocketOps = {
    Socket_typeName,
    Socket_dump,
    Socket_threadsafe,
    Socket_free,
    Socket_close,
    Socket_enableReuse,
    Socket_setTimeout,
    Socket_setSendTimeout,
    Socket_getSendTimeout,
    Socket_setRecvTimeout,
    Socket_getRecvTimeout,
    Socket_bind,
    Socket_connect,
    Socket_connectEx,
    Socket_listen,
    Socket_accept,
    Socket_send,
    Socket_sendText,
    Socket_sendBuffer,
    Socket_sendBufferText,
    Socket_reserved,
    Socket_recv,
    Socket_recvBuffer,
    Socket_peek,
    Socket_waitReadable,
    Socket_waitWritable,
    SockUDP_sendBufferTo,
    SockUDP_recvBufferFrom,
    Socket_getRecvBufSize,
    Socket_setRecvBufSize,
    Socket_getSendBufSize,
    Socket_setSendBufSize,
    Socket_getTTL,
    Socket_setTTL,
    Socket_getLocalAddr,
    Socket_getPeerAddr,
    {SockUDP_enableBroadcast},
    SockUDP_addMulticast,
    SockUDP_dropMulticast,
    SockUDP_enableMulticastLoop,
    SockUDP_getMulticastTTL,
    SockUDP_setMulticastTTL,
};

/* On failure the descriptor stays open and still belongs to the caller: Socket_accept and
   socket_create close it themselves, while a caller of the take functions gets null and keeps it. */
static SockUDP* socket_wrap(RZ_Alloc* Alloctr, int s, int tcp) {
    Alloctr = rze_alloc_or_os(Alloctr);
    SocketBlock* Privated = (SocketBlock*)Alloctr->alloc(Alloctr, sizeof(SocketBlock));
    RZE_EXPECT(RZ_NULL != Privated, NULL);
    SocketBlock* block = Privated;
    block->Privated.Alloctr = Alloctr;
    block->Privated.s = s;
    block->Privated.tcp = tcp;
    block->Public = kSocketOps;
    if (tcp) {
        block->Public.enableNoDelay = SockTCP_enableNoDelay;
    }
    return &block->Public;
}

static SockUDP* socket_create(RZ_Alloc* Alloctr, int type) {
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) {
        char text[128];
        int err = errno;
        RZE_LOG_ERROR("Sock: Create Socket Failed( Code = %d, %s ).", err,
                      error_text(err, text, sizeof text));
        return NULL;
    }
    SockUDP* sock = socket_wrap(Alloctr, s, type == SOCK_STREAM);
    if (sock == NULL) {
        shutdown(s, SHUT_RDWR);
        close(s);
    }
    return sock;
}

SockUDP* RZ_Socket_CreateUDP(RZ_Alloc* Alloctr) {
    return socket_create(Alloctr, SOCK_DGRAM);
}

SockUDP* RZ_Socket_CreateTCP(RZ_Alloc* Alloctr) {
    return socket_create(Alloctr, SOCK_STREAM);
}

/* Takes ownership on success: closing the object closes s. Descriptor 0 is refused along with
   negative numbers, in line with Socket_waitReadable, which treats 0 as not open. */
SockUDP* RZ_Socket_TakeUDP(RZ_Alloc* Alloctr, int s) {
    RZE_EXPECT(s > 0, NULL);
    return socket_wrap(Alloctr, s, 0);
}

SockUDP* RZ_Socket_TakeTCP(RZ_Alloc* Alloctr, int s) {
    RZE_EXPECT(s > 0, NULL);
    return socket_wrap(Alloctr, s, 1);
}

/* The caller's pointer is cleared before the release, so a second call through it returns -1.
   Other copies of the pointer dangle afterwards. */
int RZ_Socket_Free(SockUDP** Sock_r) {
    RZE_EXPECT(RZ_NULL != Sock_r, -1);
    RZE_EXPECT(RZ_NULL != Sock_r[0], -1);
    SockUDP* sock = *Sock_r;
    *Sock_r = NULL;
    socket_release(sock);
    return 0;
}
