/*
 * The thread-safe allocator: an arena (RzUtils) over the caller's block,
 * serialised by a mutex object taken from the same arena.
 *
 * The allocator's own block is the arena's first allocation and the mutex
 * its second; the usage measured right after them is subtracted from
 * what usage reports, so a fresh allocator answers 0 whatever the size of
 * those two blocks on this platform.
 */
#include <string.h>

#include "rz/locks.h"
#include "rz/memalloc.h"
#include "rze_check.h"
#include "rze_memalloc.h"

enum { RZ_EMBEDDED_REVISION = 36, MEMALLOC_GRAIN = 16 };

typedef struct MemAllocPrivated {
    RZ_Alloc* Arena;
    RZ_Mutex* Mutex;
    int baseUsage; /* arena usage right after this block and the mutex */
} MemAllocPrivated;

typedef struct MemAllocBlock {
    MemAllocPrivated Privated;
    RZ_Alloc Public;
} MemAllocBlock;

static MemAllocBlock* block_of(RZ_Alloc* Public) {
    return RZE_CONTAINER_OF(Public, MemAllocBlock, Public);
}

size_t rze_round16(size_t size) {
    if (size > SIZE_MAX - (MEMALLOC_GRAIN - 1)) {
        return size; /* the arena refuses it anyway */
    }
    return (size + MEMALLOC_GRAIN - 1) & ~(size_t)(MEMALLOC_GRAIN - 1);
}

static const char* MemAlloc_typeName(RZ_Alloc* Public) {
    (void)Public;
    return "MemAllocator";
}

static void MemAlloc_dump(RZ_Alloc* Public) {
    (void)Public;
}

static int MemAlloc_threadsafe(RZ_Alloc* Public) {
    (void)Public;
    return 1;
}

/* Releases the mutex, the allocator block and the arena; the length of
 * the caller's block. */
static int memalloc_release(MemAllocBlock* block, void** memOut) {
    RZ_Alloc* arena = block->Privated.Arena;
    RZ_Mutex_Free(&block->Privated.Mutex);
    arena->freep(arena, block);
    return RZ_Alloc_Free(&arena, memOut);
}

static void MemAlloc_free(RZ_Alloc* Public) {
    if (Public != NULL) {
        memalloc_release(block_of(Public), NULL);
    }
}

/* Takes the allocator's mutex; the arena behind it, or null when the lock
 * failed. */
static RZ_Alloc* lock_arena(RZ_Alloc* Public) {
    MemAllocBlock* block = block_of(Public);
    if (block->Privated.Mutex->lock(block->Privated.Mutex) != 0) {
        return NULL;
    }
    return block->Privated.Arena;
}

static void unlock_arena(RZ_Alloc* Public) {
    RZ_Mutex* mutex = block_of(Public)->Privated.Mutex;
    mutex->unlock(mutex);
}

static void* MemAlloc_alloc(RZ_Alloc* Public, size_t size) {
    RZE_EXPECT(RZ_NULL != Public, NULL);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return NULL;
    }
    void* ptr = arena->alloc(arena, rze_round16(size));
    unlock_arena(Public);
    return ptr;
}

static void* MemAlloc_realloc(RZ_Alloc* Public, void* ptr, size_t size) {
    RZE_EXPECT(RZ_NULL != Public, NULL);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return ptr;
    }
    void* grown = arena->realloc(arena, ptr, rze_round16(size));
    unlock_arena(Public);
    return grown;
}

static char* MemAlloc_strdup(RZ_Alloc* Public, const char* str) {
    RZE_EXPECT(RZ_NULL != Public, NULL);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return NULL;
    }
    char* copy = arena->strdup(arena, str);
    unlock_arena(Public);
    return copy;
}

static char* MemAlloc_strndup(RZ_Alloc* Public, const char* str, size_t n) {
    RZE_EXPECT(RZ_NULL != Public, NULL);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return NULL;
    }
    char* copy = arena->strndup(arena, str, n);
    unlock_arena(Public);
    return copy;
}

static void* MemAlloc_memdup(RZ_Alloc* Public, const void* data, size_t n) {
    RZE_EXPECT(RZ_NULL != Public, NULL);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return NULL;
    }
    void* copy = arena->memdup(arena, data, n);
    unlock_arena(Public);
    return copy;
}

static void MemAlloc_freep(RZ_Alloc* Public, void* ptr) {
    RZE_EXPECT_VOID(RZ_NULL != Public);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return;
    }
    arena->freep(arena, ptr);
    unlock_arena(Public);
}

static int MemAlloc_length(RZ_Alloc* Public, const void* ptr) {
    (void)Public;
    (void)ptr;
    return 0;
}

static int MemAlloc_max(RZ_Alloc* Public) {
    RZE_EXPECT(RZ_NULL != Public, 0);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return 0;
    }
    int max = arena->max(arena);
    unlock_arena(Public);
    return max;
}

static int MemAlloc_peak(RZ_Alloc* Public) {
    RZE_EXPECT(RZ_NULL != Public, 0);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return 0;
    }
    int peak = arena->peak(arena);
    unlock_arena(Public);
    return peak;
}

static int MemAlloc_usage(RZ_Alloc* Public) {
    RZE_EXPECT(RZ_NULL != Public, 0);
    RZ_Alloc* arena = lock_arena(Public);
    if (arena == NULL) {
        return 0;
    }
    int usage = arena->usage(arena) - block_of(Public)->Privated.baseUsage;
    unlock_arena(Public);
    return usage;
}

static const RZ_Alloc kMemAllocOps = {
    MemAlloc_typeName, MemAlloc_dump,   MemAlloc_threadsafe, MemAlloc_free,   MemAlloc_alloc,
    MemAlloc_realloc,  MemAlloc_strdup, MemAlloc_strndup,    MemAlloc_memdup, MemAlloc_freep,
    MemAlloc_length,   MemAlloc_max,    MemAlloc_peak,       MemAlloc_usage,
};

RZ_Alloc* RZ_MemAlloc_Create(void* mem, int len) {
    /* The arena's own conditions, checked here so that a refused block
     * falls back to the heap without a warning line. */
    if (mem == NULL || len < 1024) {
        return RZ_MemAlloc_OS();
    }
    RZ_Alloc* arena = RZ_Alloc_Create(mem, len);
    if (arena == NULL) {
        return RZ_MemAlloc_OS();
    }
    MemAllocBlock* block = (MemAllocBlock*)arena->alloc(arena, sizeof(MemAllocBlock));
    if (block == NULL) {
        RZ_Alloc_Free(&arena, NULL);
        return RZ_MemAlloc_OS();
    }
    MemAllocPrivated* Privated = &block->Privated;
    Privated->Arena = arena;
    Privated->Mutex = RZ_Mutex_Create(arena);
    if (!RZE_CHECK(RZ_NULL != Privated->Mutex)) {
        arena->freep(arena, block);
        RZ_Alloc_Free(&arena, NULL);
        return NULL;
    }
    Privated->baseUsage = arena->usage(arena);
    block->Public = kMemAllocOps;
    return &block->Public;
}

int RZ_MemAlloc_Free(RZ_Alloc** Alloctr_r, void** memOut) {
    RZE_EXPECT(RZ_NULL != Alloctr_r, -1);
    RZE_EXPECT(RZ_NULL != Alloctr_r[0], -1);
    if (rze_memalloc_is_os(Alloctr_r[0])) {
        if (memOut != NULL) {
            *memOut = NULL;
        }
        return 0;
    }
    MemAllocBlock* block = block_of(Alloctr_r[0]);
    *Alloctr_r = NULL;
    return memalloc_release(block, memOut);
}

int RZ_Embedded_LibraryRevision(void) {
    return RZ_EMBEDDED_REVISION;
}
