/*
 * Internal entry points of the RZ log for the library's own sources.
 *
 * rzu_log_line prints one plain line under the threshold rules, exactly as
 * the record's alert..debug slots do. rzu_log_stdout_flush_write writes
 * bytes to standard output after flushing what stdio holds, so table and
 * dump output (stdio) and log lines (direct writes) keep their order.
 */
#ifndef RZU_LOG_H
#define RZU_LOG_H

#include <stdarg.h>
#include <stddef.h>

#include "rz/log.h"

#ifdef __cplusplus
extern "C" {
#endif

void rzu_log_line(int level, const char* fmt, ...) RZ_PRINTF(2, 3);
void rzu_log_vline(int level, const char* fmt, va_list args) RZ_PRINTF(2, 0);

/* Module line: printed only for a registered module at or above its level
 * (a null module makes a plain line). */
void rzu_log_vmodule(int level, const char* module, const char* fmt, va_list args) RZ_PRINTF(3, 0);

/* Builds "[%6s] " and the message into line (RZU_LOG_LINE_MAX bytes, NUL
 * included), cut to fit; returns the length. */
enum { RZU_LOG_LINE_MAX = 1024 };
size_t rzu_log_format(char* line, int level, const char* fmt, va_list args) RZ_PRINTF(3, 0);

/* Emits a formatted line: colour, optional "module: ", text, reset and
 * CR LF in one write; then the hook. */
void rzu_log_emit(int level, const char* module, const char* line, size_t len);

/* Module registry (log_modules.c). */
int rzu_log_module_level(const char* module); /* level, or 0 when unregistered */
void rzu_log_dump_modules(void);
int rzu_log_set_module_level(const char* name, int level);

/* Argument checks and assertions (check.h). */
void rzu_expect_failed(const char* func, int line, const char* cond);
void rzu_assert_failed(const char* func, const char* cond, int line) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
