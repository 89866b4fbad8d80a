/*
 * Internal layout of the frame queue, shared by slideq.c (queue, writer,
 * dropping) and slideq_reader.c (readers).
 *
 * Locking: the queue mutex guards the list (Head, Tail, Entry, every
 * node's Next and dropped flag), the pending list and the reader table.
 * Every read lock of a node is taken and released under it too, and a
 * node is freed only when its write lock could be taken under it; so a
 * node a reader holds is never freed, and a reader never follows Next of a
 * node that was dropped. The node's bytes are written only before the
 * node is published (under the mutex), so readers see them complete.
 * The writer state belongs to the thread holding the writer mutex.
 */
#ifndef RZE_SLIDEQ_H
#define RZE_SLIDEQ_H

#include <stdatomic.h>

#include "rz/locks.h"
#include "rz/slideq.h"
#include "rz/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A frame: this header, then size bytes (one block of the allocator). */
typedef struct SlideNode {
    int32_t seekable;
    uint32_t seq;
    uint64_t timestamp;
    unsigned char* data;
    uint32_t size;
    int32_t dropped;
    RZ_RWLock* lock;
    struct SlideNode* Next;
} SlideNode;

/* A reader record and what the queue keeps beside it. */
typedef struct ReaderSlot {
    SlideQReader Public;
    /* Whether lastSeq names a frame this record read: sequence numbers
     * start at 0, so a fresh record's 0 must not count as "frame 0 read". */
    int hasRead;
    /* The reader found nothing new at this generation of the queue; until
     * the generation moves, the answer stays 0 without taking the mutex
     * (readers poll, and would otherwise contend with the writer). */
    int idle;
    uint64_t idleGeneration;
} ReaderSlot;

typedef struct SlideQPrivated {
    RZ_Alloc* Alloctr;
    RZ_Mutex* QMutex;
    atomic_int closing;
    _Atomic uint64_t lastTimestamp;
    /* Moves (under the queue mutex) whenever the list changes: a frame
     * published, frames dropped. */
    _Atomic uint64_t generation;
    SlideNode* Head;
    SlideNode* Tail;
    SlideNode* Entry;
    RZ_Stack* pending; /* SlideNode pointers: dropped, still held by a reader */
    /* Writer state, owned by the thread that holds WMutex. */
    uint32_t capacity;
    uint32_t used;
    unsigned char* writePos;
    uint32_t seqCounter;
    atomic_int needSeekable;
    SlideNode* filling;
    RZ_Mutex* WMutex;
    SlideQWriter writer;
    /* Readers. */
    ReaderSlot* readers;
    uint32_t readerCount;
    /* The current group: bytes since its key frame and that frame's time. */
    uint64_t groupBytes;
    uint64_t groupTimestamp;
    int haveGroup;
    _Atomic uint32_t rate;
    uint32_t count; /* kept, no effect */
} SlideQPrivated;

typedef struct SlideQBlock {
    SlideQPrivated PrivQ;
    SlideQ Public;
} SlideQBlock;

SlideQPrivated* rze_slideq_private(SlideQ* Public);

/* Reader operations for the queue's record (slideq_reader.c). */
SlideQReader* SlideQ_getReader(SlideQ* Public);
int SlideQ_releaseReader(SlideQ* Public, SlideQReader** Reader_r);
/* Fills a fresh reader table. */
void rze_slideq_init_readers(SlideQPrivated* PrivQ);

#ifdef __cplusplus
}
#endif

#endif
