/*
 * RZ allocator objects and the arena allocator.
 *
 * RZ_Alloc is the public record of every allocator object; every RZ object
 * is taken from one. RZ_Alloc_Create builds an arena allocator inside a
 * memory block that the caller owns (often a stack buffer of a few KiB):
 * no memory of the process heap is used, and all objects built on the
 * arena live inside that block.
 *
 * Invariants of the arena:
 *  1. The managed area is an unbroken run of entries: a 16-byte header
 *     (magic, used, seq, size) followed by size payload bytes, size a
 *     multiple of 16. Callers get the payload address, 16-aligned.
 *  2. Every request is rounded up to a multiple of 16 (0 stays 0) and
 *     counts its rounded size plus 16 in usage; peak is the highest usage.
 *  3. A request takes the last free entry of exactly the rounded size in
 *     address order, otherwise the free entry with the smallest surplus
 *     (the first of equal ones), whose end it takes; the free part stays
 *     in front, even when only a header (size 0) is left.
 *  4. No two free entries are ever neighbours: a released block merges
 *     with the free entries around it.
 *  5. Allocation and release visit free entries only, never used ones.
 *
 * Threads: an arena has no lock and answers 0 to threadsafe; one thread at
 * a time, and so for every object built on it.
 *
 * Results: alloc/realloc/strdup/strndup/memdup give null when no entry is
 * large enough ("Allocator: Out of Memory for %uB." at error level) or a
 * corrupted header is met ("Alloctr: Block Magic Error." at alert level).
 * freep, length and realloc refuse a pointer that is not a block in use of
 * this arena with the magic-error line before touching anything.
 */
#ifndef RZ_ALLOC_H
#define RZ_ALLOC_H

#include "rz/common.h"

RZ_BEGIN_DECLS

typedef struct RZ_Alloc RZ_Alloc;

struct RZ_Alloc {
    RZ_OBJECT_HEADER(RZ_Alloc); /* typeName "Allocator"; free = RZ_Alloc_Free without memOut */
    /* A block of at least size bytes, the first size bytes zero-filled. */
    void* (*alloc)(RZ_Alloc* self, size_t size);
    /* ptr unchanged when size fits the block's (rounded) size; else a new
     * block holding the old payload, the old one released; null when no
     * block is free (the old block stays). A null ptr acts as alloc. */
    void* (*realloc)(RZ_Alloc* self, void* ptr, size_t size);
    char* (*strdup)(RZ_Alloc* self, const char* str);
    /* At most n characters of str and a terminating NUL. */
    char* (*strndup)(RZ_Alloc* self, const char* str, size_t n);
    void* (*memdup)(RZ_Alloc* self, const void* data, size_t n);
    /* Gives a block back; a null ptr does nothing. */
    void (*freep)(RZ_Alloc* self, void* ptr);
    /* Payload size (rounded) of a block in use, else -1. */
    int (*length)(RZ_Alloc* self, const void* ptr);
    int (*max)(RZ_Alloc* self); /* size of the managed area */
    int (*peak)(RZ_Alloc* self);
    int (*usage)(RZ_Alloc* self);
};

/* An arena allocator inside mem[0..len), len at least 1024; null with an
 * argument-check line otherwise. The block must outlive the allocator and
 * must not be touched meanwhile. */
RZ_API RZ_Alloc* RZ_Alloc_Create(void* mem, int len);

/* Sets *Allocator_r to null, stores the caller's block address through
 * memOut when given and returns the block's length; -1 for a null address
 * or handle. Blocks still in use are not looked at. */
RZ_API int RZ_Alloc_Free(RZ_Alloc** Allocator_r, void** memOut);

RZ_END_DECLS

#endif
