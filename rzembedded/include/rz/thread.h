/*
 * The thread pool of RzEmbedded: every thread of the library's own (and
 * of its users) runs in one of a fixed number of slots of one
 * process-wide pool. The pool owns the OS threads it starts and stops
 * them; a supervisor thread "ThSupervisor" counts the seconds since
 * start-up.
 *
 * A thread is an RZ object (type name "Thread", threadsafe 0) whose
 * routine receives the thread object and up to 31 word-sized arguments.
 * The routine polls terminate(self), which answers the stop flag, and
 * returns when it is set; suspend() sleeps and wakes at once when the
 * thread is asked to stop.
 *
 * Pool invariants:
 *  1. A slot is free (1), being created (0), running (3) or suspended (2,
 *     only inside suspend); it becomes free when its routine returns.
 *  2. Slot choice runs under the pool's mutex, so creators on several
 *     threads never share a slot; slot states, stop flags and the uptime
 *     are atomic words.
 *  3. A joinable thread is joined once: by RZ_Thread_Free (or terminate
 *     from another thread), else when its slot is reused, else by
 *     RZ_Thread_GlobalCleanup.
 *  4. Stack sizes are clamped to 16384 .. 8388608 bytes (0: 1048576).
 *
 * Threads: creation, freeing, dump and uptime may be called from any
 * thread; suspend, renaming and the stop poll only from the routine
 * itself. RZ_Thread_GlobalCleanup must not run on a pool thread.
 */
#ifndef RZ_THREAD_H
#define RZ_THREAD_H

#include "rz/alloc.h"
#include "rz/common.h"

RZ_BEGIN_DECLS

enum {
    RZ_THREAD_MAX_ARGS = 32, /* argc must stay below */
    RZ_THREAD_NAME_MAX = 31,
    RZ_THREAD_STATE_CREATING = 0,
    RZ_THREAD_STATE_FREE = 1,
    RZ_THREAD_STATE_SUSPENDED = 2,
    RZ_THREAD_STATE_RUNNING = 3
};

typedef struct RZ_Thread RZ_Thread;

/* The routine of a pool thread; its result is not used. */
typedef int (*RZ_ThreadRoutine)(RZ_Thread* self, int argc, uintptr_t* argv);

struct RZ_Thread {
    RZ_OBJECT_HEADER(RZ_Thread); /* free = RZ_Thread_Free on this thread */
    /* Sleeps seconds + milliseconds + microseconds, ending early when the
     * thread is asked to stop. Only from the routine; elsewhere it logs
     * "Thread: Function RZ_Thread::suspend() MUST be Called in Routine." */
    void (*suspend)(RZ_Thread* self, unsigned int sec, unsigned int msec, unsigned int usec);
    /* Null before the OS thread exists. A null text answers the name; a
     * text of 1..31 characters renames the thread when called from the
     * thread itself. Returns the name (valid while the thread lives). */
    const char* (*name)(RZ_Thread* self, const char* text);
    /* From the routine: the stop flag (0 or 1). From another thread: sets
     * the stop flag, waits for a joinable thread to end; 1. */
    int (*terminate)(RZ_Thread* self);
    /* Seconds since the thread was created (pool uptime). */
    unsigned int (*age)(RZ_Thread* self);
};

/* One row of RZ_Thread_Dump: 13 32-bit words. */
typedef struct RZ_ThreadDumpRow {
    uint32_t index;
    char name[32];
    uint32_t state;
    uint32_t reserved; /* always 0 */
    uint32_t stackKB;
    uint32_t age;
} RZ_ThreadDumpRow;

RZ_STATIC_ASSERT(sizeof(RZ_ThreadDumpRow) == 52, "a dump row is 13 words");

/* Builds the pool with backlog + 1 slots on the allocator (null: the
 * process-wide one) and starts the supervisor. 0, also when a pool exists
 * already; -1 for a backlog of 0 ("backlog > 0") or when a slot cannot be
 * allocated. */
RZ_API int RZ_Thread_GlobalStartup(RZ_Alloc* Alloctr, unsigned int backlog);

/* Starts a thread in the first free slot: name (null or empty:
 * "Thread[<slot>]", cut to 31 characters), detached flag, stack size in
 * bytes (0: 1 MiB), routine and argc argument words, each passed as a
 * uintptr_t. Without a pool, one with backlog 128 is built first. Null
 * when argc >= 32, the routine is null, no slot is free ("Thread: Allocate
 * Failed.") or the OS refuses the thread. */
RZ_API RZ_Thread* RZ_Thread_Create(const char* name, int detached, unsigned int stackSize,
                                   RZ_ThreadRoutine routine, int argc, ...);

/* Asks the thread to stop and, when joinable, waits until its routine
 * returned; a detached thread is left to end on its own. 0 with the handle
 * cleared; -1 without a pool, for a null address or handle, or when a
 * thread tries to free itself. */
RZ_API int RZ_Thread_Free(RZ_Thread** Thread_r);

/* Seconds since the pool started; 0 without a pool. */
RZ_API unsigned int RZ_Thread_Uptime(void);

/* Fills rows[i] for every busy slot i < min(slots, count) (rows of free
 * slots stay untouched) and returns how many busy slots it found; 0
 * without a pool, a null array or a count of 0. */
RZ_API int RZ_Thread_Dump(RZ_ThreadDumpRow* rows, int count);

/* Sets every stop flag, waits until every routine has returned, stops the
 * supervisor and removes the pool; a later start-up builds a new one. */
RZ_API void RZ_Thread_GlobalCleanup(void);

/* No nanosecond clock is offered: always 0. */
RZ_API int64_t RZ_ClockNano(void);

RZ_END_DECLS

#endif
