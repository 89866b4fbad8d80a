/*
 * The semaphore object: an unnamed POSIX semaphore private to the process.
 *
 * Timed waits run on the monotonic clock (sem_clockwait), so setting the
 * station's clock neither stretches nor cuts them. ThreadSanitizer does
 * not know sem_clockwait and would miss the post-to-wait hand-over, so the
 * tsan build waits on a real-time deadline with sem_timedwait instead.
 */
#include <errno.h>
#include <semaphore.h>
#include <time.h>

#include "rz/locks.h"
#include "rze_check.h"
#include "rze_fault.h"
#include "rze_memalloc.h"

#if defined(__SANITIZE_THREAD__)
#define RZE_SEM_REALTIME_WAIT 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RZE_SEM_REALTIME_WAIT 1
#endif
#endif

/* Wraps a sem_t in one allocator block whose public half is a copied function table. Callers hold
   only a pointer to that half, and the operations step back from it to the block to reach the
   semaphore. Waits and posts return 0 or the errno value itself. The creating allocator is
   remembered in the block because it must also free it. */
typedef struct SemBlock {
    struct {
        RZ_Alloc* Alloctr;
        sem_t sem;
    } Privated;
    RZ_Sem Public;
} SemBlock;

static SemBlock* sem_block(RZ_Sem* Public) {
    return RZE_CONTAINER_OF(Public, SemBlock, Public);
}

static sem_t* sem_primitive(RZ_Sem* Public) {
    return &sem_block(Public)->Privated.sem;
}

static const char* Sem_typeName(RZ_Sem* Public) {
    (void)Public;
    return "Semaphore";
}

static void Sem_dump(RZ_Sem* Public) {
    (void)Public;
}

static int Sem_threadsafe(RZ_Sem* Public) {
    (void)Public;
    return 1;
}

static void sem_release(SemBlock* block) {
    sem_destroy(&block->Privated.sem);
    /* The allocator pointer lives inside the block, so it is read out before the block is given
       back. */
    RZ_Alloc* Alloctr = block->Privated.Alloctr;
    Alloctr->freep(Alloctr, block);
}

static void Sem_free(RZ_Sem* Public) {
    if (Public != NULL) {
        sem_release(sem_block(Public));
    }
}

/* Never blocks: with the count at zero it returns EAGAIN. Only EINTR is retried. */
static int Sem_trywait(RZ_Sem* Public) {
    int ret;
    while ((ret = sem_trywait(sem_primitive(Public))) != 0 && errno == EINTR) {
    }
    return ret == 0 ? 0 : errno;
}

/* Zero milliseconds means wait without limit, not poll; Sem_trywait is the poll. Otherwise the
   result is ETIMEDOUT once the deadline passes. */
static int Sem_timedwait(RZ_Sem* Public, unsigned int milliseconds) {
    sem_t* sem = sem_primitive(Public);
    int ret;
    if (milliseconds == 0) {
        while ((ret = sem_wait(sem)) != 0 && errno == EINTR) {
        }
        return ret == 0 ? 0 : errno;
    }
#ifdef RZE_SEM_REALTIME_WAIT
    const clockid_t clock = CLOCK_REALTIME;
#else
    const clockid_t clock = CLOCK_MONOTONIC;
#endif
    struct timespec deadline;
    clock_gettime(clock, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
    /* tv_nsec must stay below one second or the wait fails with EINVAL. From 10.7 s, 1500 ms gives
       11 s and 1200000000 ns, carried to 12.2 s. Both parts are below a second, so one carry is
       enough. */
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
#ifdef RZE_SEM_REALTIME_WAIT
    while ((ret = sem_timedwait(sem, &deadline)) != 0 && errno == EINTR) {
    }
#else
    /* The deadline is absolute, so resuming after a signal does not lengthen the wait. */
    while ((ret = sem_clockwait(sem, clock, &deadline)) != 0 && errno == EINTR) {
    }
#endif
    return ret == 0 ? 0 : errno;
}

static int Sem_post(RZ_Sem* Public) {
    return sem_post(sem_primitive(Public)) == 0 ? 0 : errno;
}

static int Sem_getValue(RZ_Sem* Public) {
    int value;
    return sem_getvalue(sem_primitive(Public), &value) == 0 ? value : -1;
}

/* The initialisers are positional and must follow the member order of RZ_Sem. */
static const RZ_Sem kSemOps = {
    Sem_typeName, Sem_dump,      Sem_threadsafe, Sem_free,
    Sem_trywait,  Sem_timedwait, Sem_post,       Sem_getValue,
};

RZ_Sem* RZ_Sem_Create(RZ_Alloc* Alloctr, unsigned int value) {
    Alloctr = rze_alloc_or_os(Alloctr);
    SemBlock* block = (SemBlock*)Alloctr->alloc(Alloctr, sizeof(SemBlock));
    if (block == NULL) {
        return NULL;
    }
    block->Privated.Alloctr = Alloctr;
    int ret;
    if (rze_fault_lock_init_fails()) {
        ret = -1;
        errno = ENOSPC;
    } else {
        /* A value above SEM_VALUE_MAX makes sem_init fail, and the caller then gets null. */
        ret = sem_init(&block->Privated.sem, 0, value);
    }
    if (ret != 0) {
        RZE_LOG_ALERT("RzEmbedded %s:%s: sem_init Failed. Ret: %d, Errno: %d", "src\\semaphore",
                      "RZ_Sem_Create", ret, errno);
        Alloctr->freep(Alloctr, block);
        return NULL;
    }
    block->Public = kSemOps;
    return &block->Public;
}

/* Clears the caller's handle, so a repeated call with it does nothing. No thread may still be
   waiting on the semaphore, since sem_destroy is undefined then. */
void RZ_Sem_Free(RZ_Sem** Sem_r) {
    if (Sem_r == NULL || *Sem_r == NULL) {
        return;
    }
    SemBlock* block = sem_block(*Sem_r);
    *Sem_r = NULL;
    sem_release(block);
}
