/*
 * The thread pool: one process-wide array of thread slots, a supervisor
 * that counts the uptime, and the thread objects.
 *
 * Locking: one process-wide mutex (g_lock) guards the pool pointer, slot
 * choice and every slot's name, and it is the mutex of one condition
 * (g_wake) that is broadcast whenever a stop flag is set or a slot
 * becomes free. suspend waits on it (so a stop request ends a sleep at
 * once), and cleanup waits on it for the slots to drain. Slot states,
 * stop flags, the uptime and the "OS thread attached" flag are atomics,
 * because routines poll them without the lock.
 *
 * Handing over a new thread: the creator keeps g_lock from choosing the
 * slot until the OS thread's handle is stored, and the new thread takes
 * g_lock once before its routine, so the routine always sees its own
 * handle (suspend and renaming compare it with pthread_self).
 *
 * Joining: the attached flag is claimed with an atomic exchange, so each
 * joinable OS thread is joined exactly once, by whichever comes first:
 * terminate from another thread, the creator that reuses a finished
 * slot, or cleanup.
 */
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "rz/memalloc.h"
#include "rz/thread.h"
#include "rze_check.h"
#include "rze_fault.h"
#include "rze_memalloc.h"

/* Spelled as macros so that the argument checks print their values. */
#define THREAD_ARGS_MAX (32)
#define THREAD_DEFAULT_BACKLOG 128

enum {
    STACK_MIN = 16384,
    STACK_MAX = 8388608,
    STACK_DEFAULT = 1048576,
    OS_NAME_MAX = 15 /* pthread_setname_np takes 16 bytes with the NUL */
};

typedef struct ThreadPrivated {
    char name[32];
    atomic_int state;
    atomic_int stop;
    int detached;
    uint32_t stackSize;
    uint32_t uptimeAtCreate;
    int argc;
    uintptr_t argv[THREAD_ARGS_MAX];
    RZ_ThreadRoutine routine;
    uint32_t reserved; /* always 0; shown in the dump */
    pthread_t PThreadID;
    atomic_int attached; /* an OS thread runs, or has ended and awaits its join */
    int index;
} ThreadPrivated;

typedef struct ThreadSlot {
    ThreadPrivated Privated;
    RZ_Thread Public;
} ThreadSlot;

typedef struct ThreadPool {
    RZ_Alloc* Alloctr;
    uint32_t count; /* backlog + 1 */
    ThreadSlot** Threads;
    atomic_uint uptime;
    RZ_Thread* supervisor;
    int closing; /* cleanup runs: no new threads */
} ThreadPool;

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_wake = PTHREAD_COND_INITIALIZER;
static ThreadPool g_poolStorage;
static ThreadPool* g_pool; /* under g_lock */

/* The pool, under g_lock; named so that the slot checks read as the
 * pool's own expressions. */
static ThreadPool* Singleton(void) {
    return g_pool;
}

static ThreadSlot* slot_of(RZ_Thread* Public) {
    return RZE_CONTAINER_OF(Public, ThreadSlot, Public);
}

/* 1 when the calling thread is the slot's OS thread. */
static int is_self(ThreadPrivated* Privated) {
    return atomic_load(&Privated->attached) && pthread_equal(pthread_self(), Privated->PThreadID);
}

static void set_os_name(const char* name) {
    char cut[OS_NAME_MAX + 1];
    snprintf(cut, sizeof cut, "%s", name);
    pthread_setname_np(pthread_self(), cut);
}

static const char* Thread_typeName(RZ_Thread* Public) {
    (void)Public;
    return "Thread";
}

static void Thread_dump(RZ_Thread* Public) {
    (void)Public;
}

static int Thread_threadsafe(RZ_Thread* Public) {
    (void)Public;
    return 0;
}

static void Thread_free(RZ_Thread* Public) {
    RZ_Thread* handle = Public;
    RZ_Thread_Free(&handle);
}

static void Thread_suspend(RZ_Thread* Public, unsigned int sec, unsigned int msec,
                           unsigned int usec) {
    ThreadPrivated* Privated = &slot_of(Public)->Privated;
    if (!is_self(Privated)) {
        RZE_LOG_WARN("Thread: Function RZ_Thread::suspend() MUST be Called in Routine.");
        return;
    }
    uint64_t u = (uint64_t)(msec % 1000u) * 1000u + usec;
    uint64_t whole = (uint64_t)sec + msec / 1000u + u / 1000000u;
    long rest = (long)(u % 1000000u);

    int expected = RZ_THREAD_STATE_RUNNING;
    atomic_compare_exchange_strong(&Privated->state, &expected, RZ_THREAD_STATE_SUSPENDED);

    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += (time_t)whole;
    deadline.tv_nsec += rest * 1000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&g_lock);
    while (!atomic_load(&Privated->stop)) {
        if (pthread_cond_clockwait(&g_wake, &g_lock, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);

    expected = RZ_THREAD_STATE_SUSPENDED;
    atomic_compare_exchange_strong(&Privated->state, &expected, RZ_THREAD_STATE_RUNNING);
}

static const char* Thread_name(RZ_Thread* Public, const char* text) {
    ThreadPrivated* Privated = &slot_of(Public)->Privated;
    if (!atomic_load(&Privated->attached)) {
        return NULL;
    }
    if (text != NULL && text[0] != '\0' && strlen(text) <= RZ_THREAD_NAME_MAX &&
        is_self(Privated)) {
        pthread_mutex_lock(&g_lock);
        snprintf(Privated->name, sizeof Privated->name, "%s", text);
        pthread_mutex_unlock(&g_lock);
        set_os_name(text);
    }
    return Privated->name;
}

/* Sets the stop flag and wakes every suspended routine. */
static void request_stop(ThreadPrivated* Privated) {
    pthread_mutex_lock(&g_lock);
    atomic_store(&Privated->stop, 1);
    pthread_cond_broadcast(&g_wake);
    pthread_mutex_unlock(&g_lock);
}

/* Joins the slot's OS thread when it is joinable and nobody joined it
 * yet. */
static void join_once(ThreadPrivated* Privated) {
    if (!Privated->detached && atomic_exchange(&Privated->attached, 0)) {
        pthread_join(Privated->PThreadID, NULL);
    }
}

static int Thread_terminate(RZ_Thread* Public) {
    ThreadPrivated* Privated = &slot_of(Public)->Privated;
    if (is_self(Privated)) {
        return atomic_load(&Privated->stop);
    }
    request_stop(Privated);
    join_once(Privated);
    return 1;
}

static unsigned int Thread_age(RZ_Thread* Public) {
    ThreadPrivated* Privated = &slot_of(Public)->Privated;
    unsigned int now = 0;
    pthread_mutex_lock(&g_lock);
    if (g_pool != NULL) {
        now = atomic_load(&g_pool->uptime);
    }
    pthread_mutex_unlock(&g_lock);
    return now - Privated->uptimeAtCreate;
}

static const RZ_Thread kThreadOps = {
    Thread_typeName, Thread_dump, Thread_threadsafe, Thread_free,
    Thread_suspend,  Thread_name, Thread_terminate,  Thread_age,
};

/* Runs one routine on its OS thread. */
static void* thread_entry(void* arg) {
    ThreadSlot* slot = (ThreadSlot*)arg;
    ThreadPrivated* Privated = &slot->Privated;
    /* The creator holds g_lock until it has stored this thread's handle. */
    pthread_mutex_lock(&g_lock);
    char name[sizeof Privated->name];
    memcpy(name, Privated->name, sizeof name);
    pthread_mutex_unlock(&g_lock);
    set_os_name(name);

    atomic_store(&Privated->state, RZ_THREAD_STATE_RUNNING);
    Privated->routine(&slot->Public, Privated->argc, Privated->argv);

    pthread_mutex_lock(&g_lock);
    if (Privated->detached) {
        atomic_store(&Privated->attached, 0);
    }
    atomic_store(&Privated->state, RZ_THREAD_STATE_FREE);
    pthread_cond_broadcast(&g_wake);
    pthread_mutex_unlock(&g_lock);
    return NULL;
}

static uint32_t clamp_stack(uint32_t stackSize) {
    if (stackSize < STACK_MIN) {
        RZE_LOG_WARN("Thread: Set Minimal Stack( Size = %u ).", stackSize);
        return STACK_MIN;
    }
    if (stackSize > STACK_MAX) {
        RZE_LOG_WARN("Thread: Set Maximal Stack( Size = %u ).", stackSize);
        return STACK_MAX;
    }
    return stackSize;
}

/* Starts the slot's OS thread; 0, or the error number. */
static int start_os_thread(ThreadPrivated* Privated, ThreadSlot* slot) {
    pthread_attr_t attr;
    int ret = pthread_attr_init(&attr);
    if (ret != 0) {
        return ret;
    }
    pthread_attr_setdetachstate(
        &attr, Privated->detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    if (pthread_attr_setstacksize(&attr, Privated->stackSize) != 0) {
        RZE_LOG_ERROR("Thread: Set Stack( Size = %u ) Error, Set Default Stack( Size = %u ).",
                      Privated->stackSize, (unsigned)STACK_DEFAULT);
        Privated->stackSize = STACK_DEFAULT;
        if (pthread_attr_setstacksize(&attr, STACK_DEFAULT) != 0) {
            RZE_LOG_ERROR("Thread: Set Default Stack( Size = %u ) Error.", (unsigned)STACK_DEFAULT);
        }
    }
    pthread_t tid;
    ret = rze_fault_thread_start_fails() ? EAGAIN : pthread_create(&tid, &attr, thread_entry, slot);
    pthread_attr_destroy(&attr);
    if (ret != 0) {
        char text[128];
        RZE_LOG_ERROR("Thread: Create Thread Failed ( Error = %d, Message = %s ).", ret,
                      strerror_r(ret, text, sizeof text));
        return ret;
    }
    Privated->PThreadID = tid;
    atomic_store(&Privated->attached, 1);
    return 0;
}

/* Creates a thread in the first free slot; g_lock held. */
static RZ_Thread* create_locked(ThreadPool* pool, const char* name, int detached,
                                uint32_t stackSize, RZ_ThreadRoutine routine, int argc,
                                const uintptr_t* argv) {
    ThreadSlot* slot = NULL;
    for (uint32_t i = 0; !pool->closing && i < pool->count; ++i) {
        if (atomic_load(&pool->Threads[i]->Privated.state) == RZ_THREAD_STATE_FREE) {
            slot = pool->Threads[i];
            break;
        }
    }
    if (slot == NULL) {
        RZE_LOG_ERROR("Thread: Allocate Failed.");
        return NULL;
    }
    ThreadPrivated* Privated = &slot->Privated;
    /* A joinable thread that ended without being freed still holds its OS
     * thread; reclaim it before the slot's handle is overwritten. */
    join_once(Privated);

    atomic_store(&Privated->state, RZ_THREAD_STATE_CREATING);
    if (name != NULL && name[0] != '\0') {
        snprintf(Privated->name, sizeof Privated->name, "%s", name);
    } else {
        snprintf(Privated->name, sizeof Privated->name, "Thread[%d]", Privated->index);
    }
    Privated->stackSize = clamp_stack(stackSize != 0 ? stackSize : STACK_DEFAULT);
    atomic_store(&Privated->stop, 0);
    Privated->uptimeAtCreate = atomic_load(&pool->uptime);
    Privated->detached = detached ? 1 : 0;
    Privated->argc = argc;
    memset(Privated->argv, 0, sizeof Privated->argv);
    memcpy(Privated->argv, argv, (size_t)argc * sizeof argv[0]);
    Privated->routine = routine;
    Privated->reserved = 0;
    atomic_store(&Privated->attached, 0);

    if (start_os_thread(Privated, slot) != 0) {
        RZE_LOG_ERROR("Thread: Create Thread Failed.");
        atomic_store(&Privated->state, RZ_THREAD_STATE_FREE);
        return NULL;
    }
    return &slot->Public;
}

/* The supervisor: one tick of the uptime per second until stopped. */
static int supervisor_routine(RZ_Thread* self, int argc, uintptr_t* argv) {
    (void)argc;
    ThreadPool* pool = (ThreadPool*)argv[0];
    while (!self->terminate(self)) {
        self->suspend(self, 1, 0, 0);
        if (!self->terminate(self)) {
            atomic_fetch_add(&pool->uptime, 1);
        }
    }
    return 0;
}

/* Frees the slot records and forgets the pool; g_lock held. */
static void remove_pool_locked(ThreadPool* pool) {
    if (pool->Threads != NULL) {
        for (uint32_t i = 0; i < pool->count; ++i) {
            if (pool->Threads[i] != NULL) {
                join_once(&pool->Threads[i]->Privated);
                pool->Alloctr->freep(pool->Alloctr, pool->Threads[i]);
            }
        }
        pool->Alloctr->freep(pool->Alloctr, pool->Threads);
    }
    memset(pool, 0, sizeof *pool);
    g_pool = NULL;
}

/* Builds the pool; g_lock held, no pool yet. */
static int startup_locked(RZ_Alloc* Alloctr, unsigned int backlog) {
    ThreadPool* pool = &g_poolStorage;
    memset(pool, 0, sizeof *pool);
    pool->Alloctr = rze_alloc_or_os(Alloctr);
    pool->count = backlog + 1u;
    g_pool = pool;
    size_t arrayBytes = (size_t)pool->count * sizeof(ThreadSlot*);
    pool->Threads =
        backlog < UINT32_MAX ? (ThreadSlot**)pool->Alloctr->alloc(pool->Alloctr, arrayBytes) : NULL;
    if (!RZE_CHECK(RZ_NULL != Singleton()->Threads)) {
        remove_pool_locked(pool);
        return -1;
    }
    for (uint32_t i = 0; i < pool->count; ++i) {
        pool->Threads[i] = (ThreadSlot*)pool->Alloctr->alloc(pool->Alloctr, sizeof(ThreadSlot));
        if (!RZE_CHECK(RZ_NULL != Singleton()->Threads[i])) {
            remove_pool_locked(pool);
            return -1;
        }
        ThreadSlot* slot = pool->Threads[i];
        slot->Privated.index = (int)i;
        atomic_init(&slot->Privated.state, RZ_THREAD_STATE_FREE);
        atomic_init(&slot->Privated.stop, 0);
        atomic_init(&slot->Privated.attached, 0);
        slot->Public = kThreadOps;
    }
    uintptr_t argv[1] = {(uintptr_t)pool};
    pool->supervisor = create_locked(pool, "ThSupervisor", 0, 0, supervisor_routine, 1, argv);
    if (pool->supervisor == NULL) {
        remove_pool_locked(pool);
        return -1;
    }
    return 0;
}

int RZ_Thread_GlobalStartup(RZ_Alloc* Alloctr, unsigned int backlog) {
    RZE_EXPECT(backlog > 0, -1);
    pthread_mutex_lock(&g_lock);
    int ret = g_pool != NULL ? 0 : startup_locked(Alloctr, backlog);
    pthread_mutex_unlock(&g_lock);
    return ret;
}

RZ_Thread* RZ_Thread_Create(const char* name, int detached, unsigned int stackSize,
                            RZ_ThreadRoutine Func, int argc, ...) {
    RZE_EXPECT(argc < THREAD_ARGS_MAX, NULL);
    RZE_EXPECT(argc >= 0, NULL);
    RZE_EXPECT(RZ_NULL != Func, NULL);
    uintptr_t argv[THREAD_ARGS_MAX];
    va_list args;
    va_start(args, argc);
    for (int i = 0; i < argc; ++i) {
        argv[i] = va_arg(args, uintptr_t);
    }
    va_end(args);

    pthread_mutex_lock(&g_lock);
    if (g_pool == NULL) {
        RZE_LOG_WARN("Thread: Default Max Thread Backlog %d.", THREAD_DEFAULT_BACKLOG);
        if (startup_locked(NULL, THREAD_DEFAULT_BACKLOG) != 0) {
            pthread_mutex_unlock(&g_lock);
            return NULL;
        }
    }
    RZ_Thread* thread = create_locked(g_pool, name, detached, stackSize, Func, argc, argv);
    pthread_mutex_unlock(&g_lock);
    return thread;
}

int RZ_Thread_Free(RZ_Thread** Thread_r) {
    pthread_mutex_lock(&g_lock);
    int havePool = g_pool != NULL;
    pthread_mutex_unlock(&g_lock);
    if (!havePool) {
        RZE_LOG_ERROR("Thread: RZ_Thread_GlobalStartup() First.");
        return -1;
    }
    RZE_EXPECT(RZ_NULL != Thread_r, -1);
    RZE_EXPECT(RZ_NULL != Thread_r[0], -1);
    ThreadPrivated* Privated = &slot_of(*Thread_r)->Privated;
    if (atomic_load(&Privated->attached)) {
        /* A routine that joined itself would wait for ever. Only an attached
         * handle is compared: the OS gives the identity of an ended thread
         * to later threads. */
        RZE_EXPECT(!(0 != pthread_equal(pthread_self(), Privated->PThreadID) ? (!(0)) : (0)), -1);
        *Thread_r = NULL;
        request_stop(Privated);
        join_once(Privated);
        return 0;
    }
    *Thread_r = NULL;
    return 0;
}

unsigned int RZ_Thread_Uptime(void) {
    pthread_mutex_lock(&g_lock);
    unsigned int uptime = g_pool != NULL ? atomic_load(&g_pool->uptime) : 0;
    pthread_mutex_unlock(&g_lock);
    return uptime;
}

int RZ_Thread_Dump(RZ_ThreadDumpRow* rows, int count) {
    if (rows == NULL || count <= 0) {
        return 0;
    }
    int busy = 0;
    pthread_mutex_lock(&g_lock);
    ThreadPool* pool = g_pool;
    if (pool != NULL) {
        uint32_t uptime = atomic_load(&pool->uptime);
        uint32_t n = pool->count < (uint32_t)count ? pool->count : (uint32_t)count;
        for (uint32_t i = 0; i < n; ++i) {
            ThreadPrivated* Privated = &pool->Threads[i]->Privated;
            int state = atomic_load(&Privated->state);
            if (state == RZ_THREAD_STATE_FREE) {
                continue;
            }
            RZ_ThreadDumpRow* row = &rows[i];
            row->index = i;
            memcpy(row->name, Privated->name, sizeof row->name);
            row->state = (uint32_t)state;
            row->reserved = Privated->reserved;
            row->stackKB = Privated->stackSize / 1024u;
            row->age = uptime - Privated->uptimeAtCreate;
            ++busy;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return busy;
}

void RZ_Thread_GlobalCleanup(void) {
    pthread_mutex_lock(&g_lock);
    ThreadPool* pool = g_pool;
    if (pool == NULL || pool->closing) {
        pthread_mutex_unlock(&g_lock);
        return;
    }
    for (uint32_t i = 0; i < pool->count; ++i) {
        if (is_self(&pool->Threads[i]->Privated)) {
            /* Waiting for every routine would wait for this one too. */
            pthread_mutex_unlock(&g_lock);
            RZE_LOG_ERROR("Thread: RZ_Thread_GlobalCleanup() Called in Routine.");
            return;
        }
    }
    pool->closing = 1;
    for (uint32_t i = 0; i < pool->count; ++i) {
        atomic_store(&pool->Threads[i]->Privated.stop, 1);
    }
    pthread_cond_broadcast(&g_wake);
    RZE_LOG_DEBUG("Thread: Wait for Cleanup.");
    for (;;) {
        int busy = 0;
        for (uint32_t i = 0; i < pool->count && !busy; ++i) {
            busy = atomic_load(&pool->Threads[i]->Privated.state) != RZ_THREAD_STATE_FREE;
        }
        if (!busy) {
            break;
        }
        pthread_cond_wait(&g_wake, &g_lock);
    }
    /* Every routine returned; the joins below only collect OS threads that
     * are ending. */
    remove_pool_locked(pool);
    pthread_mutex_unlock(&g_lock);
}

int64_t RZ_ClockNano(void) {
    return 0;
}
