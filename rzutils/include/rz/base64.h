/*
 * Base64 (RFC 4648 section 4 alphabet, "=" padding, no line breaks).
 *
 * Stateless; no allocator, no log line; safe on any number of threads.
 * Every failure returns -1 before anything is written.
 *
 * Encoding needs a capacity of at least floor(4 * len / 3) + 5 bytes and
 * writes the text and a NUL. Decoding skips every byte that is not an
 * alphabet character or "="; the counted characters must be a non-empty
 * multiple of 4, the capacity at least count / 4 * 3; only the last group's
 * padding shortens the result (a "=" elsewhere is a zero value). Decoded
 * output is not terminated.
 */
#ifndef RZ_BASE64_H
#define RZ_BASE64_H

#include "rz/common.h"

RZ_BEGIN_DECLS

/* *size: capacity of buf on entry, text length on success. 0 or -1. */
RZ_API int RZ_Base64_Encode(const void* data, int len, char* buf, int* size);
/* *size: capacity of buf on entry, decoded length on success. 0 or -1. */
RZ_API int RZ_Base64_Decode(const char* text, void* buf, int* size);
/* The same with the capacity by value: the length, or -1. */
RZ_API int RZ_Base64_EncodeV2(const void* data, int len, char* buf, int capacity);
RZ_API int RZ_Base64_DecodeV2(const char* text, void* buf, int capacity);

RZ_END_DECLS

#endif
