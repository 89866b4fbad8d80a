/*
 * The library's own sleeps under internal names. The exported plain names
 * (plain_exports.c) are versioned aliases of these, so the process keeps
 * glibc's sleep and usleep for everyone else.
 */
#ifndef RZE_PLAIN_H
#define RZE_PLAIN_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* glibc's vsnprintf, reached from a translation unit that does not define
 * the versioned alias of the same name. */
int rz_vsnprintf(char* buf, size_t size, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

/* Sleep the whole time, resuming after a signal interrupted them. */
void rz_sleep(unsigned int seconds);
void rz_usleep(unsigned int microseconds);

#ifdef __cplusplus
}
#endif

#endif
