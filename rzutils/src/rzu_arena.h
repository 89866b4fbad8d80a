/*
 * The arena algorithm behind the RZ allocator objects.
 *
 * Owns nothing: it manages the caller's area Mem.begin..Mem.end through
 * the record AllocPrivated, which the allocator object keeps in front of
 * its public record. One thread at a time; a locking allocator wraps these
 * calls in its own lock.
 *
 * Layout and invariants:
 *  1. The area is an unbroken run of entries; every entry is a 16-byte
 *     header (ArenaEntry) and size payload bytes, size a multiple of 16.
 *     A used header holds ENTRY_MAGIC, used 1 and the allocation's number.
 *  2. The free entries form a list in address order, linked through their
 *     headers: while an entry is free its seq word holds the offset (from
 *     Mem.begin) of the next free entry, or ARENA_NO_ENTRY. freeHead holds
 *     the first. Size-0 free entries are in the list too.
 *  3. No two free entries are neighbours (a release merges with both
 *     neighbours; the merged-away header's magic is cleared to 0).
 *  4. usage is the sum of size + 16 over used entries; peak its maximum.
 * So allocation and release visit free entries only, and choose exactly
 * the block that a walk over every entry would choose: the last exact fit
 * in address order, else the smallest surplus (first of equal ones), split
 * so that the new block lies at the end of the free entry.
 */
#ifndef RZU_ARENA_H
#define RZU_ARENA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ENTRY_MAGIC 0x4D454D00u
#define ARENA_NO_ENTRY 0xFFFFFFFFu

enum { ARENA_ENTRY_SIZE = 16, ARENA_GRAIN = 16 };

typedef struct ArenaEntry {
    uint32_t magic;
    uint32_t used;
    uint32_t seq;  /* allocation number while used; next free offset while free */
    uint32_t size; /* payload bytes behind the header */
} ArenaEntry;

typedef struct AllocPrivated {
    void* mem; /* the caller's block, as given */
    struct {
        unsigned char* begin; /* first entry */
        unsigned char* end;   /* end of the managed area */
    } Mem;
    uint32_t len;      /* the caller's length */
    uint32_t usage;    /* bytes of blocks in use, headers included */
    uint32_t seq;      /* number of the last allocation */
    uint32_t peak;     /* highest usage seen */
    uint32_t freeHead; /* offset of the first free entry, or ARENA_NO_ENTRY */
} AllocPrivated;

/* Makes begin..end one free entry; end - begin is a multiple of 16, at
 * least 16. */
void rzu_arena_init(AllocPrivated* Privated, void* mem, uint32_t len, unsigned char* begin,
                    unsigned char* end);

/* A block of size bytes rounded up to 16 (not cleared), or null with the
 * out-of-memory or magic-error line. */
void* rzu_arena_take(AllocPrivated* Privated, size_t size);

/* Header of a block in use, or null. A pointer outside the area or off the
 * 16-byte grid is reported with the magic-error line; a pointer on the
 * grid whose header is not a block in use is reported only when
 * reportUnused is set. */
ArenaEntry* rzu_arena_block(const AllocPrivated* Privated, const void* ptr, int reportUnused);

/* Gives a block back and merges it with its free neighbours; 0, or -1
 * with the magic-error line when ptr is not a block in use. */
int rzu_arena_release(AllocPrivated* Privated, void* ptr);

/* Prints the memory map; a corrupted area ends the process. */
void rzu_arena_dump(const AllocPrivated* Privated);

#ifdef __cplusplus
}
#endif

#endif
