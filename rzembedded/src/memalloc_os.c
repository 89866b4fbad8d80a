/*
 * The process-wide allocator: heap blocks with atomic usage totals.
 *
 * Every block carries a 16-byte prefix holding its rounded size, so that
 * freep and realloc can keep the live total exact without asking the
 * heap; the prefix keeps the 16-byte alignment that malloc gives. The
 * record is a constant object, so there is nothing to set up on first use
 * and no start-up race between threads.
 */
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "rz/memalloc.h"
#include "rze_check.h"
#include "rze_memalloc.h"

enum { OS_PREFIX = 16 };

static atomic_size_t g_live;
static atomic_size_t g_peak;

static unsigned char* prefix_of(void* ptr) {
    return (unsigned char*)ptr - OS_PREFIX;
}

static size_t size_of(void* ptr) {
    size_t size;
    memcpy(&size, prefix_of(ptr), sizeof size);
    return size;
}

/* Moves the live total by added - removed in one step, so that a peak is
 * never recorded from a half-done realloc. */
static void account(size_t added, size_t removed) {
    if (added < removed) {
        atomic_fetch_sub(&g_live, removed - added);
        return;
    }
    size_t live = atomic_fetch_add(&g_live, added - removed) + (added - removed);
    size_t peak = atomic_load(&g_peak);
    while (live > peak && !atomic_compare_exchange_weak(&g_peak, &peak, live)) {
    }
}

/* A zero-filled block of size rounded up to 16, or null. */
static void* os_take(size_t size) {
    size_t rounded = rze_round16(size);
    if (rounded > SIZE_MAX - OS_PREFIX || (rounded & 15) != 0) {
        return NULL;
    }
    unsigned char* raw = (unsigned char*)calloc(1, OS_PREFIX + rounded);
    if (raw == NULL) {
        return NULL;
    }
    memcpy(raw, &rounded, sizeof rounded);
    account(rounded, 0);
    return raw + OS_PREFIX;
}

static const char* OSAlloc_typeName(RZ_Alloc* Public) {
    (void)Public;
    return "MemAllocator";
}

static void OSAlloc_dump(RZ_Alloc* Public) {
    (void)Public;
}

static int OSAlloc_threadsafe(RZ_Alloc* Public) {
    (void)Public;
    return 1;
}

/* The process-wide allocator is never freed. */
static void OSAlloc_free(RZ_Alloc* Public) {
    (void)Public;
}

static void* OSAlloc_alloc(RZ_Alloc* Public, size_t size) {
    (void)Public;
    return os_take(size);
}

static void OSAlloc_freep(RZ_Alloc* Public, void* ptr) {
    (void)Public;
    if (ptr != NULL) {
        account(0, size_of(ptr));
        free(prefix_of(ptr));
    }
}

static void* OSAlloc_realloc(RZ_Alloc* Public, void* ptr, size_t size) {
    if (ptr == NULL) {
        return os_take(size);
    }
    size_t old = size_of(ptr);
    size_t rounded = rze_round16(size);
    if (rounded > SIZE_MAX - OS_PREFIX || (rounded & 15) != 0) {
        return NULL;
    }
    unsigned char* raw = (unsigned char*)realloc(prefix_of(ptr), OS_PREFIX + rounded);
    if (raw == NULL) {
        return NULL;
    }
    if (rounded > old) {
        memset(raw + OS_PREFIX + old, 0, rounded - old);
    }
    memcpy(raw, &rounded, sizeof rounded);
    account(rounded, old);
    (void)Public;
    return raw + OS_PREFIX;
}

static char* OSAlloc_strndup(RZ_Alloc* Public, const char* str, size_t n) {
    (void)Public;
    RZE_EXPECT(RZ_NULL != str, NULL);
    size_t length = strnlen(str, n);
    char* copy = (char*)os_take(length + 1);
    if (copy != NULL) {
        memcpy(copy, str, length);
    }
    return copy;
}

static char* OSAlloc_strdup(RZ_Alloc* Public, const char* str) {
    (void)Public;
    RZE_EXPECT(RZ_NULL != str, NULL);
    return OSAlloc_strndup(Public, str, strlen(str));
}

static void* OSAlloc_memdup(RZ_Alloc* Public, const void* data, size_t n) {
    (void)Public;
    if (data == NULL && n != 0) {
        return NULL;
    }
    void* copy = os_take(n);
    if (copy != NULL && n != 0) {
        memcpy(copy, data, n);
    }
    return copy;
}

static int OSAlloc_length(RZ_Alloc* Public, const void* ptr) {
    (void)Public;
    (void)ptr;
    return 0;
}

/* The heap has no fixed size to report. */
static int OSAlloc_max(RZ_Alloc* Public) {
    (void)Public;
    return 0;
}

static int clamp_int(size_t value) {
    return value > (size_t)INT32_MAX ? INT32_MAX : (int)value;
}

static int OSAlloc_peak(RZ_Alloc* Public) {
    (void)Public;
    return clamp_int(atomic_load(&g_peak));
}

static int OSAlloc_usage(RZ_Alloc* Public) {
    (void)Public;
    return clamp_int(atomic_load(&g_live));
}

static RZ_Alloc g_os = {
    OSAlloc_typeName, OSAlloc_dump,   OSAlloc_threadsafe, OSAlloc_free,   OSAlloc_alloc,
    OSAlloc_realloc,  OSAlloc_strdup, OSAlloc_strndup,    OSAlloc_memdup, OSAlloc_freep,
    OSAlloc_length,   OSAlloc_max,    OSAlloc_peak,       OSAlloc_usage,
};

RZ_Alloc* RZ_MemAlloc_OS(void) {
    return &g_os;
}

int rze_memalloc_is_os(const RZ_Alloc* Public) {
    return Public == &g_os;
}

RZ_Alloc* rze_alloc_or_os(RZ_Alloc* Alloctr) {
    return Alloctr != NULL ? Alloctr : &g_os;
}
