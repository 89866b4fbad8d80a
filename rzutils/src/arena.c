/*
 * The arena algorithm: best-fit over an address-ordered free list.
 *
 * Why a free list: a JSON document of a few KiB makes hundreds of live
 * blocks, and a walk over every entry on each allocation and release made
 * parsing quadratic. The list gives the same choices while visiting only
 * free entries; after a parse there is usually one large free entry, so
 * allocation is O(1) in practice. Every free header met is checked
 * (magic, grid, bounds, ascending order) so that a corrupted area is
 * reported instead of followed.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "rzu_arena.h"
#include "rzu_check.h"

/* Hands out and takes back blocks from one contiguous area in which every block follows its own
   header. The headers tile the area without gaps, and those of free entries are also linked by
   offset in ascending order from freeHead. Taking a block searches that list and unlinks or splits
   an entry; releasing one finds its place in the list and merges it with free neighbours. The seq
   field has two uses: the offset of the next free entry while free, a serial number while in use. */
static uint32_t area_size(const AllocPrivated* Privated) {
    return (uint32_t)(Privated->Mem.end - Privated->Mem.begin);
}

static ArenaEntry* entry_at(const AllocPrivated* Privated, uint32_t offset) {
    return (ArenaEntry*)(void*)(Privated->Mem.begin + offset);
}

static void magic_error(void) {
    rzu_log_line(RZ_LOG_ALERT, "Alloctr: Block Magic Error.");
}

/* A free-list entry at offset that follows the entry at previous (or the
 * list head when previous is ARENA_NO_ENTRY). */
static ArenaEntry* free_entry(const AllocPrivated* Privated, uint32_t offset, uint32_t previous) {
    /* The offset is checked before the header is read, which also keeps the size comparison below
       from wrapping. Demanding a rising offset means a damaged link cannot send a walk round in a
       circle. */
    uint32_t area = area_size(Privated);
    if (offset % ARENA_GRAIN != 0 || offset > area - ARENA_ENTRY_SIZE ||
        (previous != ARENA_NO_ENTRY && offset <= previous)) {
        return NULL;
    }
    ArenaEntry* e = entry_at(Privated, offset);
    if (e->magic != ENTRY_MAGIC || e->used != 0 || e->size % ARENA_GRAIN != 0 ||
        e->size > area - ARENA_ENTRY_SIZE - offset) {
        return NULL;
    }
    return e;
}

void rzu_arena_init(AllocPrivated* Privated, void* mem, uint32_t len, unsigned char* begin,
                    unsigned char* end) {
    Privated->mem = mem;
    Privated->Mem.begin = begin;
    Privated->Mem.end = end;
    Privated->len = len;
    Privated->usage = 0;
    Privated->seq = 0;
    Privated->peak = 0;
    Privated->freeHead = 0;
    /* The arena starts as a single free entry at offset 0 that covers the whole area, less its own
       header. */
    ArenaEntry* first = entry_at(Privated, 0);
    first->magic = ENTRY_MAGIC;
    first->used = 0;
    first->seq = ARENA_NO_ENTRY;
    first->size = area_size(Privated) - ARENA_ENTRY_SIZE;
}

void* rzu_arena_take(AllocPrivated* Privated, size_t size) {
    uint32_t area = area_size(Privated);
    /* Comes before the narrowing to 32 bits, so a huge size cannot be cut down to a small one. The
       rounding of the figure for the message is guarded because it could wrap near SIZE_MAX. */
    if (size > area) {
        size_t shown =
            size <= SIZE_MAX - (ARENA_GRAIN - 1) ? (size + ARENA_GRAIN - 1) & ~(size_t)15 : size;
        rzu_log_line(RZ_LOG_ERROR, "Allocator: Out of Memory for %zuB.", shown);
        return NULL;
    }
    /* Rounds up to the grain, so that headers stay on the grid: with a grain of 16, 20 becomes 32.
       A size of 0 stays 0 and yields a block that is just a header. */
    uint32_t need = (uint32_t)((size + ARENA_GRAIN - 1) & ~(size_t)(ARENA_GRAIN - 1));

    uint32_t best = ARENA_NO_ENTRY, bestPrevious = ARENA_NO_ENTRY;
    int exact = 0;
    uint32_t previous = ARENA_NO_ENTRY;
    /* The walk goes on after an exact fit, so the whole list is checked on each call. Among
       several exact fits the last wins; among equally good larger ones the first does. */
    for (uint32_t offset = Privated->freeHead; offset != ARENA_NO_ENTRY;) {
        ArenaEntry* e = free_entry(Privated, offset, previous);
        if (e == NULL) {
            magic_error();
            return NULL;
        }
        if (e->size == need) {
            best = offset;
            bestPrevious = previous;
            exact = 1;
        } else if (e->size > need && !exact &&
                   (best == ARENA_NO_ENTRY || e->size < entry_at(Privated, best)->size)) {
            best = offset;
            bestPrevious = previous;
        }
        previous = offset;
        offset = e->seq;
    }
    if (best == ARENA_NO_ENTRY) {
        rzu_log_line(RZ_LOG_ERROR, "Allocator: Out of Memory for %uB.", need);
        return NULL;
    }

    ArenaEntry* chosen = entry_at(Privated, best);
    ArenaEntry* taken;
    /* An exact fit leaves the list, so its predecessor, or the head, has to be linked past it. */
    if (exact) {
        if (bestPrevious == ARENA_NO_ENTRY) {
            Privated->freeHead = chosen->seq;
        } else {
            entry_at(Privated, bestPrevious)->seq = chosen->seq;
        }
        taken = chosen;
    } else {
        /* The free entry keeps the front; the block is cut from its end. */
        chosen->size -= need + ARENA_ENTRY_SIZE;
        taken = entry_at(Privated, best + ARENA_ENTRY_SIZE + chosen->size);
        taken->magic = ENTRY_MAGIC;
    }
    taken->used = 1;
    /* From here seq is a serial number, so the link it held must have been read already. */
    taken->seq = ++Privated->seq;
    taken->size = need;
    /* Usage includes the headers, so it exceeds the sum of the block sizes. */
    Privated->usage += need + ARENA_ENTRY_SIZE;
    if (Privated->usage > Privated->peak) {
        Privated->peak = Privated->usage;
    }
    return (unsigned char*)taken + ARENA_ENTRY_SIZE;
}

/* Turns a block address into its header, or null when it cannot be a block in use. With
   reportUnused 0 a bad header is passed over silently, but an address outside the area or off the
   grid is logged in either case. */
ArenaEntry* rzu_arena_block(const AllocPrivated* Privated, const void* ptr, int reportUnused) {
    uintptr_t p = (uintptr_t)ptr;
    uintptr_t begin = (uintptr_t)Privated->Mem.begin;
    uintptr_t end = (uintptr_t)Privated->Mem.end;
    /* An address equal to end is allowed: it belongs to an empty block whose header closes the
       area. */
    if (p < begin + ARENA_ENTRY_SIZE || p > end || (p - begin) % ARENA_GRAIN != 0) {
        magic_error();
        return NULL;
    }
    ArenaEntry* e = (ArenaEntry*)(p - ARENA_ENTRY_SIZE);
    if (e->magic != ENTRY_MAGIC || e->used != 1 || e->size > end - p) {
        if (reportUnused) {
            magic_error();
        }
        return NULL;
    }
    return e;
}

int rzu_arena_release(AllocPrivated* Privated, void* ptr) {
    ArenaEntry* block = rzu_arena_block(Privated, ptr, 1);
    if (block == NULL) {
        return -1;
    }
    uint32_t offset = (uint32_t)((unsigned char*)block - Privated->Mem.begin);

    /* Find the free entries around the block before changing anything, so
     * that a corrupted list leaves the arena as it was. */
    uint32_t previous = ARENA_NO_ENTRY, next = Privated->freeHead;
    /* Stops at the first free entry not below the block, leaving previous and next as its
       neighbours in the list. */
    while (next != ARENA_NO_ENTRY && next < offset) {
        ArenaEntry* e = free_entry(Privated, next, previous);
        if (e == NULL) {
            magic_error();
            return -1;
        }
        previous = next;
        next = e->seq;
    }
    ArenaEntry* nextEntry = NULL;
    if (next != ARENA_NO_ENTRY) {
        /* Passing the block's own offset as the previous one makes the check insist that next lies
           behind the block. */
        nextEntry = free_entry(Privated, next, offset);
        if (nextEntry == NULL) {
            magic_error();
            return -1;
        }
    }

    /* Has to use the size before the merges below enlarge it. */
    Privated->usage -= block->size + ARENA_ENTRY_SIZE;
    block->used = 0;
    block->seq = next;
    /* Merging forward comes first, so that a merge backward takes over the combined size and link.
       With 16-byte headers, take free entries at 0 (size 32) and 80 (size 64) and a block at 48
       (size 16): the block grows to 16 + 64 + 16 = 96, then the entry at 0 to 32 + 96 + 16 = 144. */
    if (nextEntry != NULL && offset + ARENA_ENTRY_SIZE + block->size == next) {
        block->size += nextEntry->size + ARENA_ENTRY_SIZE;
        block->seq = nextEntry->seq;
        /* A header swallowed by a merge loses its magic, so a stale pointer to it is rejected as
           long as those bytes are not rewritten. */
        nextEntry->magic = 0;
    }
    if (previous == ARENA_NO_ENTRY) {
        Privated->freeHead = offset;
        return 0;
    }
    ArenaEntry* previousEntry = entry_at(Privated, previous);
    /* Entries next to each other in the list merge only if they also touch in memory; otherwise a
       block in use lies between them and the released block is just linked in. */
    if (previous + ARENA_ENTRY_SIZE + previousEntry->size == offset) {
        previousEntry->size += block->size + ARENA_ENTRY_SIZE;
        previousEntry->seq = block->seq;
        block->magic = 0;
    } else {
        previousEntry->seq = offset;
    }
    return 0;
}

void rzu_arena_dump(const AllocPrivated* Privated) {
    uint32_t max = area_size(Privated);
    printf("\r\n");
    printf("\033[1;37m");
    printf("\t%s (%p)\r\n", "Assigned Memory", Privated->mem);
    printf("\t|%18s|\r\n", "");
    printf("\t|<- %-12x ->|\r\n", Privated->len);
    printf("\t+------------------+\r\n");
    printf("\t||%16s||\r\n", "");
    printf("\t++----------------++\r\n");
    printf("\t |<- %-10x ->|\r\n", max);
    printf("\t |%16s|\r\n", "");
    printf("\t %s (%p)\r\n", "Duty Memory", (void*)Privated->Mem.begin);
    printf("\r\n\r\n");
    printf("\t %16s : #%08xB,%dB\r\n", "Memory usage", Privated->usage, (int)Privated->usage);
    printf("\t %16s : #%08xB,%dB\r\n", "Memory Free", max, (int)max);
    printf("\t %16s : %.3f%%\r\n", "Precentage",
           (double)((float)Privated->usage * 100 / (float)max));
    printf("\033[0m");
    printf("\r\n\r\n");

    union {
        unsigned char* bytes;
        ArenaEntry* Entry;
    } Addr;
    size_t offset = 0;
    /* Steps from header to header by size, through used and free entries alike, and not along the
       free list. */
    while (offset + ARENA_ENTRY_SIZE <= max) {
        Addr.bytes = Privated->Mem.begin + offset;
        RZ_ASSERT(ENTRY_MAGIC == Addr.Entry->magic);
        uintptr_t header = (uintptr_t)Addr.bytes;
        size_t total = (size_t)Addr.Entry->size + ARENA_ENTRY_SIZE;
        /* Used entries show their serial number; for free ones the column stays blank, since seq
           is a link there. */
        if (Addr.Entry->used) {
            printf("\t%-8d\t\033[1;2;41m #%08" PRIxPTR ", #%08" PRIxPTR "  \033[0m #%08xB,%uB\r\n",
                   (int)Addr.Entry->seq, header, header + total, (unsigned)total, (unsigned)total);
        } else {
            printf("\t%8s\t\033[1;44m #%08" PRIxPTR ", #%08" PRIxPTR "  \033[0m #%08xB,%uB\r\n", "",
                   header, header + total, (unsigned)total, (unsigned)total);
        }
        offset += total;
    }
    /* The sizes must add up to the area exactly; a walk that ends anywhere else fails the
       assertion. */
    Addr.bytes = offset == max ? Privated->Mem.end : NULL;
    RZ_ASSERT(Addr.bytes == Privated->Mem.end);
    printf("\r\n\r\n");
    fflush(stdout);
}
