/*
 * RzUtils common definitions: export marker, the object header every RZ
 * object starts with, and the library revision.
 *
 * Object model (who uses it: every RZ family and every caller of one):
 *  1. An object is one block taken from an allocator object (rz/alloc.h);
 *     the caller holds its handle, the address of its public record.
 *  2. Every public record starts with four operations in this order:
 *     typeName, dump, threadsafe, free. A family appends its own
 *     operations behind them.
 *  3. RZ_X_Create(allocator, ...) returns the handle or null;
 *     RZ_X_Free(&handle) frees the object and sets the handle to null.
 *  4. No object of RzUtils may be used by several threads at once
 *     (threadsafe answers 0); separate objects are independent.
 *  5. Functions report failures as plain results (null, -1, 0) and a log
 *     line (rz/log.h); nothing here throws.
 *
 * The headers compile as C11 and as C++20.
 */
#ifndef RZ_COMMON_H
#define RZ_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define RZ_API __attribute__((visibility("default")))
#define RZ_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define RZ_API
#define RZ_PRINTF(fmt_index, first_arg)
#endif

#ifdef __cplusplus
#define RZ_BEGIN_DECLS extern "C" {
#define RZ_END_DECLS }
#define RZ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define RZ_BEGIN_DECLS
#define RZ_END_DECLS
#define RZ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The four operations every public record begins with; Self is the
 * record's own type, so each family's operations take its own handle. */
#define RZ_OBJECT_HEADER(Self)                                       \
    /* constant text naming the type ("Allocator", "JSON", ...) */   \
    const char* (*typeName)(Self * self);                            \
    /* prints the object's state to standard output */               \
    void (*dump)(Self * self);                                       \
    /* 1 when the object may be used from several threads at once */ \
    int (*threadsafe)(Self * self);                                  \
    /* releases the object through the allocator it came from; the   \
     * caller's handle keeps its (now dangling) value */             \
    void (*free)(Self * self)

RZ_BEGIN_DECLS

/* Revision number of RzUtils: 29. */
RZ_API int RZ_Utils_LibraryRevision(void);

RZ_END_DECLS

#endif
