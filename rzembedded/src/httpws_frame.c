/*
 * Websocket frames: header encoding, masking and sending.
 *
 * The payload is sent in chunks of 1280 bytes. A masked chunk is copied to
 * a work buffer and XORed there, so the caller's bytes never change; since
 * every chunk but the last is a multiple of 4 bytes long, masking chunk by
 * chunk equals masking the payload from its first byte. Each masked frame
 * draws its own key: RFC 6455 requires keys a peer cannot predict.
 * RZ_HTTPWS_SendFrame refuses control frames above 125 bytes, which no
 * peer may accept.
 */
#include <string.h>

#include "rz/httpws.h"
#include "rze_check.h"
#include "rze_httpws.h"

/* Spelled as macros so that the argument check prints their values. */
#define WS_OP_TEXT (0x01)
#define WS_OP_BINARY (0x02)
#define WS_OP_CLOSE (0x08)
#define WS_OP_PING (0x09)
#define WS_OP_PONG (0x0a)

static int valid_opcode(int optype) {
    return optype == WS_OP_TEXT || optype == WS_OP_BINARY || optype == WS_OP_CLOSE ||
           optype == WS_OP_PING || optype == WS_OP_PONG;
}

int rze_ws_header(unsigned char header[RZE_WS_HEADER_MAX], int optype, const unsigned char* maskKey,
                  uint64_t len) {
    if (!valid_opcode(optype)) {
        return 0;
    }
    int n = 0;
    header[n++] = (unsigned char)(0x80 | optype);
    unsigned char maskBit = maskKey != NULL ? 0x80 : 0x00;
    if (len > 65535) {
        header[n++] = maskBit | 127;
        for (int shift = 56; shift >= 0; shift -= 8) {
            header[n++] = (unsigned char)(len >> shift);
        }
    } else if (len >= 126) {
        header[n++] = maskBit | 126;
        header[n++] = (unsigned char)(len >> 8);
        header[n++] = (unsigned char)len;
    } else {
        header[n++] = maskBit | (unsigned char)len;
    }
    if (maskKey != NULL) {
        memcpy(header + n, maskKey, 4);
        n += 4;
    }
    return n;
}

int rze_ws_write_frame(RzeFrameSink sink, void* ctx, int optype, int mask, const void* data,
                       uint32_t lenLow, uint32_t lenHigh) {
    uint64_t len = data != NULL ? ((uint64_t)lenHigh << 32 | lenLow) : 0;
    unsigned char key[4];
    if (mask && rze_ws_random(key, sizeof key) != 0) {
        return 0; /* never send a frame with a guessable key */
    }
    unsigned char header[RZE_WS_HEADER_MAX];
    int headerLength = rze_ws_header(header, optype, mask ? key : NULL, len);
    if (headerLength == 0 || !sink(ctx, header, headerLength)) {
        return 0;
    }
    const unsigned char* p = (const unsigned char*)data;
    unsigned char work[RZE_WS_CHUNK];
    while (len > 0) {
        int chunk = len < RZE_WS_CHUNK ? (int)len : RZE_WS_CHUNK;
        const unsigned char* out = p;
        if (mask) {
            for (int i = 0; i < chunk; ++i) {
                work[i] = p[i] ^ key[i % 4];
            }
            out = work;
        }
        if (!sink(ctx, out, chunk)) {
            return 0;
        }
        p += chunk;
        len -= (uint64_t)chunk;
    }
    return 1;
}

/* The socket sink: the whole chunk handed to the socket, or failure. */
static int socket_sink(void* ctx, const void* bytes, int len) {
    SockUDP* sock = (SockUDP*)ctx;
    return sock->sendBuffer(sock, bytes, len) == len;
}

int RZ_HTTPWS_SendFrame(SockUDP* ConnTCP, int optype, int mask, const void* data, uint32_t lenLow,
                        uint32_t lenHigh) {
    RZE_EXPECT(RZ_NULL != ConnTCP, 0);
    RZE_EXPECT(WS_OP_TEXT == optype || WS_OP_BINARY == optype || WS_OP_CLOSE == optype ||
                   WS_OP_PING == optype || WS_OP_PONG == optype,
               0);
    /* A control frame (close, ping, pong) carries at most 125 bytes (RFC
     * 6455 section 5.5): a longer one makes the peer fail the connection,
     * so it is refused before anything reaches the socket. */
    RZE_EXPECT(WS_OP_CLOSE > optype || RZ_NULL == data || (0 == lenHigh && lenLow <= 125), 0);
    return rze_ws_write_frame(socket_sink, ConnTCP, optype, mask, data, lenLow, lenHigh);
}
