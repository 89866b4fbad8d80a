/*
 * Exports of the library's helpers under names that glibc also defines.
 *
 * Each one is a default-visibility alias that carries only the non-default
 * version RZEMBEDDED_PLAIN_1 ("name@RZEMBEDDED_PLAIN_1", a single "@").
 * The dynamic linker binds an unversioned or glibc-versioned reference
 * only to a default version, so these never replace glibc's sleep or
 * snprintf for the main program, Qt or curl (our sleep returns no value,
 * glibc's returns the seconds left). dlvsym(handle, name,
 * "RZEMBEDDED_PLAIN_1") still reaches them.
 *
 * Built into the shared library only: the version node exists only in its
 * version script.
 */
#include <stdarg.h>
#include <stddef.h>

#include "rze_plain.h"

#if defined(__has_attribute)
#if __has_attribute(symver)
#define RZE_HAVE_SYMVER_ATTRIBUTE 1
#endif
#endif

#ifdef RZE_HAVE_SYMVER_ATTRIBUTE
#define RZE_PLAIN_EXPORT(alias, name) \
    __attribute__((visibility("default"), symver(#name "@RZEMBEDDED_PLAIN_1")))
#else
#define RZE_PLAIN_EXPORT(alias, name)                            \
    __asm__(".symver " #alias ", " #name "@RZEMBEDDED_PLAIN_1"); \
    __attribute__((visibility("default")))
#endif

RZE_PLAIN_EXPORT(rze_export_sleep, sleep)
void rze_export_sleep(unsigned int seconds) {
    rz_sleep(seconds);
}

RZE_PLAIN_EXPORT(rze_export_usleep, usleep)
void rze_export_usleep(unsigned int microseconds) {
    rz_usleep(microseconds);
}

RZE_PLAIN_EXPORT(rze_export_vsnprintf, vsnprintf)
int rze_export_vsnprintf(char* buf, size_t size, const char* fmt, va_list args) {
    return rz_vsnprintf(buf, size, fmt, args);
}

RZE_PLAIN_EXPORT(rze_export_snprintf, snprintf)
int rze_export_snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = rz_vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}
