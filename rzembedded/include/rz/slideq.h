/*
 * The frame queue of RzEmbedded (SlideQ, version 2): one writer hands a
 * stream of media frames to a fixed number of readers without copying.
 *
 * The writer fills one frame at a time in place (getWriter, write ...,
 * releaseWriter) and publishes it with its time stamp. A seekable frame
 * (a key frame) becomes the entry where new readers start and drops every
 * older frame; so the queue holds the newest group of frames (the newest
 * key frame and those after it). Readers poll: peek and read return 0
 * when nothing new is there; there is no blocking wait.
 *
 * Invariants:
 *  1. A reader's frame stays valid (its data pointer usable) until the
 *     reader's next call: the reader holds the frame's read lock, and a
 *     dropped frame that a reader still holds is freed later (at the next
 *     key frame, or with the queue), never under the reader.
 *  2. A reader sees frames in publishing order, each at most once; it
 *     skips frames only when they were dropped before it reached them. A
 *     reader whose frame was dropped gets 0 once, then continues at the
 *     entry (the newest key frame).
 *  3. Until its first key frame, and again after a frame could not be
 *     allocated, the queue refuses frames that are not seekable
 *     ("SlideQ: Skip Non-Seekable Frame.").
 *  4. rate() is the byte count of the last complete group x 1000 / the
 *     time between its key frame and the next, in microseconds (bytes per
 *     millisecond, computed in 64 bits); lastTimestamp() the time stamp of
 *     the last published frame.
 *
 * Threads: one writer at a time (the writer mutex, held from getWriter to
 * releaseWriter, so both run on the same thread); up to the reader count
 * of reader threads, each using only its own reader record. The queue
 * needs a thread-safe allocator (writer and readers allocate and free
 * frames on different threads). RZ_SlideQ_Free requires every reader
 * released and the writer not in use.
 */
#ifndef RZ_SLIDEQ_H
#define RZ_SLIDEQ_H

#include "rz/alloc.h"
#include "rz/common.h"

RZ_BEGIN_DECLS

typedef struct SlideQ SlideQ;
typedef struct SlideQWriter SlideQWriter;
typedef struct SlideQReader SlideQReader;

/* The writer handle of the frame being filled. */
struct SlideQWriter {
    /* Appends len bytes: 0; -1 for null bytes, a count of 0, or bytes
     * beyond the frame's size ("SlideQ: Writer Cache( Space = %u/%u )
     * Full.", nothing written). */
    int (*write)(SlideQWriter* self, const void* data, uint32_t len);
};

/* A reader record. */
struct SlideQReader {
    int (*reserved0)(SlideQReader* self); /* returns 0 */
    /* The next frame: its size with its time stamp and data pointer stored
     * (either address may be null), and it counts as read; 0 when nothing
     * new is there. */
    int (*read)(SlideQReader* self, uint64_t* timestamp, const void** data);
    /* The same without marking the frame read. */
    int (*peek)(SlideQReader* self, uint64_t* timestamp, const void** data);
    int (*reserved3)(SlideQReader* self); /* returns 0 */
    SlideQ* queue;                        /* null while the record is free */
    void* current;                        /* the frame held */
    uint32_t lastSeq;                     /* sequence number of the last frame read */
};

struct SlideQ {
    RZ_OBJECT_HEADER(SlideQ);      /* typeName "SlideQ"; threadsafe 1; free = RZ_SlideQ_Free */
    int (*reserved)(SlideQ* self); /* returns 0 */
    /* Drops every frame; 0. */
    int (*flush)(SlideQ* self);
    /* Starts a frame of size bytes with its flag and 64-bit time stamp in
     * microseconds (low and high halves). With wait, waits for a writer in
     * use on another thread; without, fails at once ("SlideQ: Queue Writer
     * Busy."). Null on failure. */
    SlideQWriter* (*getWriter)(SlideQ* self, uint32_t size, int seekable, uint32_t timestampLow,
                               uint32_t timestampHigh, int wait);
    /* Publishes the frame and clears *Writer_r: 0; -1 for a bad handle or
     * when no frame is being filled. A frame not filled up is published
     * whole, with a warning. */
    int (*releaseWriter)(SlideQ* self, SlideQWriter** Writer_r);
    /* A free reader record (null when all are taken or the queue closes),
     * positioned at the entry. */
    SlideQReader* (*getReader)(SlideQ* self);
    /* 0 with *Reader_r cleared; -1 for a null or foreign reader. */
    int (*releaseReader)(SlideQ* self, SlideQReader** Reader_r);
    uint32_t (*rate)(SlideQ* self);
    uint64_t (*lastTimestamp)(SlideQ* self);
};

/* A queue for readers readers (0: 1) on a thread-safe allocator (null:
 * the process-wide one); count is kept but has no effect. Null for an
 * allocator that is not thread-safe or when memory runs out. */
RZ_API SlideQ* RZ_SlideQ_CreateV2(RZ_Alloc* Alloctr, uint32_t count, uint32_t readers);

/* 0 with the handle cleared; -1 for a null address or handle. */
RZ_API int RZ_SlideQ_Free(SlideQ** SlideQ_r);

RZ_END_DECLS

#endif
