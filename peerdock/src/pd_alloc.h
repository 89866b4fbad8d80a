// pd_alloc.h - the library's heap seam.
//
// Every allocation whose failure the library must survive (keyed lists,
// status file, server objects) goes through these functions, so that a test
// can fail the n-th allocation and check that nothing is left half-built.
// Callable from any thread. Results are those of malloc/calloc/realloc;
// PdNew returns null when the allocation fails.
#ifndef PEERDOCK_PD_ALLOC_H
#define PEERDOCK_PD_ALLOC_H

#include <cstddef>
#include <new>
#include <utility>

void* PdMalloc(size_t size);
void* PdCalloc(size_t count, size_t size);
void* PdRealloc(void* block, size_t size);
void PdFree(void* block);

// Test hook: the n-th allocation from now fails (1 = the next one); 0 turns
// the fault off. Counts allocations of every thread.
void PdAllocFailNth(long n);
// Allocations left before the armed failure; 0 once it happened (or none
// is armed).
long PdAllocFailNthLeft();

// Objects on the seam: constructors must not throw.
template <class T, class... Args>
T* PdNew(Args&&... args) {
    void* block = PdMalloc(sizeof(T));
    if (block == nullptr) {
        return nullptr;
    }
    return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void PdDelete(T* object) {
    if (object != nullptr) {
        object->~T();
        PdFree(object);
    }
}

#endif  // PEERDOCK_PD_ALLOC_H
