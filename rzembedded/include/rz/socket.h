/*
 * The IPv4 socket object of RzEmbedded (type name "SockUDP" for both
 * kinds): one descriptor wrapped in an RZ object whose record carries
 * every operation the websocket client, the port acceptor and the HTTP
 * server need.
 *
 * Invariants and conventions:
 *  1. Addresses are dotted IPv4 texts; there is no name resolution and no
 *     IPv6. Ports are in host order.
 *  2. Time-outs are microseconds throughout; a socket's own send/receive
 *     time-outs are the OS options SO_SNDTIMEO / SO_RCVTIMEO.
 *  3. Every socket is created close-on-exec; every send passes
 *     MSG_NOSIGNAL, so a peer that went away gives an error result, never
 *     SIGPIPE. All waits use poll(), so descriptors above 1023 work.
 *  4. The descriptor is -1 once closed; close may be called any number of
 *     times. The object owns its descriptor (also one taken over).
 *  5. Results are 0 for success and -1 for failure unless said otherwise.
 *     Argument warnings use the family's expect line with the internal
 *     operation name (Socket_bind, Socket_connectEx, ...); OS failures are
 *     logged at error level with the error number and its text.
 *
 * Threads: threadsafe answers 0; one thread at a time uses a socket.
 */
#ifndef RZ_SOCKET_H
#define RZ_SOCKET_H

#include "rz/alloc.h"
#include "rz/common.h"

RZ_BEGIN_DECLS

/* Send and receive time-out that the buffered operations use when the
 * socket has none: 500001 microseconds. */
#define RZ_SOCKET_NO_TIMEOUT_MARK 500001u

typedef struct SockUDP SockUDP;

struct SockUDP {
    RZ_OBJECT_HEADER(SockUDP); /* free = RZ_Socket_Free without a handle */
    /* Shuts the send direction and closes the descriptor; 0. */
    int (*close)(SockUDP* self);
    int (*enableReuse)(SockUDP* self, int enable);
    /* Sets the receive, then the send time-out; always 0. */
    int (*setTimeout)(SockUDP* self, unsigned int usec);
    int (*setSendTimeout)(SockUDP* self, unsigned int usec);
    int (*getSendTimeout)(SockUDP* self, uint32_t* usec);
    int (*setRecvTimeout)(SockUDP* self, unsigned int usec);
    int (*getRecvTimeout)(SockUDP* self, uint32_t* usec);
    /* Errors: "Sock: Bind \"%s:%u\" Failed." */
    int (*bind)(SockUDP* self, const char* localIP, uint16_t port);
    /* Blocking connect. Errors: "Sock: Connect Error( Code = %u, %s )." */
    int (*connect)(SockUDP* self, const char* addrIP, uint16_t port);
    /* Connect bounded by the time-out; the descriptor is blocking again
     * afterwards, whatever the result. */
    int (*connectEx)(SockUDP* self, const char* addrIP, uint16_t port, unsigned int usec);
    int (*listen)(SockUDP* self, int backlog);
    /* The next connection as a new TCP socket on this socket's allocator;
     * peerIP (16 bytes) and port receive the peer when not null. Null
     * when nothing could be accepted, with errno telling why (ENOMEM: a
     * connection was accepted but no object could be had for it, and it
     * was closed). */
    SockUDP* (*accept)(SockUDP* self, char* peerIP, uint16_t* port);
    /* One send call: its count, or a negative value. */
    int (*send)(SockUDP* self, const void* buf, int len);
    int (*sendText)(SockUDP* self, const char* text);
    /* Sends all len bytes, waiting for writability before each round up to
     * the socket's send time-out (none: 500001 us). Returns len, 0 when
     * the socket did not become writable in time, -1 on a send error
     * ("Socket: Send Buffer Failed( Err = %d, Msg = %s )."). */
    int (*sendBuffer)(SockUDP* self, const void* buf, int len);
    int (*sendBufferText)(SockUDP* self, const char* text);
    void (*reserved)(SockUDP* self); /* does nothing */
    /* One receive call: its count, 0 when the peer closed, or negative. */
    int (*recv)(SockUDP* self, void* buf, int size);
    /* Receives exactly len bytes: len, or -1 on an error, when the peer
     * closes first, or when the socket's own receive time-out passes
     * without a byte. Without a time-out it blocks until done. */
    int (*recvBuffer)(SockUDP* self, void* buf, int len);
    /* One receive that leaves the bytes queued: its count. */
    int (*peek)(SockUDP* self, void* buf, int size);
    /* 1 when readable (writable) within usec, else 0; 0 at once for
     * descriptor 0 or a closed socket. */
    int (*waitReadable)(SockUDP* self, unsigned int usec);
    int (*waitWritable)(SockUDP* self, unsigned int usec);
    /* One datagram: the send count, or -1. */
    int (*sendBufferTo)(SockUDP* self, const void* buf, int len, const char* remoteIP,
                        uint16_t port);
    /* One datagram: its length; 0 when the receive would block, was
     * interrupted or timed out; -1 on other errors ("UDP: Error(%d).").
     * peerIP (22 bytes) and port receive the sender when not null. */
    int (*recvBufferFrom)(SockUDP* self, void* buf, int size, char* peerIP, uint16_t* port);
    int (*getRecvBufSize)(SockUDP* self); /* the size, or -1 */
    int (*setRecvBufSize)(SockUDP* self, int size);
    int (*getSendBufSize)(SockUDP* self); /* the size, or -1 */
    int (*setSendBufSize)(SockUDP* self, int size);
    int (*getTTL)(SockUDP* self, uint32_t* ttl);
    /* Accepts 31..255 only; anything else is -1 without touching the OS. */
    int (*setTTL)(SockUDP* self, int ttl);
    /* Address (16 bytes) and port, either may be null. */
    int (*getLocalAddr)(SockUDP* self, char* ip, uint16_t* port);
    int (*getPeerAddr)(SockUDP* self, char* ip, uint16_t* port);
    union {
        /* UDP: "Sock: %s Broadcast Failed." on failure. */
        int (*enableBroadcast)(SockUDP* self, int enable);
        /* TCP: "RZ Socket: Failed to Set TCP Nodelay." on failure. */
        int (*enableNoDelay)(SockUDP* self, int enable);
    };
    /* Joins (leaves) a group on an interface (null: "0.0.0.0"). */
    int (*addMulticast)(SockUDP* self, const char* multicastIP, const char* ifrIP);
    int (*dropMulticast)(SockUDP* self, const char* multicastIP, const char* ifrIP);
    int (*enableMulticastLoop)(SockUDP* self, int enable);
    int (*getMulticastTTL)(SockUDP* self, uint32_t* ttl);
    int (*setMulticastTTL)(SockUDP* self, int ttl);
};

RZ_STATIC_ASSERT(sizeof(SockUDP) == 42 * sizeof(void (*)(void)), "42 operation slots");

/* A new IPv4 datagram / stream socket on the allocator (null: the
 * process-wide one); null when the socket or its block cannot be made. */
RZ_API SockUDP* RZ_Socket_CreateUDP(RZ_Alloc* Alloctr);
RZ_API SockUDP* RZ_Socket_CreateTCP(RZ_Alloc* Alloctr);

/* Wraps an open descriptor, which the object then owns; null ("s > 0")
 * for a descriptor that is not positive or when the block cannot be
 * taken ("(((void *)0)) != Privated"). */
RZ_API SockUDP* RZ_Socket_TakeUDP(RZ_Alloc* Alloctr, int s);
RZ_API SockUDP* RZ_Socket_TakeTCP(RZ_Alloc* Alloctr, int s);

/* Closes and frees the socket and sets *Sock_r to null; 0, or -1 with an
 * argument warning for a null address or handle. */
RZ_API int RZ_Socket_Free(SockUDP** Sock_r);

RZ_END_DECLS

#endif
