/*
 * String list: an ordered list of key/value pairs on an allocator.
 *
 * Keys are trimmed of leading and trailing spaces (the space character
 * only) before every use and compare byte by byte; a key longer than 1024
 * characters counts as empty. Several entries may share a key; lookups take
 * the first in list order. Each value is a private copy of the caller's
 * bytes, followed by a NUL that its length does not count, so text values
 * can be used as C strings.
 *
 * Value hand-over (indexOf, indexOfKey, takeKey): when buffer and
 * lengthInOut are given and *lengthInOut is at least the value's length,
 * the value is copied into the buffer (with a NUL behind it when there is
 * room), *lengthInOut becomes the value's length and *valueOut points at
 * the buffer; otherwise *valueOut points at the entry's own bytes (valid
 * until the entry goes) and *lengthInOut is left alone.
 *
 * One thread at a time (threadsafe answers 0).
 */
#ifndef RZ_STRLIST_H
#define RZ_STRLIST_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

typedef struct RZ_StrList RZ_StrList;
struct RZ_StrList {
    RZ_OBJECT_HEADER(RZ_StrList); /* typeName "StrList"; dump draws a console table */
    int (*count)(RZ_StrList* self);
    /* Appends a copy of key and data_len bytes of data; with overwrite the
     * first entry of the key is then deleted (data may be its own bytes; on
     * failure it stays). 0, or -1 (null or empty key, null data, data_len 0,
     * no memory). */
    int (*insert)(RZ_StrList* self, int overwrite, const char* key, const void* data,
                  unsigned int data_len);
    /* Deletes the first entry of the key: 0, or -1 when there is none. */
    int (*remove)(RZ_StrList* self, const char* key);
    /* The entry at position (0 first): 0, or -1 outside the list. */
    int (*indexOf)(RZ_StrList* self, int position, const char** keyOut, const char** valueOut,
                   char* buffer, int* lengthInOut);
    /* The first entry of the key: 0, or -1 when there is none. */
    int (*indexOfKey)(RZ_StrList* self, const char* key, const char** valueOut, char* buffer,
                      int* lengthInOut);
    /* Number of entries of the key; -1 for a null or empty key. */
    int (*hasKey)(RZ_StrList* self, const char* key);
    /* indexOfKey, then removes the entry: 0, or -1 when the key is missing
     * or the value does not fit the buffer (the entry then stays). */
    int (*takeKey)(RZ_StrList* self, const char* key, const char** valueOut, char* buffer,
                   int* lengthInOut);
};

/* A new empty list, or null ("StrList: Out of Memory."); a null allocator
 * gives null silently. */
RZ_API RZ_StrList* RZ_StrList_Create(RZ_Alloc* Alloctr);
/* Deletes every entry and the list, sets *StrList_r to null. */
RZ_API void RZ_StrList_Free(RZ_StrList** StrList_r);

RZ_END_DECLS

#endif
