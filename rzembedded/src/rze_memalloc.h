/*
 * Internal helpers of the allocators.
 */
#ifndef RZE_MEMALLOC_H
#define RZE_MEMALLOC_H

#include <stddef.h>
#include <stdint.h>

#include "rz/alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* size rounded up to a multiple of 16 (sizes near SIZE_MAX unchanged). */
size_t rze_round16(size_t size);

/* 1 when Public is the process-wide allocator. */
int rze_memalloc_is_os(const RZ_Alloc* Public);

/* An allocator for a Create function: the given one, or the process-wide
 * one for null. */
RZ_Alloc* rze_alloc_or_os(RZ_Alloc* Alloctr);

#ifdef __cplusplus
}
#endif

#endif
