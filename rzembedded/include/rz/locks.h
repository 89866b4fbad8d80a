/*
 * Lock objects of RzEmbedded: mutex, reader/writer lock and counting
 * semaphore, each one block on an RZ allocator (null: the process-wide
 * allocator, rz/memalloc.h) wrapping the POSIX primitive.
 *
 * The objects are the locks: their operations may be called from any
 * thread (threadsafe answers 1); nothing here takes two locks. Freeing an
 * object that a thread still waits on is the caller's fault.
 *
 * Results:
 *  - Mutex: trylock, lock, unlock give the primitive's result: 0, or an
 *    error number (trylock on a held mutex: EBUSY).
 *  - RWLock: every operation gives 0, or -1 for any failure (tryrdlock
 *    while a writer holds the lock: -1).
 *  - Semaphore: trywait and post give 0 or the error number (trywait on a
 *    zero count: EAGAIN); timedwait(ms) waits without limit for 0 ms, else
 *    up to ms milliseconds on the monotonic clock (a change of the
 *    real-time clock neither stretches nor cuts it) and gives 0 or
 *    ETIMEDOUT; an interrupted wait resumes. getValue gives the count or -1.
 *
 * Creation gives null when the block cannot be taken or the primitive
 * cannot be initialised (the block is then given back); the latter logs
 * "RzEmbdded: Pthread Mutex Init Failed! Ret: %d.\n" or
 * "RzEmbedded %s:%s: sem_init Failed. Ret: %d, Errno: %d" at alert level.
 *
 * Freeing: RZ_Mutex_Free and RZ_Sem_Free do nothing for a null address or
 * handle; RZ_RWLock_Free with either is a broken invariant that ends the
 * process with exit code 1 after the assertion line.
 */
#ifndef RZ_LOCKS_H
#define RZ_LOCKS_H

#include "rz/alloc.h"
#include "rz/common.h"

RZ_BEGIN_DECLS

typedef struct RZ_Mutex RZ_Mutex;
struct RZ_Mutex {
    RZ_OBJECT_HEADER(RZ_Mutex); /* typeName "Mutex"; dump does nothing */
    int (*trylock)(RZ_Mutex* self);
    int (*lock)(RZ_Mutex* self);
    int (*unlock)(RZ_Mutex* self);
};

typedef struct RZ_RWLock RZ_RWLock;
struct RZ_RWLock {
    RZ_OBJECT_HEADER(RZ_RWLock); /* typeName "RWLock" */
    int (*rdlock)(RZ_RWLock* self);
    int (*tryrdlock)(RZ_RWLock* self);
    int (*wrlock)(RZ_RWLock* self);
    int (*trywrlock)(RZ_RWLock* self);
    int (*unlock)(RZ_RWLock* self);
};

typedef struct RZ_Sem RZ_Sem;
struct RZ_Sem {
    RZ_OBJECT_HEADER(RZ_Sem); /* typeName "Semaphore" */
    int (*trywait)(RZ_Sem* self);
    int (*timedwait)(RZ_Sem* self, unsigned int milliseconds);
    int (*post)(RZ_Sem* self);
    int (*getValue)(RZ_Sem* self);
};

/* A default (non-recursive) mutex. */
RZ_API RZ_Mutex* RZ_Mutex_Create(RZ_Alloc* Alloctr);
RZ_API void RZ_Mutex_Free(RZ_Mutex** Mutex_r);

RZ_API RZ_RWLock* RZ_RWLock_Create(RZ_Alloc* Alloctr);
RZ_API void RZ_RWLock_Free(RZ_RWLock** RWLock_r);

/* A semaphore private to the process with the initial count. */
RZ_API RZ_Sem* RZ_Sem_Create(RZ_Alloc* Alloctr, unsigned int value);
RZ_API void RZ_Sem_Free(RZ_Sem** Sem_r);

RZ_END_DECLS

#endif
