/*
 * The 32-bit left rotation of the digests (MD5, SHA-1).
 */
#ifndef RZU_ROTL_H
#define RZU_ROTL_H

#include <stdint.h>

/* x rotated left by n bits, 0 < n < 32. */
static inline uint32_t rzu_rotl32(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

#endif
