/*
 * Internal view of the arena allocator object, for the library's tests:
 * the block that RZ_Alloc_Create lays out at the first 16-byte boundary of
 * the caller's memory, and where the managed area begins behind it.
 */
#ifndef RZU_ALLOC_H
#define RZU_ALLOC_H

#include "rz/alloc.h"
#include "rzu_arena.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AllocBlock {
    AllocPrivated Privated;
    RZ_Alloc Public;
} AllocBlock;

/* Bytes from the 16-byte boundary of the caller's block to Mem.begin. */
#define RZU_ALLOC_HEADER_BYTES ((sizeof(AllocBlock) + 15) & ~(size_t)15)

/* The arena record behind an arena allocator's handle. */
AllocPrivated* rzu_alloc_private(RZ_Alloc* Public);

#ifdef __cplusplus
}
#endif

#endif
