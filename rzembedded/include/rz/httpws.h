/*
 * The websocket client of RzEmbedded (RFC 6455, client side, send only):
 * one call opens a TCP connection to a "ws://" address and performs the
 * opening handshake, another sends one frame on it. The library never
 * reads or decodes frames; the main program's talk test streams G.711
 * audio to a camera with this pair.
 *
 * Handshake (RZ_HTTPWS_Handshake):
 *  1. The URL is "ws://<dotted IPv4>[:<port>][/<path>][?<query>]"; a URL
 *     without a port connects to port 0 and so fails; a host name fails
 *     at the connect step (there is no name resolution); another scheme
 *     fails before any connection.
 *  2. The socket and both HTTP heads are taken from the allocator; a null
 *     allocator makes the handshake fail. The request head is freed as
 *     soon as its text exists, so the two heads never coexist: the whole
 *     handshake fits a thread-safe allocator over 4096 bytes.
 *  3. Every handshake draws a fresh 16-byte Sec-WebSocket-Key from the
 *     kernel's random source; the reply must be 101 with the matching
 *     Sec-WebSocket-Accept (name compared ignoring case, value as
 *     received). The reply head must have arrived whole when the time-out
 *     wait ends: it is read with one peek and stays queued.
 *  4. User and password go only into the Authorization option: neither
 *     they nor the Base64 credentials are logged or printed (the head dump
 *     masks the option). A 401 logs the peer's challenge at debug level.
 *  5. The time-out (microseconds) bounds the connect and, again, the wait
 *     for the reply. The URL table and the request head are printed to
 *     standard output.
 * Result: the connected TCP socket (the caller frees it with
 * RZ_Socket_Free), or null with nothing left behind.
 *
 * Frames (RZ_HTTPWS_SendFrame): FIN set, the opcode (text, binary, close,
 * ping or pong), the 7-bit, 16-bit or 64-bit length form, and, when
 * masked, a masking key drawn from the kernel's random source for this
 * frame. The payload goes out in chunks of at most 1280 bytes; the
 * caller's bytes are never changed. 1 when the whole frame was handed to
 * the socket, else 0 (a peer that went away included: no SIGPIPE); after
 * a 0 the connection is unusable. A close, ping or pong frame of more
 * than 125 bytes, which a peer must refuse, is refused with the argument
 * warning before anything is sent (0; the connection stays usable).
 *
 * Threads: one thread at a time per connection; the calls keep no state
 * beside the socket. The handshake needs about 12 KiB of stack.
 */
#ifndef RZ_HTTPWS_H
#define RZ_HTTPWS_H

#include "rz/alloc.h"
#include "rz/common.h"
#include "rz/socket.h"

RZ_BEGIN_DECLS

enum {
    RZ_HTTPWS_OP_TEXT = 0x01,
    RZ_HTTPWS_OP_BINARY = 0x02,
    RZ_HTTPWS_OP_CLOSE = 0x08,
    RZ_HTTPWS_OP_PING = 0x09,
    RZ_HTTPWS_OP_PONG = 0x0a
};

RZ_API SockUDP* RZ_HTTPWS_Handshake(RZ_Alloc* Alloctr, const char* url, const char* user,
                                    const char* password, unsigned int usec);

/* The payload length is lenLow + 2^32 * lenHigh; a null payload sends a
 * length of 0 whatever the halves say. */
RZ_API int RZ_HTTPWS_SendFrame(SockUDP* ConnTCP, int optype, int mask, const void* data,
                               uint32_t lenLow, uint32_t lenHigh);

RZ_END_DECLS

#endif
