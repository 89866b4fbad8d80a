/*
 * Plain-named C helpers of RzUtils.
 *
 * memseek is exported under its plain name. The library's own forms of
 * snprintf, vsnprintf, strtok_r, strndup, strcasestr and rawmemchr are
 * exported only as the non-default versioned symbols
 * "<name>@RZUTILS_PLAIN_1": the dynamic linker never binds a program's or
 * another library's ordinary reference to them, so glibc keeps serving
 * those names for everyone. Reach the library's forms with
 *     dlvsym(handle, "strcasestr", "RZUTILS_PLAIN_1")
 * They differ from glibc's where noted:
 *   strcasestr(text, needle): null for an empty text, even with an empty
 *     needle (glibc returns the text);
 *   rawmemchr(mem, byte): no length bound, the byte must occur;
 *   strndup(text, n): process heap, freed with free();
 *   snprintf, vsnprintf, strtok_r: standard behaviour.
 */
#ifndef RZ_PLAIN_H
#define RZ_PLAIN_H

#include "rz/common.h"

RZ_BEGIN_DECLS

/* Address of the first occurrence of pattern[0..patternLen) within
 * mem[0..len), or null (either length 0, or the pattern longer than the
 * range). */
RZ_API void* memseek(const void* mem, size_t len, const void* pattern, size_t patternLen);

/* Versioned name of the library's own forms for dlvsym. */
#define RZ_PLAIN_VERSION "RZUTILS_PLAIN_1"

RZ_END_DECLS

#endif
