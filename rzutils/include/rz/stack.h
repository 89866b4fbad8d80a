/*
 * Blob stack: a list of byte blobs on an allocator, taken from either end
 * or read by position. Each blob is a private copy of the caller's bytes.
 *
 * pop, popFront and peek copy min(size, blob length) bytes and return the
 * number copied; pop and popFront delete the blob at once, so a blob longer
 * than the buffer loses its tail. -1 for a null buffer or a size of 0 or
 * less.
 *
 * One thread at a time (threadsafe answers 0).
 */
#ifndef RZ_STACK_H
#define RZ_STACK_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

typedef struct RZ_Stack RZ_Stack;
struct RZ_Stack {
    RZ_OBJECT_HEADER(RZ_Stack); /* typeName "Stack"; dump does nothing */
    int (*count)(RZ_Stack* self);
    /* Appends a copy: 0, or -1 for null data, length 0 or less, no memory. */
    int (*push)(RZ_Stack* self, const void* data, int length);
    /* The last blob; 0 when the stack is empty. */
    int (*pop)(RZ_Stack* self, void* buffer, int size);
    /* The first blob; -1 when the stack is empty. */
    int (*popFront)(RZ_Stack* self, void* buffer, int size);
    /* Reads the blob at position (0 first; negative from the end, -1 the
     * last) and leaves it; 0 for a negative position beyond the first, -1
     * past the end. */
    int (*peek)(RZ_Stack* self, int position, void* buffer, int size);
};

/* A new empty stack, or null ("Stack: Out of Memory."); a null allocator
 * gives null silently. */
RZ_API RZ_Stack* RZ_Stack_Create(RZ_Alloc* Alloctr);
/* Frees the stack and sets *Stack_r to null; a null address or handle does
 * nothing. */
RZ_API void RZ_Stack_Free(RZ_Stack** Stack_r);

RZ_END_DECLS

#endif
