/*
 * The library's own string helpers under internal names.
 *
 * The library calls these names itself; the exported plain names
 * (plain_exports.c) are versioned aliases of them, so no program's use of
 * glibc's functions of the same names is affected.
 */
#ifndef RZU_PLAIN_H
#define RZU_PLAIN_H

#include <stdarg.h>
#include <stddef.h>

#include "rz/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Address of the first byte equal to c; c must occur. */
void* rz_rawmemchr(const void* mem, int c);
/* First position of needle in text ignoring ASCII case; null for an empty
 * text or no match; an empty needle matches at the start of a non-empty
 * text. */
char* rz_strcasestr(const char* text, const char* needle);
char* rz_strtok_r(char* text, const char* delimiters, char** state);
/* At most n characters and a NUL, on the process heap; null when short. */
char* rz_strndup(const char* text, size_t n);
int rz_snprintf(char* buf, size_t size, const char* fmt, ...) RZ_PRINTF(3, 4);
int rz_vsnprintf(char* buf, size_t size, const char* fmt, va_list args) RZ_PRINTF(3, 0);

/* Copies text without its leading and trailing spaces (the space character
 * only) into buffer, cut to size - 1 characters, and returns buffer; null
 * with the buffer untouched when text is longer than size. The caller
 * passes a cleared buffer. */
char* TrimSpaces(const char* text, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
