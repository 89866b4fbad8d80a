/*
 * Base64 encoding and decoding into caller buffers.
 *
 * The encoder's capacity rule (floor(4 * len / 3) + 5) is computed on 64
 * bits: on 32 bits it wrapped for len of 2^30 and more and let a small
 * buffer through. A negative len is refused.
 */
#include <stdint.h>
#include <string.h>

#include "rz/base64.h"

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum { NOT_BASE64 = 0xFF };

int RZ_Base64_Encode(const void* data, int len, char* buf, int* size) {
    if (data == NULL || len <= 0 || buf == NULL || size == NULL) {
        return -1;
    }
    int64_t need = (int64_t)len * 4 / 3 + 5;
    if ((int64_t)*size < need) {
        return -1;
    }
    const unsigned char* in = (const unsigned char*)data;
    char* out = buf;
    int i = 0;
    for (; i + 3 <= len; i += 3) {
        unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *out++ = kAlphabet[b2 & 63];
    }
    if (len - i == 1) {
        unsigned b0 = in[i];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[(b0 & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (len - i == 2) {
        unsigned b0 = in[i], b1 = in[i + 1];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = kAlphabet[(b1 & 15) << 2];
        *out++ = '=';
    }
    *out = '\0';
    *size = (int)(out - buf);
    return 0;
}

/* 6-bit values by byte; "=" counts as 0; everything else is skipped. */
static void build_table(unsigned char table[256]) {
    memset(table, NOT_BASE64, 256);
    for (int v = 0; v < 64; ++v) {
        table[(unsigned char)kAlphabet[v]] = (unsigned char)v;
    }
    table['='] = 0;
}

int RZ_Base64_Decode(const char* text, void* buf, int* size) {
    if (text == NULL || text[0] == '\0' || buf == NULL || size == NULL) {
        return -1;
    }
    unsigned char table[256];
    build_table(table);

    /* Count the characters that take part, and remember the last four. */
    size_t count = 0;
    char last[4] = {0, 0, 0, 0};
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
        if (table[*p] != NOT_BASE64) {
            last[count % 4] = (char)*p;
            ++count;
        }
    }
    if (count == 0 || count % 4 != 0) {
        return -1;
    }
    if ((uint64_t)count / 4 * 3 > (uint64_t)(*size < 0 ? 0 : *size)) {
        return -1;
    }

    unsigned char* out = (unsigned char*)buf;
    size_t written = 0;
    unsigned values[4];
    int have = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
        unsigned v = table[*p];
        if (v == NOT_BASE64) {
            continue;
        }
        values[have++] = v;
        if (have == 4) {
            out[written++] = (unsigned char)((values[0] << 2) | (values[1] >> 4));
            out[written++] = (unsigned char)(((values[1] << 4) | (values[2] >> 2)) & 255);
            out[written++] = (unsigned char)(((values[2] << 6) | values[3]) & 255);
            have = 0;
        }
    }
    /* Only the last group's padding shortens the result. */
    if (last[2] == '=') {
        written -= 2;
    } else if (last[3] == '=') {
        written -= 1;
    }
    *size = (int)written;
    return 0;
}

int RZ_Base64_EncodeV2(const void* data, int len, char* buf, int capacity) {
    return RZ_Base64_Encode(data, len, buf, &capacity) == 0 ? capacity : -1;
}

int RZ_Base64_DecodeV2(const char* text, void* buf, int capacity) {
    return RZ_Base64_Decode(text, buf, &capacity) == 0 ? capacity : -1;
}
