/*
 * The mutex object: a default (non-recursive) pthread mutex in a block of
 * its allocator.
 */
#include <errno.h>
#include <pthread.h>

#include "rz/locks.h"
#include "rze_check.h"
#include "rze_fault.h"
#include "rze_memalloc.h"

typedef struct MutexBlock {
    struct {
        RZ_Alloc* Alloctr;
        pthread_mutex_t mutex;
    } Privated;
    RZ_Mutex Public;
} MutexBlock;

static MutexBlock* mutex_block(RZ_Mutex* Public) {
    return RZE_CONTAINER_OF(Public, MutexBlock, Public);
}

static const char* Mutex_typeName(RZ_Mutex* Public) {
    (void)Public;
    return "Mutex";
}

static void Mutex_dump(RZ_Mutex* Public) {
    (void)Public;
}

static int Mutex_threadsafe(RZ_Mutex* Public) {
    (void)Public;
    return 1;
}

/* Destroys the primitive and gives the block back, even when the
 * primitive refuses to be destroyed (it is unusable either way). */
static void mutex_release(MutexBlock* block) {
    int ret = pthread_mutex_destroy(&block->Privated.mutex);
    if (ret != 0) {
        RZE_LOG_ERROR("RzEmbdded: Pthread Mutex Destroy Failed! Ret: %d.\n", ret);
    }
    RZ_Alloc* Alloctr = block->Privated.Alloctr;
    Alloctr->freep(Alloctr, block);
}

static void Mutex_free(RZ_Mutex* Public) {
    if (Public != NULL) {
        mutex_release(mutex_block(Public));
    }
}

static int Mutex_trylock(RZ_Mutex* Public) {
    return pthread_mutex_trylock(&mutex_block(Public)->Privated.mutex);
}

static int Mutex_lock(RZ_Mutex* Public) {
    return pthread_mutex_lock(&mutex_block(Public)->Privated.mutex);
}

static int Mutex_unlock(RZ_Mutex* Public) {
    return pthread_mutex_unlock(&mutex_block(Public)->Privated.mutex);
}

static const RZ_Mutex kMutexOps = {
    Mutex_typeName, Mutex_dump, Mutex_threadsafe, Mutex_free,
    Mutex_trylock,  Mutex_lock, Mutex_unlock,
};

RZ_Mutex* RZ_Mutex_Create(RZ_Alloc* Alloctr) {
    Alloctr = rze_alloc_or_os(Alloctr);
    MutexBlock* block = (MutexBlock*)Alloctr->alloc(Alloctr, sizeof(MutexBlock));
    if (block == NULL) {
        return NULL;
    }
    block->Privated.Alloctr = Alloctr;
    int ret =
        rze_fault_lock_init_fails() ? EAGAIN : pthread_mutex_init(&block->Privated.mutex, NULL);
    if (ret != 0) {
        /* A mutex that failed to initialise is unusable: give the block
         * back instead of handing out an object that would fail later. */
        RZE_LOG_ALERT("RzEmbdded: Pthread Mutex Init Failed! Ret: %d.\n", ret);
        Alloctr->freep(Alloctr, block);
        return NULL;
    }
    block->Public = kMutexOps;
    return &block->Public;
}

void RZ_Mutex_Free(RZ_Mutex** Mutex_r) {
    if (Mutex_r == NULL || *Mutex_r == NULL) {
        return;
    }
    MutexBlock* block = mutex_block(*Mutex_r);
    *Mutex_r = NULL;
    mutex_release(block);
}
