/*
 * The reader/writer lock object: a pthread rwlock with default attributes.
 * Its operations flatten the primitive's error numbers to -1.
 */
#include <errno.h>
#include <pthread.h>

#include "rz/locks.h"
#include "rze_check.h"
#include "rze_fault.h"
#include "rze_memalloc.h"

/* Keeps a pthread reader/writer lock and the allocator it came from in one block, of which callers
   hold only the address of the public record. Create initialises the primitive before it fills in
   that record, the lock operations step back from the handle to the primitive, and Free destroys
   the primitive before it returns the block. No thread may hold or wait for the lock when Free
   runs. */
typedef struct RWLockBlock {
    struct {
        RZ_Alloc* Alloctr;
        pthread_rwlock_t rwlock;
    } Privated;
    RZ_RWLock Public;
} RWLockBlock;

static RWLockBlock* block_of(RZ_RWLock* Public) {
    return RZE_CONTAINER_OF(Public, RWLockBlock, Public);
}

static pthread_rwlock_t* primitive(RZ_RWLock* Public) {
    return &block_of(Public)->Privated.rwlock;
}

static const char* RWLock_typeName(RZ_RWLock* Public) {
    (void)Public;
    return "RWLock";
}

static void RWLock_dump(RZ_RWLock* Public) {
    (void)Public;
}

static int RWLock_threadsafe(RZ_RWLock* Public) {
    (void)Public;
    return 1;
}

/* Passes a local copy of the handle, so the caller's own pointer keeps its old value; a null
   handle fails the assertion in RZ_RWLock_Free. */
static void RWLock_free(RZ_RWLock* Public) {
    RZ_RWLock* handle = Public;
    RZ_RWLock_Free(&handle);
}

/* Callers can't tell a busy lock from another failure: EBUSY from a try call becomes -1, just as
   EDEADLK does. */
static int result(int ret) {
    return ret == 0 ? 0 : -1;
}

static int RWLock_rdlock(RZ_RWLock* Public) {
    return result(pthread_rwlock_rdlock(primitive(Public)));
}

static int RWLock_tryrdlock(RZ_RWLock* Public) {
    return result(pthread_rwlock_tryrdlock(primitive(Public)));
}

static int RWLock_wrlock(RZ_RWLock* Public) {
    return result(pthread_rwlock_wrlock(primitive(Public)));
}

static int RWLock_trywrlock(RZ_RWLock* Public) {
    return result(pthread_rwlock_trywrlock(primitive(Public)));
}

static int RWLock_unlock(RZ_RWLock* Public) {
    return result(pthread_rwlock_unlock(primitive(Public)));
}

static const RZ_RWLock kRWLockOps = {
    RWLock_typeName,  RWLock_dump,   RWLock_threadsafe, RWLock_free,   RWLock_rdlock,
    RWLock_tryrdlock, RWLock_wrlock, RWLock_trywrlock,  RWLock_unlock,
};

RZ_RWLock* RZ_RWLock_Create(RZ_Alloc* Alloctr) {
    Alloctr = rze_alloc_or_os(Alloctr);
    RWLockBlock* block = (RWLockBlock*)Alloctr->alloc(Alloctr, sizeof(RWLockBlock));
    if (block == NULL) {
        return NULL;
    }
    block->Privated.Alloctr = Alloctr;
    /* An injected fault skips the init call, so on either failure there is no primitive to
       destroy, only the block to give back. */
    int ret =
        rze_fault_lock_init_fails() ? EAGAIN : pthread_rwlock_init(&block->Privated.rwlock, NULL);
    if (ret != 0) {
        RZE_LOG_ALERT("RzEmbdded: Pthread RWLock Init Failed! Ret: %d.\n", ret);
        Alloctr->freep(Alloctr, block);
        return NULL;
    }
    block->Public = kRWLockOps;
    return &block->Public;
}

void RZ_RWLock_Free(RZ_RWLock** RWLock_r) {
    RZE_ASSERT(RZ_Nil != RWLock_r && RZ_Nil != RWLock_r[0]);
    RWLockBlock* block = block_of(*RWLock_r);
    *RWLock_r = NULL;
    pthread_rwlock_destroy(&block->Privated.rwlock);
    /* Read before the release, because this field lies inside the block that freep takes back. */
    RZ_Alloc* Alloctr = block->Privated.Alloctr;
    Alloctr->freep(Alloctr, block);
}
