/*
 * Readers of the frame queue. A reader holds the read lock of its current
 * frame from one call to the next, so the data pointer it handed out
 * stays valid until then; every step (taking the entry, moving to the
 * next frame, letting go of a dropped one) runs under the queue mutex
 * (see rze_slideq.h).
 */
#include "rz/slideq.h"
#include "rze_check.h"
#include "rze_slideq.h"

static ReaderSlot* slot_of(SlideQReader* reader) {
    return RZE_CONTAINER_OF(reader, ReaderSlot, Public);
}

static int Reader_zero(SlideQReader* reader) {
    (void)reader;
    return 0;
}

/* Takes the entry as the current frame when its read lock is free; queue
 * mutex held. */
static SlideNode* take_entry(SlideQPrivated* PrivQ, SlideQReader* reader) {
    SlideNode* entry = PrivQ->Entry;
    if (entry != NULL && entry->lock->tryrdlock(entry->lock) == 0) {
        reader->current = entry;
        return entry;
    }
    return NULL;
}

/* Nothing new for the reader until the queue changes; queue mutex held. */
static SlideNode* nothing_new(SlideQPrivated* PrivQ, ReaderSlot* slot) {
    slot->idle = 1;
    slot->idleGeneration = atomic_load(&PrivQ->generation);
    return NULL;
}

/* The frame to hand out next, or null; queue mutex held. */
static SlideNode* step(SlideQPrivated* PrivQ, ReaderSlot* slot) {
    SlideQReader* reader = &slot->Public;
    SlideNode* node = (SlideNode*)reader->current;
    if (node == NULL) {
        node = take_entry(PrivQ, reader);
        return node != NULL ? node : nothing_new(PrivQ, slot);
    }
    if (node->dropped) {
        /* Once 0, then the next call starts at the entry. */
        node->lock->unlock(node->lock);
        reader->current = NULL;
        return NULL;
    }
    if (slot->hasRead && node->seq == reader->lastSeq) {
        SlideNode* next = node->Next;
        if (next == NULL) {
            return nothing_new(PrivQ, slot);
        }
        node->lock->unlock(node->lock);
        if (next->lock->tryrdlock(next->lock) != 0) {
            reader->current = NULL;
            return NULL;
        }
        reader->current = next;
        node = next;
    }
    return node;
}

static int peek_frame(SlideQReader* reader, uint64_t* timestamp, const void** data, int markRead) {
    if (reader == NULL || reader->queue == NULL) {
        return 0;
    }
    ReaderSlot* slot = slot_of(reader);
    SlideQPrivated* PrivQ = rze_slideq_private(reader->queue);
    if (slot->idle && atomic_load(&PrivQ->generation) == slot->idleGeneration) {
        return 0;
    }
    PrivQ->QMutex->lock(PrivQ->QMutex);
    slot->idle = 0;
    SlideNode* node = step(PrivQ, slot);
    int size = 0;
    if (node != NULL) {
        if (timestamp != NULL) {
            *timestamp = node->timestamp;
        }
        if (data != NULL) {
            *data = node->data;
        }
        size = (int)node->size;
        if (markRead) {
            reader->lastSeq = node->seq;
            slot->hasRead = 1;
        }
    }
    PrivQ->QMutex->unlock(PrivQ->QMutex);
    return size;
}

static int Reader_peek(SlideQReader* reader, uint64_t* timestamp, const void** data) {
    return peek_frame(reader, timestamp, data, 0);
}

static int Reader_read(SlideQReader* reader, uint64_t* timestamp, const void** data) {
    return peek_frame(reader, timestamp, data, 1);
}

void rze_slideq_init_readers(SlideQPrivated* PrivQ) {
    for (uint32_t i = 0; i < PrivQ->readerCount; ++i) {
        SlideQReader* reader = &PrivQ->readers[i].Public;
        reader->reserved0 = Reader_zero;
        reader->read = Reader_read;
        reader->peek = Reader_peek;
        reader->reserved3 = Reader_zero;
        reader->queue = NULL;
        reader->current = NULL;
        reader->lastSeq = 0;
        PrivQ->readers[i].hasRead = 0;
        PrivQ->readers[i].idle = 0;
    }
}

SlideQReader* SlideQ_getReader(SlideQ* Public) {
    SlideQPrivated* PrivQ = rze_slideq_private(Public);
    if (atomic_load(&PrivQ->closing)) {
        return NULL;
    }
    SlideQReader* reader = NULL;
    PrivQ->QMutex->lock(PrivQ->QMutex);
    for (uint32_t i = 0; i < PrivQ->readerCount && reader == NULL; ++i) {
        if (PrivQ->readers[i].Public.queue == NULL) {
            reader = &PrivQ->readers[i].Public;
            reader->queue = Public;
            reader->current = NULL;
            PrivQ->readers[i].idle = 0;
            take_entry(PrivQ, reader);
        }
    }
    PrivQ->QMutex->unlock(PrivQ->QMutex);
    return reader;
}

int SlideQ_releaseReader(SlideQ* Public, SlideQReader** Reader_r) {
    if (Reader_r == NULL || *Reader_r == NULL) {
        return -1;
    }
    SlideQReader* reader = *Reader_r;
    if (reader->queue != Public) {
        RZE_LOG_ERROR("SlideQ: Queue or Reader Error.");
        return -1;
    }
    SlideQPrivated* PrivQ = rze_slideq_private(Public);
    PrivQ->QMutex->lock(PrivQ->QMutex);
    SlideNode* node = (SlideNode*)reader->current;
    if (node != NULL) {
        node->lock->unlock(node->lock);
    }
    reader->current = NULL;
    reader->queue = NULL;
    slot_of(reader)->idle = 0;
    PrivQ->QMutex->unlock(PrivQ->QMutex);
    *Reader_r = NULL;
    return 0;
}
