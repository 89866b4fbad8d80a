/*
 * The arena allocator object: RZ_Alloc_Create lays its private record and
 * public record at the first 16-byte boundary of the caller's block and
 * manages the rest with the arena algorithm (arena.c).
 */
#include <stdint.h>
#include <string.h>

#include "rz/alloc.h"
#include "rzu_alloc.h"
#include "rzu_check.h"

/* Puts an allocator object inside a block of memory supplied by the caller and forwards its
   operations to the arena functions. Creation fills in a table of function pointers and sets up
   the arena; each operation then steps back from the public record to the private one beside it.
   Releasing the allocator hands the caller's block back instead of freeing it, so pointers into
   the arena are valid only as long as that block is. */
enum { RZ_UTILS_REVISION = 29 };

AllocPrivated* rzu_alloc_private(RZ_Alloc* Public) {
    return &RZU_CONTAINER_OF(Public, AllocBlock, Public)->Privated;
}

static const char* Allocator_typeName(RZ_Alloc* Public) {
    (void)Public;
    return "Allocator";
}

static void Allocator_dump(RZ_Alloc* Public) {
    RZ_EXPECT_VOID(RZ_NULL != Public);
    rzu_arena_dump(rzu_alloc_private(Public));
}

static int Allocator_threadsafe(RZ_Alloc* Public) {
    (void)Public;
    return 0;
}

/* Returns the address and length first given to RZ_Alloc_Create, not the aligned start, so the
   caller can release the right block. The records lie inside that block, so it must still exist
   here. */
static int alloc_release(RZ_Alloc** Allocator_r, void** memOut) {
    AllocPrivated* Privated = rzu_alloc_private(*Allocator_r);
    *Allocator_r = NULL;
    if (memOut != NULL) {
        *memOut = Privated->mem;
    }
    return (int)Privated->len;
}

static void Allocator_free(RZ_Alloc* Public) {
    if (Public != NULL) {
        RZ_Alloc* copy = Public;
        alloc_release(&copy, NULL);
    }
}

/* The block is not cleared; the duplicating functions use this because they overwrite the bytes
   they asked for. */
static void* Allocator_alloc_(RZ_Alloc* Public, size_t size) {
    RZ_EXPECT(RZ_NULL != Public, NULL);
    return rzu_arena_take(rzu_alloc_private(Public), size);
}

static void* Allocator_alloc(RZ_Alloc* Public, size_t size) {
    void* block = Allocator_alloc_(Public, size);
    if (block != NULL) {
        memset(block, 0, size);
    }
    return block;
}

/* Blocks do not shrink: a size that fits, 0 included, returns ptr itself. The fit is measured
   against the rounded size, so with a grain of 16 a 20-byte block grows to 32 in place, and bytes
   gained that way are not cleared. */
static void* Allocator_realloc(RZ_Alloc* Public, void* ptr, size_t size) {
    RZ_EXPECT(RZ_NULL != Public, NULL);
    if (ptr == NULL) {
        return Allocator_alloc(Public, size);
    }
    AllocPrivated* Privated = rzu_alloc_private(Public);
    ArenaEntry* old = rzu_arena_block(Privated, ptr, 1);
    if (old == NULL) {
        return NULL;
    }
    if (size <= old->size) {
        return ptr;
    }
    /* The old block is released only after the copy; when no memory is left, null is returned and
       ptr stays valid. */
    void* grown = Allocator_alloc(Public, size);
    if (grown == NULL) {
        return NULL;
    }
    memcpy(grown, ptr, old->size);
    rzu_arena_release(Privated, ptr);
    return grown;
}

static char* Allocator_strndup(RZ_Alloc* Public, const char* str, size_t n) {
    RZ_EXPECT(RZ_NULL != Public, NULL);
    RZ_EXPECT(RZ_NULL != str, NULL);
    /* strnlen stops after n bytes, so str needs no terminator within them; the copy gets one
       either way. "hello" with n = 3 gives "hel". */
    size_t length = strnlen(str, n);
    char* copy = (char*)Allocator_alloc_(Public, length + 1);
    if (copy != NULL) {
        memcpy(copy, str, length);
        copy[length] = '\0';
    }
    return copy;
}

static char* Allocator_strdup(RZ_Alloc* Public, const char* str) {
    RZ_EXPECT(RZ_NULL != Public, NULL);
    RZ_EXPECT(RZ_NULL != str, NULL);
    return Allocator_strndup(Public, str, SIZE_MAX);
}

/* Null data is accepted with n = 0 and gives an empty block, so null from this call means failure. */
static void* Allocator_memdup(RZ_Alloc* Public, const void* data, size_t n) {
    if (data == NULL && n != 0) {
        return NULL;
    }
    void* copy = Allocator_alloc_(Public, n);
    if (copy != NULL && n != 0) {
        memcpy(copy, data, n);
    }
    return copy;
}

static void Allocator_freep(RZ_Alloc* Public, void* ptr) {
    RZ_EXPECT_VOID(RZ_NULL != Public);
    if (ptr != NULL) {
        rzu_arena_release(rzu_alloc_private(Public), ptr);
    }
}

/* Gives the size rounded up to the arena's grain, not the size requested. An entry that is not in
   use gives -1 without a log line. */
static int Allocator_length(RZ_Alloc* Public, const void* ptr) {
    RZ_EXPECT(RZ_NULL != Public, 0);
    if (ptr == NULL) {
        return -1;
    }
    ArenaEntry* e = rzu_arena_block(rzu_alloc_private(Public), ptr, 0);
    return e != NULL ? (int)e->size : -1;
}

/* The area counts entry headers too, so even a single block cannot be this large. */
static int Allocator_max(RZ_Alloc* Public) {
    RZ_ASSERT(RZ_Nil != Public);
    AllocPrivated* Privated = rzu_alloc_private(Public);
    return (int)(Privated->Mem.end - Privated->Mem.begin);
}

static int Allocator_peak(RZ_Alloc* Public) {
    RZ_ASSERT(RZ_Nil != Public);
    return (int)rzu_alloc_private(Public)->peak;
}

static int Allocator_usage(RZ_Alloc* Public) {
    RZ_ASSERT(RZ_Nil != Public);
    return (int)rzu_alloc_private(Public)->usage;
}

/* The initialisers go by position and must follow the field order of RZ_Alloc. */
static const RZ_Alloc kAllocatorOps = {
    Allocator_typeName, Allocator_dump,   Allocator_threadsafe, Allocator_free,   Allocator_alloc,
    Allocator_realloc,  Allocator_strdup, Allocator_strndup,    Allocator_memdup, Allocator_freep,
    Allocator_length,   Allocator_max,    Allocator_peak,       Allocator_usage,
};

RZ_Alloc* RZ_Alloc_Create(void* mem, int len) {
    RZ_EXPECT(RZ_NULL != mem, NULL);
    RZ_EXPECT(len >= 1024, NULL);
    uintptr_t start = (uintptr_t)mem;
    /* Up to 15 bytes at the front are skipped for alignment: an address of 0x1008 becomes 0x1010.
       The end is cut so that the area is a multiple of 16 bytes. */
    uintptr_t aligned = (start + 15) & ~(uintptr_t)15;
    uintptr_t begin = aligned + RZU_ALLOC_HEADER_BYTES;
    uintptr_t end = begin + ((start + (uintptr_t)len - begin) & ~(uintptr_t)15);

    AllocBlock* block = (AllocBlock*)aligned;
    block->Public = kAllocatorOps;
    rzu_arena_init(&block->Privated, mem, (uint32_t)len, (unsigned char*)begin,
                   (unsigned char*)end);
    return &block->Public;
}

int RZ_Alloc_Free(RZ_Alloc** Allocator_r, void** memOut) {
    RZ_EXPECT(RZ_NULL != Allocator_r, -1);
    RZ_EXPECT(RZ_NULL != Allocator_r[0], -1);
    return alloc_release(Allocator_r, memOut);
}

int RZ_Utils_LibraryRevision(void) {
    return RZ_UTILS_REVISION;
}
