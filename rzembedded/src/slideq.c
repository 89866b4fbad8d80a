/*
 * The frame queue: creation, the writer (one frame filled in place, then
 * published) and the dropping of older frames at each key frame.
 *
 * Dropping: a node is marked dropped and taken off the list; if no reader
 * holds it (its write lock can be taken at once) it is freed, else it
 * waits on the pending list, and each later key frame tries the pending
 * nodes again. Readers let go of a dropped node at their next call.
 */
#include <string.h>

#include "rz/locks.h"
#include "rz/memalloc.h"
#include "rz/slideq.h"
#include "rze_check.h"
#include "rze_memalloc.h"
#include "rze_slideq.h"

/* Passes frames from one writer at a time to polling readers, who get pointers into the stored
   frame instead of copies. SlideQ_getWriter allocates a node and lends out the embedded writer,
   its write calls append bytes, and SlideQ_releaseWriter links the node at the tail. The writer
   mutex stays locked across that whole sequence, while the queue mutex is held only to change the
   list; where both are needed, the writer mutex comes first. A seekable frame empties the list
   before it is linked, so it becomes both Head and Entry, the place where readers start. */
SlideQPrivated* rze_slideq_private(SlideQ* Public) {
    return &RZE_CONTAINER_OF(Public, SlideQBlock, Public)->PrivQ;
}

/* Works without a back pointer because the writer record is embedded in the block; a copy of the
   record would lead to a wrong address. */
static SlideQBlock* block_of_writer(SlideQWriter* writer) {
    return RZE_CONTAINER_OF(writer, SlideQBlock, PrivQ.writer);
}

/* Frees a node whose write lock is held (or that never was published). */
static void free_node(SlideQPrivated* PrivQ, SlideNode* node, int locked) {
    if (node->lock != NULL) {
        /* The lock must not be held when it is destroyed, so a write lock taken by the caller's
           trywrlock is released first. */
        if (locked) {
            node->lock->unlock(node->lock);
        }
        RZ_RWLock_Free(&node->lock);
    }
    /* Header and frame bytes are one allocation, so this also ends the life of the data pointer. */
    PrivQ->Alloctr->freep(PrivQ->Alloctr, node);
}

/* Frees the node when no reader holds it, else puts it on the pending
 * list; queue mutex held. */
static void drop_node(SlideQPrivated* PrivQ, SlideNode* node) {
    node->dropped = 1;
    node->Next = NULL;
    if (node->lock->trywrlock(node->lock) == 0) {
        free_node(PrivQ, node, 1);
    } else if (PrivQ->pending->push(PrivQ->pending, &node, (int)sizeof node) != 0) {
        /* Freeing it would pull the frame from under its reader. */
        RZE_LOG_ALERT("SlideQ: Pending List Out of Memory.");
    }
}

/* Tries every pending node once more; queue mutex held. */
static void retry_pending(SlideQPrivated* PrivQ) {
    /* The count is read once to bound the pass. Nodes still held are pushed back inside the loop,
       so looping until the list is empty would not end while a reader keeps one. */
    int count = PrivQ->pending->count(PrivQ->pending);
    for (int i = 0; i < count; ++i) {
        SlideNode* node = NULL;
        if (PrivQ->pending->popFront(PrivQ->pending, &node, (int)sizeof node) != (int)sizeof node) {
            break;
        }
        if (node->lock->trywrlock(node->lock) == 0) {
            free_node(PrivQ, node, 1);
        } else {
            PrivQ->pending->push(PrivQ->pending, &node, (int)sizeof node);
        }
    }
}

/* Drops every node of the list; queue mutex held. */
static void drop_all(SlideQPrivated* PrivQ) {
    SlideNode* node = PrivQ->Head;
    while (node != NULL) {
        /* Next is saved first because drop_node clears it and may free the node. */
        SlideNode* next = node->Next;
        drop_node(PrivQ, node);
        node = next;
    }
    PrivQ->Head = NULL;
    PrivQ->Tail = NULL;
}

static const char* SlideQ_typeName(SlideQ* Public) {
    (void)Public;
    return "SlideQ";
}

static void SlideQ_dump(SlideQ* Public) {
    (void)Public;
}

static int SlideQ_threadsafe(SlideQ* Public) {
    (void)Public;
    return 1;
}

static void SlideQ_free(SlideQ* Public) {
    /* Works on a local copy of the handle, so the caller's own pointer is not cleared, unlike with
       RZ_SlideQ_Free. */
    SlideQ* handle = Public;
    RZ_SlideQ_Free(&handle);
}

static int SlideQ_reserved(SlideQ* Public) {
    (void)Public;
    return 0;
}

static int SlideQ_flush(SlideQ* Public) {
    SlideQPrivated* PrivQ = rze_slideq_private(Public);
    PrivQ->QMutex->lock(PrivQ->QMutex);
    drop_all(PrivQ);
    /* Without an entry, readers that have no current frame find nothing until the next seekable
       frame is published, even if other frames are linked before it. */
    PrivQ->Entry = NULL;
    retry_pending(PrivQ);
    /* Idle readers skip the mutex while the generation stands still; moving it makes them look at
       the list again. */
    atomic_fetch_add(&PrivQ->generation, 1);
    PrivQ->QMutex->unlock(PrivQ->QMutex);
    return 0;
}

static int SlideQWriter_write(SlideQWriter* writer, const void* data, uint32_t len) {
    if (writer == NULL || data == NULL || len == 0) {
        return -1;
    }
    SlideQPrivated* PrivQ = &block_of_writer(writer)->PrivQ;
    /* A frame is being filled only between getWriter and releaseWriter; a writer pointer kept
       after that is refused here. */
    if (PrivQ->filling == NULL) {
        return -1;
    }
    /* The sum is made in 64 bits because 32 could wrap: 4294967290 used plus 10 would become 4 and
       pass. A piece that does not fit is refused whole, so with 90 of 100 used, 20 more bytes copy
       nothing. */
    if ((uint64_t)PrivQ->used + len > PrivQ->capacity) {
        RZE_LOG_ERROR("SlideQ: Writer Cache( Space = %u/%u ) Full.", PrivQ->used, PrivQ->capacity);
        return -1;
    }
    memcpy(PrivQ->writePos, data, len);
    PrivQ->writePos += len;
    PrivQ->used += len;
    return 0;
}

/* A node of size bytes with its lock, or null. */
static SlideNode* new_node(SlideQPrivated* PrivQ, uint32_t size) {
    RZ_Alloc* Alloctr = PrivQ->Alloctr;
    /* One allocation holds the header and the frame, which is why data is simply the address after
       the header. */
    SlideNode* node = (SlideNode*)Alloctr->alloc(Alloctr, sizeof(SlideNode) + (size_t)size);
    if (node == NULL) {
        return NULL;
    }
    node->lock = RZ_RWLock_Create(Alloctr);
    if (node->lock == NULL) {
        Alloctr->freep(Alloctr, node);
        return NULL;
    }
    node->data = (unsigned char*)(node + 1);
    node->size = size;
    return node;
}

static SlideQWriter* SlideQ_getWriter(SlideQ* Public, uint32_t size, int seekable,
                                      uint32_t timestampLow, uint32_t timestampHigh, int wait) {
    SlideQPrivated* PrivQ = rze_slideq_private(Public);
    /* On success the writer mutex is left locked, and the caller must pass the writer to
       SlideQ_releaseWriter on the same thread. Every null return leaves the mutex unlocked by this
       call. */
    if (atomic_load(&PrivQ->closing)) {
        return NULL;
    }
    RZE_EXPECT(size > 0, NULL);
    if (atomic_load(&PrivQ->needSeekable) && !seekable) {
        RZE_LOG_WARN("SlideQ: Skip Non-Seekable Frame.");
        return NULL;
    }
    /* With wait set, the call blocks until the current writer is released; without it, a busy
       writer means null at once. */
    if (wait) {
        if (PrivQ->WMutex->lock(PrivQ->WMutex) != 0) {
            RZE_LOG_ALERT("SlideQ: Writer Enter Critical Error.");
            return NULL;
        }
    } else if (PrivQ->WMutex->trylock(PrivQ->WMutex) != 0) {
        RZE_LOG_WARN("SlideQ: Queue Writer Busy.");
        return NULL;
    }
    SlideNode* node = new_node(PrivQ, size);
    if (node == NULL) {
        /* Frames after a lost one would not decode: wait for a key frame. */
        SlideQ_flush(Public);
        /* Set before the writer mutex is released, so the next writer to take it finds the demand
           already in place. The flush has removed the entry as well, so readers also restart at a
           key frame. */
        atomic_store(&PrivQ->needSeekable, 1);
        PrivQ->WMutex->unlock(PrivQ->WMutex);
        return NULL;
    }
    uint64_t timestamp = ((uint64_t)timestampHigh << 32) | timestampLow;
    node->seekable = seekable ? 1 : 0;
    node->timestamp = timestamp;
    /* Numbered only after the allocation succeeded, so a failed request uses up no sequence
       number. */
    node->seq = PrivQ->seqCounter++;
    uint64_t last = atomic_load(&PrivQ->lastTimestamp);
    /* A step backwards is only logged; the frame keeps its timestamp and is queued like the
       others. */
    if (timestamp < last) {
        RZE_LOG_WARN("SlideQ: Timestamp Rollback -%dus.", (int)(uint32_t)(last - timestamp));
    }
    PrivQ->filling = node;
    PrivQ->capacity = size;
    PrivQ->used = 0;
    PrivQ->writePos = node->data;
    atomic_store(&PrivQ->needSeekable, 0);
    return &PrivQ->writer;
}

/* Group accounting of a published node; queue mutex held. */
static void count_group(SlideQPrivated* PrivQ, const SlideNode* node) {
    if (!node->seekable) {
        PrivQ->groupBytes += node->size;
        return;
    }
    /* Subtracting the low 32 bits survives their wrap: from 0xFFFFFF00 to 0x00000100 is 512. A
       zero or negative result leaves the previous rate standing. */
    int32_t elapsed = (int32_t)((uint32_t)node->timestamp - (uint32_t)PrivQ->groupTimestamp);
    if (PrivQ->haveGroup && elapsed > 0) {
        /* 64 bits: a group above about 4 MB would overflow 32. */
        uint64_t rate = PrivQ->groupBytes * 1000u / (uint64_t)elapsed;
        atomic_store(&PrivQ->rate, rate > UINT32_MAX ? UINT32_MAX : (uint32_t)rate);
    }
    PrivQ->haveGroup = 1;
    PrivQ->groupTimestamp = node->timestamp;
    /* The new key frame's own bytes open the next group, so they are not part of the rate just
       stored. */
    PrivQ->groupBytes = node->size;
}

static int SlideQ_releaseWriter(SlideQ* Public, SlideQWriter** Writer_r) {
    RZE_EXPECT(RZ_NULL != Writer_r && RZ_NULL != Writer_r[0], -1);
    SlideQPrivated* PrivQ = rze_slideq_private(Public);
    if (PrivQ->filling == NULL) {
        RZE_LOG_ERROR("SlildeQ: Writer NOT In Use.");
        return -1;
    }
    if (*Writer_r != &PrivQ->writer) {
        RZE_LOG_ERROR("SlideQ: Writer Handle Error.");
        return -1;
    }
    if (PrivQ->used < PrivQ->capacity) {
        RZE_LOG_WARN("SlideQ: Writer Cache( Space = %u/%u ) NOT Done.", PrivQ->used,
                     PrivQ->capacity);
    }
    SlideNode* node = PrivQ->filling;
    PrivQ->QMutex->lock(PrivQ->QMutex);
    /* This runs before the node is linked, so drop_all removes only older frames. Entry changes
       under the same lock, so no reader can take an entry that was just freed. */
    if (node->seekable) {
        PrivQ->Entry = node;
        drop_all(PrivQ);
        retry_pending(PrivQ);
    }
    count_group(PrivQ, node);
    if (PrivQ->Head == NULL) {
        PrivQ->Head = node;
        PrivQ->Tail = node;
    } else {
        RZE_ASSERT(RZ_Nil != PrivQ->Tail);
        RZE_ASSERT(RZ_Nil == PrivQ->Tail->Next);
        PrivQ->Tail->Next = node;
        PrivQ->Tail = node;
    }
    /* Readers record their idle generation under this same mutex, so a frame cannot slip in
       between their look at the list and that record. */
    atomic_fetch_add(&PrivQ->generation, 1);
    PrivQ->QMutex->unlock(PrivQ->QMutex);
    atomic_store(&PrivQ->lastTimestamp, node->timestamp);
    /* The writer state is reset while the writer mutex is still held; after the unlock another
       thread may already be setting it for its own frame. */
    PrivQ->filling = NULL;
    PrivQ->capacity = 0;
    PrivQ->used = 0;
    PrivQ->writePos = NULL;
    *Writer_r = NULL;
    if (PrivQ->WMutex->unlock(PrivQ->WMutex) != 0) {
        RZE_LOG_ALERT("SlideQ: Writer Leave Critical Error.");
    }
    return 0;
}

static uint32_t SlideQ_rate(SlideQ* Public) {
    SlideQPrivated* PrivQ = rze_slideq_private(Public);
    return atomic_load(&PrivQ->closing) ? 0 : atomic_load(&PrivQ->rate);
}

static uint64_t SlideQ_lastTimestamp(SlideQ* Public) {
    return atomic_load(&rze_slideq_private(Public)->lastTimestamp);
}

/* Positional, in the member order of SlideQ; each queue gets its own copy. */
static const SlideQ kSlideQOps = {
    SlideQ_typeName,  SlideQ_dump,          SlideQ_threadsafe, SlideQ_free,
    SlideQ_reserved,  SlideQ_flush,         SlideQ_getWriter,  SlideQ_releaseWriter,
    SlideQ_getReader, SlideQ_releaseReader, SlideQ_rate,       SlideQ_lastTimestamp,
};

/* Frees every part that exists; the block last. */
static void release_queue(SlideQBlock* block) {
    /* Serves both a half-built queue and a finished one, hence the null checks. Read locks are not
       consulted: listed and pending frames are freed even if a reader holds them, so frame
       pointers handed out end here. */
    SlideQPrivated* PrivQ = &block->PrivQ;
    RZ_Alloc* Alloctr = PrivQ->Alloctr;
    if (PrivQ->QMutex != NULL) {
        RZ_Mutex_Free(&PrivQ->QMutex);
    }
    if (PrivQ->readers != NULL) {
        Alloctr->freep(Alloctr, PrivQ->readers);
    }
    if (PrivQ->WMutex != NULL) {
        RZ_Mutex_Free(&PrivQ->WMutex);
    }
    if (PrivQ->filling != NULL) {
        free_node(PrivQ, PrivQ->filling, 0);
    }
    for (SlideNode* node = PrivQ->Head; node != NULL;) {
        SlideNode* next = node->Next;
        free_node(PrivQ, node, 0);
        node = next;
    }
    if (PrivQ->pending != NULL) {
        SlideNode* node = NULL;
        while (PrivQ->pending->popFront(PrivQ->pending, &node, (int)sizeof node) ==
               (int)sizeof node) {
            free_node(PrivQ, node, 0);
        }
        RZ_Stack_Free(&PrivQ->pending);
    }
    Alloctr->freep(Alloctr, block);
}

SlideQ* RZ_SlideQ_CreateV2(RZ_Alloc* Alloctr, uint32_t count, uint32_t readers) {
    Alloctr = rze_alloc_or_os(Alloctr);
    /* New nodes are allocated under the writer mutex while a flush may free others under the queue
       mutex alone, so no single lock of the queue covers the allocator. */
    if (!Alloctr->threadsafe(Alloctr)) {
        rze_expect_failed(__func__, __LINE__, "Alloctr->Object.threadsafe(&Alloctr->Object)");
        return NULL;
    }
    SlideQBlock* block = (SlideQBlock*)Alloctr->alloc(Alloctr, sizeof(SlideQBlock));
    if (block == NULL) {
        return NULL;
    }
    SlideQPrivated* PrivQ = &block->PrivQ;
    /* Head, Tail, Entry, filling and the group counters are not assigned here, so the block must
       come zeroed from the allocator; release_queue reads some of them even when creation fails. */
    PrivQ->Alloctr = Alloctr;
    PrivQ->count = count != 0 ? count : 1;
    PrivQ->readerCount = readers != 0 ? readers : 1;
    atomic_init(&PrivQ->closing, 0);
    atomic_init(&PrivQ->lastTimestamp, 0);
    atomic_init(&PrivQ->generation, 0);
    /* A new queue accepts a seekable frame first, since readers can start only at one. */
    atomic_init(&PrivQ->needSeekable, 1);
    atomic_init(&PrivQ->rate, 0);
    PrivQ->writer.write = SlideQWriter_write;
    block->Public = kSlideQOps;
    PrivQ->readers =
        (ReaderSlot*)Alloctr->alloc(Alloctr, (size_t)PrivQ->readerCount * sizeof(ReaderSlot));
    PrivQ->QMutex = RZ_Mutex_Create(Alloctr);
    PrivQ->WMutex = RZ_Mutex_Create(Alloctr);
    PrivQ->pending = RZ_Stack_Create(Alloctr);
    /* The parts are checked together after all were tried, and release_queue frees those that
       exist. */
    if (PrivQ->readers == NULL || PrivQ->QMutex == NULL || PrivQ->WMutex == NULL ||
        PrivQ->pending == NULL) {
        release_queue(block);
        return NULL;
    }
    rze_slideq_init_readers(PrivQ);
    return &block->Public;
}

/* Returns -1 for a null handle, so a second call with the cleared handle is harmless. The memory
   goes right after closing is set, so no other thread may still be inside a call on the queue or
   its readers. */
int RZ_SlideQ_Free(SlideQ** SlideQ_r) {
    if (SlideQ_r == NULL || *SlideQ_r == NULL) {
        return -1;
    }
    SlideQBlock* block = RZE_CONTAINER_OF(*SlideQ_r, SlideQBlock, Public);
    *SlideQ_r = NULL;
    atomic_store(&block->PrivQ.closing, 1);
    release_queue(block);
    return 0;
}
