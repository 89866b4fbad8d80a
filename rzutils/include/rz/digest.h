/*
 * MD5 (RFC 1321) and SHA-1 (FIPS 180) digest objects.
 *
 * Created on an allocator (rz/alloc.h); one message per object: update
 * extends it any number of times, result hands out the digest of
 * everything added so far without ending the message (it may be asked any
 * number of times, and update may continue afterwards). Nothing resets an
 * object. One thread at a time per object (threadsafe answers 0).
 *
 * result(self, hex, buf, buflen) returns buf, or null with an
 * argument-check line: buf must not be null; in hexadecimal form (hex
 * non-zero) buflen must exceed twice the digest size (MD5 33, SHA-1 41:
 * lower-case digits and a NUL); in raw form it must hold the digest (16 or
 * 20 bytes, no terminator).
 */
#ifndef RZ_DIGEST_H
#define RZ_DIGEST_H

#include "rz/alloc.h"

RZ_BEGIN_DECLS

typedef struct RZ_MD5 RZ_MD5;
struct RZ_MD5 {
    RZ_OBJECT_HEADER(RZ_MD5); /* typeName "MD5"; dump prints "Current MD5: <hex>" */
    /* 0, or -1 (argument-check line) for null data with a non-zero len. */
    int (*update)(RZ_MD5* self, const void* data, unsigned int len);
    void* (*result)(RZ_MD5* self, int hex, void* buf, int buflen);
};

enum { RZ_SHA_TYPE_SHA1 = 1 };

typedef struct RZ_SHA RZ_SHA;
struct RZ_SHA {
    RZ_OBJECT_HEADER(RZ_SHA); /* typeName "SHA1"; dump prints "Current SHA1: <hex>" */
    /* 0, or -1 (argument-check line) for null data with a non-zero len. */
    int (*update)(RZ_SHA* self, const void* data, unsigned int len);
    void* (*result)(RZ_SHA* self, int hex, void* buf, int buflen);
};

/* A new MD5 object, or null (a null allocator gives null silently). */
RZ_API RZ_MD5* RZ_MD5_Create(RZ_Alloc* Alloctr);
/* Frees the object and sets *MD5_r to null; a null address or handle is
 * reported with an argument-check line. */
RZ_API void RZ_MD5_Free(RZ_MD5** MD5_r);

/* A new SHA-1 object; type must be RZ_SHA_TYPE_SHA1 ("SHA: Support SHA1
 * Only." otherwise). Null on failure. */
RZ_API RZ_SHA* RZ_SHA_Create(RZ_Alloc* Alloctr, int type);
/* Frees the object and sets *SHA_r to null; a null address or handle does
 * nothing. */
RZ_API void RZ_SHA_Free(RZ_SHA** SHA_r);

RZ_END_DECLS

#endif
