/*
 * SHA-1 digest object (FIPS 180). The object carries a digest type so that
 * other members of the family could follow; only SHA-1 exists.
 *
 * Every word of state is uint32_t (see md5.c).
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "rz/digest.h"
#include "rzu_check.h"
#include "rzu_rotl.h"

/* Computes a SHA-1 digest step by step behind a table of function pointers. RZ_SHA_Create loads
   the start state and fills the table; update passes bytes to sha1_add, which sends full 64-byte
   blocks to sha1_transform and keeps the remainder in buffer. result pads and finishes a copy of
   the running state, so it can be called at any point and more data may follow. The bit count also
   tells how full buffer is, so the two must change together. No lock is taken: threads sharing an
   object must take turns. */
#define SHA1 1
#define SHA_DIGEST_BYTES(type) ((1 == (type)) ? 20 : 0)

typedef struct SHAPrivate {
    uint32_t state[5];
    uint32_t bits[2]; /* message length in bits, low word first */
    unsigned char buffer[64];
    int32_t type;
} SHAPrivate;

typedef struct SHABlock {
    RZ_Alloc* allocator;
    SHAPrivate Privated;
    RZ_SHA Public;
} SHABlock;

static SHABlock* sha_block(RZ_SHA* Public) {
    return RZU_CONTAINER_OF(Public, SHABlock, Public);
}

static void sha1_transform(uint32_t state[5], const unsigned char block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        /* Words are read big-endian whatever the host order: the bytes 61 62 63 80 (hex) give
           0x61626380. Loading byte by byte also lets block point at unaligned caller data. */
        w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 |
               (uint32_t)block[4 * i + 2] << 8 | (uint32_t)block[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = rzu_rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rzu_rotl32(a, 5) + f + e + k + w[i];
        /* The shift runs from e back to a, so that each variable receives its neighbour's value
           from before this round. */
        e = d;
        d = c;
        c = rzu_rotl32(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

static void sha1_add(SHAPrivate* s, const unsigned char* data, uint32_t len) {
    /* Bytes left in buffer by earlier calls, 0 to 63. This has to be read before the count moves
       on; the low word is enough because only the length modulo 64 matters. */
    uint32_t waiting = (s->bits[0] >> 3) & 63;
    /* The sum is made in 64 bits so that it carries into the high word: adding 0x20000000 bytes to
       an empty count gives low word 0 and high word 1. */
    uint64_t bits = ((uint64_t)s->bits[1] << 32 | s->bits[0]) + (uint64_t)len * 8;
    s->bits[0] = (uint32_t)bits;
    s->bits[1] = (uint32_t)(bits >> 32);
    if (waiting > 0) {
        /* With 60 bytes waiting and 10 new ones, 4 complete the block and the other 6 end up at
           the front of buffer through the last memcpy. */
        uint32_t take = 64 - waiting < len ? 64 - waiting : len;
        memcpy(s->buffer + waiting, data, take);
        waiting += take;
        data += take;
        len -= take;
        if (waiting < 64) {
            return;
        }
        sha1_transform(s->state, s->buffer);
    }
    while (len >= 64) {
        sha1_transform(s->state, data);
        data += 64;
        len -= 64;
    }
    memcpy(s->buffer, data, len);
}

static void sha1_finish(SHAPrivate* s, unsigned char digest[20]) {
    /* The message length is saved first, because the sha1_add call below counts the padding as
       well. */
    uint64_t bits = (uint64_t)s->bits[1] << 32 | s->bits[0];
    uint32_t waiting = (uint32_t)(bits >> 3) & 63;
    /* Padding plus the 8 length bytes must end on a block boundary. 3 waiting bytes give pad 53 (3
       + 53 + 8 = 64); 60 give pad 60 (128, two blocks). The largest case, 56 waiting, gives 64 + 8
       = 72, the size of tail. */
    uint32_t pad = waiting < 56 ? 56 - waiting : 120 - waiting;
    unsigned char tail[72];
    memset(tail, 0, sizeof tail);
    tail[0] = 0x80;
    for (int i = 0; i < 8; ++i) {
        tail[pad + i] = (unsigned char)(bits >> (56 - 8 * i));
    }
    sha1_add(s, tail, pad + 8);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = (unsigned char)(s->state[i] >> (24 - 8 * j));
        }
    }
}

static const char* SHA1_typeName(RZ_SHA* Public) {
    (void)Public;
    return "SHA1";
}

static int SHA1_threadsafe(RZ_SHA* Public) {
    (void)Public;
    return 0;
}

static int SHA1_update(RZ_SHA* Public, const void* data, unsigned int len) {
    RZ_EXPECT(RZ_NULL != data || 0 == len, -1);
    if (len > 0) {
        sha1_add(&sha_block(Public)->Privated, (const unsigned char*)data, len);
    }
    return 0;
}

static void* SHA1_result(RZ_SHA* Public, int hex, void* stack, int stacklen) {
    RZ_EXPECT(RZ_NULL != stack, NULL);
    if (hex) {
        /* Hex output needs at least 41 bytes: 40 digits and the NUL. */
        RZ_EXPECT(stacklen > ((SHA_DIGEST_BYTES(SHA1) * 2)), NULL);
    } else {
        RZ_EXPECT(stacklen >= (SHA_DIGEST_BYTES(SHA1)), NULL);
    }
    SHAPrivate copy = sha_block(Public)->Privated;
    unsigned char digest[20];
    sha1_finish(&copy, digest);
    if (hex) {
        char* out = (char*)stack;
        for (int i = 0; i < 20; ++i) {
            /* Each call writes two digits and a NUL that the next call overwrites; the last NUL
               lands at index 40. */
            snprintf(out + 2 * i, 3, "%02x", digest[i]);
        }
    } else {
        memcpy(stack, digest, 20);
    }
    return stack;
}

static void SHA1_dump(RZ_SHA* Public) {
    char text[64] = {0};
    SHA1_result(Public, 1, text, (int)sizeof text);
    printf("Current SHA1: %s\r\n", text);
    fflush(stdout);
}

static void SHA1_free(RZ_SHA* Public) {
    if (Public == NULL) {
        return;
    }
    SHABlock* block = sha_block(Public);
    block->allocator->freep(block->allocator, block);
}

RZ_SHA* RZ_SHA_Create(RZ_Alloc* Alloctr, int type) {
    RZ_EXPECT(RZ_NULL != Alloctr, NULL);
    if (type != SHA1) {
        rzu_log_line(RZ_LOG_ERROR, "SHA: Support SHA1 Only.");
        return NULL;
    }
    SHABlock* block = (SHABlock*)Alloctr->alloc(Alloctr, sizeof(SHABlock));
    if (block == NULL) {
        return NULL;
    }
    block->allocator = Alloctr;
    SHAPrivate* s = &block->Privated;
    s->state[0] = 0x67452301;
    s->state[1] = 0xEFCDAB89;
    s->state[2] = 0x98BADCFE;
    s->state[3] = 0x10325476;
    s->state[4] = 0xC3D2E1F0;
    s->type = SHA1;
    RZ_SHA* Public = &block->Public;
    Public->typeName = SHA1_typeName;
    Public->dump = SHA1_dump;
    Public->threadsafe = SHA1_threadsafe;
    Public->free = SHA1_free;
    Public->update = SHA1_update;
    Public->result = SHA1_result;
    return Public;
}

void RZ_SHA_Free(RZ_SHA** SHA_r) {
    if (SHA_r == NULL || *SHA_r == NULL) {
        return;
    }
    RZ_SHA* Public = *SHA_r;
    Public->free(Public);
    *SHA_r = NULL;
}
