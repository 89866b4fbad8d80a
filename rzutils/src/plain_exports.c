/*
 * Exports of the library's own C helpers under names that glibc also
 * defines.
 *
 * Each one is a default-visibility alias that carries only the non-default
 * version RZUTILS_PLAIN_1 ("name@RZUTILS_PLAIN_1", a single "@"). The
 * dynamic linker binds an unversioned or glibc-versioned reference only to
 * a default version, so it never hands these to a program, to Qt, curl or
 * SQLite: exporting them plainly would have replaced glibc's functions for
 * the whole process (and our strcasestr answers null where glibc's answers
 * the text). dlvsym(handle, name, "RZUTILS_PLAIN_1") still reaches them.
 *
 * Built into the shared library only: the version node exists only in its
 * version script.
 */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "rzu_plain.h"

#if defined(__has_attribute)
#if __has_attribute(symver)
#define RZU_HAVE_SYMVER_ATTRIBUTE 1
#endif
#endif

#ifdef RZU_HAVE_SYMVER_ATTRIBUTE
#define RZU_PLAIN_EXPORT(alias, name) \
    __attribute__((visibility("default"), symver(#name "@RZUTILS_PLAIN_1")))
#else
#define RZU_PLAIN_EXPORT(alias, name)                         \
    __asm__(".symver " #alias ", " #name "@RZUTILS_PLAIN_1"); \
    __attribute__((visibility("default")))
#endif

RZU_PLAIN_EXPORT(rzu_export_rawmemchr, rawmemchr)
void* rzu_export_rawmemchr(const void* mem, int c) {
    return rz_rawmemchr(mem, c);
}

RZU_PLAIN_EXPORT(rzu_export_strcasestr, strcasestr)
char* rzu_export_strcasestr(const char* text, const char* needle) {
    return rz_strcasestr(text, needle);
}

RZU_PLAIN_EXPORT(rzu_export_strtok_r, strtok_r)
char* rzu_export_strtok_r(char* text, const char* delimiters, char** state) {
    return rz_strtok_r(text, delimiters, state);
}

RZU_PLAIN_EXPORT(rzu_export_strndup, strndup)
char* rzu_export_strndup(const char* text, size_t n) {
    return rz_strndup(text, n);
}

RZU_PLAIN_EXPORT(rzu_export_vsnprintf, vsnprintf)
int rzu_export_vsnprintf(char* buf, size_t size, const char* fmt, va_list args) {
    return rz_vsnprintf(buf, size, fmt, args);
}

RZU_PLAIN_EXPORT(rzu_export_snprintf, snprintf)
int rzu_export_snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = rz_vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}
