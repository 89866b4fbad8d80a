/*
 * Internal pieces of the websocket client, shared by its source files and
 * reached by the tests and fuzzers:
 *  - the random source of handshake nonces and masking keys, a seam that
 *    tests replace to inject the RFC 6455 examples;
 *  - the handshake's key, its expected accept value and the check of the
 *    reply bytes (the one entry point the handshake uses);
 *  - the frame encoder, which hands the header and the payload chunks to a
 *    sink (the socket, or memory in the tests).
 */
#ifndef RZE_HTTPWS_H
#define RZE_HTTPWS_H

#include <stddef.h>
#include <stdint.h>

#include "rz/alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills len bytes; 0, or -1 when no random bytes could be had. */
typedef int (*RzeRandomSource)(void* buf, size_t len);

/* Replaces the random source (null: the kernel's, getrandom). Set it
 * before handshakes or frames run. */
void rze_ws_set_random_source(RzeRandomSource source);
int rze_ws_random(void* buf, size_t len);

enum {
    /* Text buffers with the room the Base64 encoder asks for: the key is
     * 24 characters (16 bytes), the accept value 28 (a SHA-1 digest). */
    RZE_WS_KEY_TEXT = 32,
    RZE_WS_ACCEPT_TEXT = 36,
    RZE_WS_HEADER_MAX = 14,
    RZE_WS_CHUNK = 1280
};

/* A fresh Sec-WebSocket-Key; 0 or -1. */
int rze_ws_make_key(char key[RZE_WS_KEY_TEXT]);

/* The Sec-WebSocket-Accept value that answers key; 0 or -1. */
int rze_ws_accept_for(const char* key, char accept[RZE_WS_ACCEPT_TEXT]);

/* Checks the reply of a handshake: reply holds len bytes and a NUL. 0
 * when it starts with a complete response head with status 101 and an
 * option Sec-WebSocket-Accept (name in any case) whose value as received
 * answers key; -1 otherwise. A 401 logs its WWW-Authenticate challenge at
 * debug level. The head is parsed on the allocator and freed again. */
int rze_ws_check_reply(RZ_Alloc* Alloctr, const char* reply, int len, const char* key);

/* Writes the header of a frame (FIN set) and returns its length (2 to
 * 14); maskKey null for an unmasked frame. 0 for an opcode other than 1,
 * 2, 8, 9 or 10. */
int rze_ws_header(unsigned char header[RZE_WS_HEADER_MAX], int optype, const unsigned char* maskKey,
                  uint64_t len);

/* Takes len bytes; 1 when all were taken, else 0. */
typedef int (*RzeFrameSink)(void* ctx, const void* bytes, int len);

/* Encodes one frame into the sink: the header, then the payload in chunks
 * of at most 1280 bytes (masked in a work buffer when mask is set, with a
 * key from the random source). 1 when the sink took everything, 0 when
 * the opcode is refused, no key could be drawn or the sink refused. */
int rze_ws_write_frame(RzeFrameSink sink, void* ctx, int optype, int mask, const void* data,
                       uint32_t lenLow, uint32_t lenHigh);

#ifdef __cplusplus
}
#endif

#endif
