/*
 * Internal layout of the socket object, shared by its source files:
 * socket.c (object, addresses, connections, single calls), socket_io.c
 * (waits, bounded connect, whole-buffer send and receive) and
 * socket_options.c (OS options, multicast).
 */
#ifndef RZE_SOCKET_H
#define RZE_SOCKET_H

#include <netinet/in.h>

#include "rz/socket.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SocketPrivated {
    RZ_Alloc* Alloctr;
    int s; /* -1 once closed */
    int tcp;
} SocketPrivated;

typedef struct SocketBlock {
    SocketPrivated Privated;
    SockUDP Public;
} SocketBlock;

SocketPrivated* rze_socket_private(SockUDP* Public);

/* Waits up to usec microseconds for the poll events on fd; 1 when one of
 * them (or an error or hang-up) is flagged, 0 on time-out, -1 when poll
 * fails or at once for a closed descriptor (-1). Interrupted waits resume
 * with the time left. */
int rze_socket_wait(int fd, short events, unsigned int usec);

/* Waits up to usec microseconds until more than queued bytes can be read
 * on a TCP socket: 1; 2 when the peer hung up or the socket failed (no
 * more bytes will come); 0 on time-out; -1 on failure (socket_more.c). */
int rze_socket_wait_more(int fd, int queued, unsigned int usec);

/* Sets or clears O_NONBLOCK; 0 or -1. */
int rze_socket_set_blocking(int fd, int blocking);

/* Reads a time-out option as microseconds; 0 or -1. */
int rze_socket_get_timeout(int fd, int option, uint32_t* usec);
int rze_socket_set_timeout(int fd, int option, unsigned int usec);

/* Clears *addr and sets its family (AF_INET) and port; the caller parses
 * the host into sin_addr itself, so that its own check names the call. */
void rze_socket_address(struct sockaddr_in* addr, uint16_t port);

/* Fills ip (16 bytes) and port from an address; either may be null. */
void rze_socket_address_text(const struct sockaddr_in* addr, char* ip, uint16_t* port);

/* Operations of socket_io.c and socket_options.c, for the record. */
int Socket_waitReadable(SockUDP* Public, unsigned int usec);
int Socket_waitWritable(SockUDP* Public, unsigned int usec);
int Socket_connectEx(SockUDP* Public, const char* addrIP, uint16_t port, unsigned int usec);
int Socket_sendBuffer(SockUDP* Public, const void* buf, int len);
int Socket_sendBufferText(SockUDP* Public, const char* text);
int Socket_recvBuffer(SockUDP* Public, void* buf, int len);

int Socket_enableReuse(SockUDP* Public, int enable);
int Socket_setTimeout(SockUDP* Public, unsigned int usec);
int Socket_setSendTimeout(SockUDP* Public, unsigned int usec);
int Socket_getSendTimeout(SockUDP* Public, uint32_t* usec);
int Socket_setRecvTimeout(SockUDP* Public, unsigned int usec);
int Socket_getRecvTimeout(SockUDP* Public, uint32_t* usec);
int Socket_getRecvBufSize(SockUDP* Public);
int Socket_setRecvBufSize(SockUDP* Public, int size);
int Socket_getSendBufSize(SockUDP* Public);
int Socket_setSendBufSize(SockUDP* Public, int size);
int Socket_getTTL(SockUDP* Public, uint32_t* ttl);
int Socket_setTTL(SockUDP* Public, int ttl);
int SockUDP_enableBroadcast(SockUDP* Public, int enable);
int SockTCP_enableNoDelay(SockUDP* Public, int enable);
int SockUDP_addMulticast(SockUDP* Public, const char* multicastIP, const char* ifrIP);
int SockUDP_dropMulticast(SockUDP* Public, const char* multicastIP, const char* ifrIP);
int SockUDP_enableMulticastLoop(SockUDP* Public, int enable);
int SockUDP_getMulticastTTL(SockUDP* Public, uint32_t* ttl);
int SockUDP_setMulticastTTL(SockUDP* Public, int ttl);

#ifdef __cplusplus
}
#endif

#endif
