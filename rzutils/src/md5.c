/*
 * MD5 digest object (RFC 1321).
 *
 * Every word of state is uint32_t: the computation relies on 32-bit
 * wrap-around, which an LP64 "unsigned long" would not give.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "rz/digest.h"
#include "rzu_check.h"
#include "rzu_rotl.h"

/* Computes MD5 digests incrementally behind a table of function pointers. RZ_MD5_Create takes one
   block from the caller's allocator for the allocator pointer, the running state and the public
   table; callers hold only the table, and md5_block steps back from it to the whole block. Updates
   pass through md5_add, which gives 64-byte blocks to md5_transform and keeps the remainder. A
   result pads and finishes a copy of the state, so more data may be added afterwards. No lock
   guards the state, so threads sharing an object must serialise their calls. */
#define MD5_DIGEST_BYTES (16)

typedef struct MD5Private {
    uint32_t state[4];
    uint32_t count[2]; /* bytes hashed so far, low word first */
    /* md5_add returns with this below 64, and md5_finish relies on that when it sizes the padding. */
    uint32_t waiting;  /* bytes in buffer */
    unsigned char buffer[128];
} MD5Private;

typedef struct MD5Block {
    RZ_Alloc* allocator;
    MD5Private Privated;
    RZ_MD5 Public;
} MD5Block;

static MD5Block* md5_block(RZ_MD5* Public) {
    return RZU_CONTAINER_OF(Public, MD5Block, Public);
}

static const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

static const unsigned char kShift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

static void md5_transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        /* Builds each word low byte first by shifting, so neither the host's byte order nor the
           alignment of the caller's data matters: bytes 01 02 03 04 give 0x04030201. */
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
               (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        int round = i / 16;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                /* Each round visits all 16 words in its own order; here i = 16, 17, 18 picks words
                   1, 6, 11. */
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        /* The registers shift along by one step. The order matters: c must take the old b before b
           changes, and the old d is saved because it becomes the next a. */
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rzu_rotl32(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

static void md5_add(MD5Private* s, const unsigned char* data, uint32_t len) {
    uint32_t low = s->count[0];
    s->count[0] += len;
    /* An unsigned sum smaller than its old value has wrapped, so a carry is due: 0xFFFFFFF0 plus
       0x20 leaves 0x10 and adds one to the high word. */
    if (s->count[0] < low) {
        ++s->count[1];
    }
    if (s->waiting > 0) {
        /* Takes no more than completes the block: with 60 bytes waiting and 10 arriving, 4 are
           copied and 6 go on to the code below. */
        uint32_t take = 64 - s->waiting < len ? 64 - s->waiting : len;
        memcpy(s->buffer + s->waiting, data, take);
        s->waiting += take;
        data += take;
        len -= take;
        if (s->waiting < 64) {
            return;
        }
        md5_transform(s->state, s->buffer);
        s->waiting = 0;
    }
    /* Whole blocks straight from the caller's data. */
    while (len >= 64) {
        md5_transform(s->state, data);
        data += 64;
        len -= 64;
    }
    /* The buffer is empty by now, so the last 0 to 63 bytes can go at its start. */
    memcpy(s->buffer, data, len);
    s->waiting = len;
}

static void md5_finish(MD5Private* s, unsigned char digest[MD5_DIGEST_BYTES]) {
    /* Must be computed before the md5_add below, which counts the padding as well. */
    uint64_t bits = ((uint64_t)s->count[1] << 32 | s->count[0]) * 8;
    unsigned char tail[72];
    /* Places the 8 length bytes at the end of a block: 3 waiting gives pad 53 (3 + 53 + 8 = 64),
       60 waiting gives pad 60 (128 in total). The pad runs from 1 to 64, so the 0x80 byte always
       has room and 72 bytes of tail suffice. */
    uint32_t pad = s->waiting < 56 ? 56 - s->waiting : 120 - s->waiting;
    memset(tail, 0, sizeof tail);
    tail[0] = 0x80;
    for (int i = 0; i < 8; ++i) {
        tail[pad + i] = (unsigned char)(bits >> (8 * i));
    }
    md5_add(s, tail, pad + 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = (unsigned char)(s->state[i] >> (8 * j));
        }
    }
}

static const char* MD5_typeName(RZ_MD5* Public) {
    (void)Public;
    return "MD5";
}

static int MD5_threadsafe(RZ_MD5* Public) {
    (void)Public;
    return 0;
}

static int MD5_update(RZ_MD5* Public, const void* data, unsigned int len) {
    RZ_EXPECT(RZ_NULL != data || 0 == len, -1);
    /* A null pointer is accepted with length 0, and this test keeps it away from the memcpy calls
       in md5_add. */
    if (len > 0) {
        md5_add(&md5_block(Public)->Privated, (const unsigned char*)data, len);
    }
    return 0;
}

static void* MD5_result(RZ_MD5* Public, int hex, void* stack, int stacklen) {
    RZ_EXPECT(RZ_NULL != stack, NULL);
    if (hex) {
        RZ_EXPECT(stacklen > (MD5_DIGEST_BYTES * 2), NULL);
    } else {
        RZ_EXPECT(stacklen >= MD5_DIGEST_BYTES, NULL);
    }
    MD5Private copy = md5_block(Public)->Privated;
    unsigned char digest[MD5_DIGEST_BYTES];
    md5_finish(&copy, digest);
    if (hex) {
        char* out = (char*)stack;
        for (int i = 0; i < MD5_DIGEST_BYTES; ++i) {
            /* Writes two digits and a terminator that the next pair overwrites; the last
               terminator lands at index 32, hence the need for at least 33 bytes in hex form. */
            snprintf(out + 2 * i, 3, "%02x", digest[i]);
        }
    } else {
        memcpy(stack, digest, MD5_DIGEST_BYTES);
    }
    return stack;
}

static void MD5_dump(RZ_MD5* Public) {
    char text[64] = {0};
    MD5_result(Public, 1, text, (int)sizeof text);
    printf("Current MD5: %s\r\n", text);
    fflush(stdout);
}

static void MD5_free(RZ_MD5* Public) {
    /* RZ_MD5_Free clears the pointer it is given, here only this local one; the caller's own
       pointer keeps its old value. */
    RZ_MD5* copy = Public;
    RZ_MD5_Free(&copy);
}

RZ_MD5* RZ_MD5_Create(RZ_Alloc* Alloctr) {
    if (Alloctr == NULL) {
        return NULL;
    }
    MD5Block* block = (MD5Block*)Alloctr->alloc(Alloctr, sizeof(MD5Block));
    if (block == NULL) {
        return NULL;
    }
    /* Kept so that RZ_MD5_Free can return the block to its source; the allocator must outlive the
       digest object. */
    block->allocator = Alloctr;
    MD5Private* s = &block->Privated;
    s->state[0] = 0x67452301;
    s->state[1] = 0xEFCDAB89;
    s->state[2] = 0x98BADCFE;
    s->state[3] = 0x10325476;
    RZ_MD5* Public = &block->Public;
    Public->typeName = MD5_typeName;
    Public->dump = MD5_dump;
    Public->threadsafe = MD5_threadsafe;
    Public->free = MD5_free;
    Public->update = MD5_update;
    Public->result = MD5_result;
    return Public;
}

void RZ_MD5_Free(RZ_MD5** MD5_r) {
    RZ_EXPECT_VOID(RZ_NULL != MD5_r && RZ_NULL != MD5_r[0]);
    MD5Block* block = md5_block(*MD5_r);
    *MD5_r = NULL;
    block->allocator->freep(block->allocator, block);
}
