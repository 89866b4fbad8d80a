/*
 * The allocators of RzEmbedded: a thread-safe allocator inside a caller's
 * memory block, and the one process-wide allocator on the process heap.
 *
 * Both are RZ allocator objects (RZ_Alloc of rz/alloc.h, type name
 * "MemAllocator", threadsafe 1), so every RZ object, those of RzUtils
 * included, can be built on them, and any thread may use them at once.
 * Every Create function of RzEmbedded takes the process-wide allocator
 * when it is given a null allocator.
 *
 * Thread-safe allocator (RZ_MemAlloc_Create):
 *  1. An arena allocator (RZ_Alloc_Create) over the caller's block; its
 *     first allocations are the allocator's own block and its mutex. The
 *     arena's usage right after them is the base usage.
 *  2. Every operation takes the mutex, calls the arena, releases the mutex
 *     on every path; nothing calls back into the allocator meanwhile. When
 *     the mutex cannot be taken, alloc/strdup/strndup/memdup give null,
 *     realloc the unchanged block, max/peak/usage 0, and freep leaves the
 *     block in place.
 *  3. alloc and realloc round sizes up to a multiple of 16 and zero-fill
 *     the whole rounded block (alloc). length answers 0.
 *  4. max is the arena's managed size, peak the arena's highest usage
 *     (base usage included, so peak <= max always holds), usage the
 *     arena's usage minus the base usage: 0 right after creation, +32 for
 *     an alloc of 1 byte.
 *  5. The free slot frees the allocator as RZ_MemAlloc_Free does, without
 *     handing back the block.
 *
 * Process-wide allocator (RZ_MemAlloc_OS): one object for the process,
 * never freed. alloc/strndup/memdup give zero-filled heap blocks of the
 * size rounded up to 16; freep gives them back. max answers 0; usage is
 * the sum of the rounded sizes of the blocks alive, peak its highest value
 * since start-up (both kept as atomic totals). length answers 0.
 */
#ifndef RZ_MEMALLOC_H
#define RZ_MEMALLOC_H

#include "rz/alloc.h"
#include "rz/common.h"

RZ_BEGIN_DECLS

/* A thread-safe allocator inside mem[0..len). A block the arena refuses
 * (null, or shorter than 1024 bytes) gives the process-wide allocator,
 * silently. Null, with the line "(((void *)0)) != Privated->Mutex", when
 * the mutex cannot be made. The block must outlive the allocator. */
RZ_API RZ_Alloc* RZ_MemAlloc_Create(void* mem, int len);

/* Frees an allocator of RZ_MemAlloc_Create: sets *Alloctr_r to null,
 * stores the caller's block through memOut (when given) and returns the
 * block's length. For the process-wide allocator it stores null through
 * memOut, leaves the handle and returns 0. -1 for a null address or
 * handle. Objects still on the allocator are simply abandoned. */
RZ_API int RZ_MemAlloc_Free(RZ_Alloc** Alloctr_r, void** memOut);

/* The process-wide allocator; the same object on every call. */
RZ_API RZ_Alloc* RZ_MemAlloc_OS(void);

/* Revision number of RzEmbedded: 36. */
RZ_API int RZ_Embedded_LibraryRevision(void);

/* The last socket error of the calling thread (errno). */
RZ_API int geterror(void);

/* Versioned name of the library's plain helpers (sleep, usleep, snprintf,
 * vsnprintf) for dlvsym; they are never bound by ordinary linking. */
#define RZ_EMBEDDED_PLAIN_VERSION "RZEMBEDDED_PLAIN_1"

RZ_END_DECLS

#endif
