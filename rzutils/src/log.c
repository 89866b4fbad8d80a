/*
 * The process-wide RZ log: threshold, colours, line building and output.
 *
 * All state is initialised statically (threshold warn, constant colour and
 * name tables), so there is no setup on first use that two threads could
 * race on; the threshold is an atomic so that setLevel may run while other
 * threads log. A line is built on the caller's stack and goes out in one
 * writev call, under stdout's stdio lock after a flush, so it neither mixes
 * with another thread's line nor overtakes table or dump output that stdio
 * still holds.
 */
#include <errno.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "rz/log.h"
#include "rzu_log.h"

static atomic_int g_threshold = RZ_LOG_WARN;

static const char* const kLevelName[] = {"", "debug", "info", "warn", "error", "alert"};
static const char* const kLevelColour[] = {"", "37", "32", "33", "35;1", "31"};

static int valid_line_level(int level) {
    return level >= RZ_LOG_DEBUG && level <= RZ_LOG_ALERT;
}

static int is_control(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

static int has_control(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p) {
        if (is_control(*p)) {
            return 1;
        }
    }
    return 0;
}

/* Appends message to line[used..]; with escape set, a control byte (other
 * than tab) is written as "\r", "\n" or "\xNN", and an escape that does not
 * fit is left out whole. Returns the new length. */
static size_t append_message(char* line, size_t used, const char* message, int escape) {
    static const char kHex[] = "0123456789abcdef";
    const size_t last = RZU_LOG_LINE_MAX - 1;
    for (const unsigned char* p = (const unsigned char*)message; *p != '\0' && used < last; ++p) {
        unsigned char c = *p;
        if (!escape || !is_control(c)) {
            line[used++] = (char)c;
            continue;
        }
        char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        size_t n = 4;
        if (c == '\r' || c == '\n') {
            escaped[1] = c == '\r' ? 'r' : 'n';
            n = 2;
        }
        if (used + n > last) {
            break;
        }
        memcpy(line + used, escaped, n);
        used += n;
    }
    line[used] = '\0';
    return used;
}

/* Values from peers (request paths, reply excerpts, user names) must
 * neither start a line of their own nor send escape sequences to the
 * console, so their control bytes are escaped. A format that holds control
 * bytes itself is one of the library's own fixed texts with a line end of
 * its own: it is written as it is. */
size_t rzu_log_format(char* line, int level, const char* fmt, va_list args) {
    int prefix = snprintf(line, RZU_LOG_LINE_MAX, "[%6s] ", kLevelName[level]);
    char message[RZU_LOG_LINE_MAX];
    if (vsnprintf(message, sizeof message, fmt, args) < 0) {
        message[0] = '\0';
    }
    return append_message(line, (size_t)prefix, message, !has_control(fmt));
}

/* Writes all iovecs, resuming after a partial write or an interrupt. */
static void write_all(struct iovec* iov, int count) {
    while (count > 0) {
        ssize_t n = writev(STDOUT_FILENO, iov, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; /* nowhere to report a failing console */
        }
        while (count > 0 && (size_t)n >= iov->iov_len) {
            n -= (ssize_t)iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = (char*)iov->iov_base + n;
            iov->iov_len -= (size_t)n;
        }
    }
}

void rzu_log_emit(int level, const char* module, const char* line, size_t len) {
    const char* colour = kLevelColour[level];
    struct iovec iov[8];
    int n = 0;
    iov[n].iov_base = (void*)"\033[";
    iov[n++].iov_len = 2;
    iov[n].iov_base = (void*)colour;
    iov[n++].iov_len = strlen(colour);
    iov[n].iov_base = (void*)"m";
    iov[n++].iov_len = 1;
    if (module != NULL) {
        iov[n].iov_base = (void*)module;
        iov[n++].iov_len = strlen(module);
        iov[n].iov_base = (void*)": ";
        iov[n++].iov_len = 2;
    }
    iov[n].iov_base = (void*)line;
    iov[n++].iov_len = len;
    iov[n].iov_base = (void*)"\033[0m\r\n";
    iov[n++].iov_len = 6;

    flockfile(stdout);
    fflush(stdout);
    write_all(iov, n);
    funlockfile(stdout);

    RZ_LogHook hook = RZ_Log()->hook;
    if (hook != NULL) {
        hook(level, line);
    }
}

void rzu_log_vline(int level, const char* fmt, va_list args) {
    if (!valid_line_level(level) ||
        level < atomic_load_explicit(&g_threshold, memory_order_relaxed)) {
        return;
    }
    char line[RZU_LOG_LINE_MAX];
    size_t len = rzu_log_format(line, level, fmt, args);
    rzu_log_emit(level, NULL, line, len);
}

void rzu_log_line(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    rzu_log_vline(level, fmt, args);
    va_end(args);
}

void rzu_log_vmodule(int level, const char* module, const char* fmt, va_list args) {
    if (module == NULL) {
        rzu_log_vline(level, fmt, args);
        return;
    }
    int moduleLevel = rzu_log_module_level(module);
    if (moduleLevel == 0 || level < moduleLevel) {
        return;
    }
    char line[RZU_LOG_LINE_MAX];
    size_t len = rzu_log_format(line, level, fmt, args);
    rzu_log_emit(level, module, line, len);
}

void rzu_expect_failed(const char* func, int line, const char* cond) {
    rzu_log_line(RZ_LOG_WARN, "\"%s() @ %d\" Expect Condition ( \"%s\" ).", func, line, cond);
}

void rzu_assert_failed(const char* func, const char* cond, int line) {
    rzu_log_line(RZ_LOG_ALERT, "\"%s()\" Assertion Condition ( \"%s\" ) @ %d.", func, cond, line);
    exit(1);
}

static void Log_setLevel(int level) {
    if (level >= RZ_LOG_ALL && level <= RZ_LOG_NONE) {
        atomic_store_explicit(&g_threshold, level, memory_order_relaxed);
    }
}

static int Log_getLevel(void) {
    return atomic_load_explicit(&g_threshold, memory_order_relaxed);
}

#define RZU_DEFINE_LEVEL_SLOT(name, level)   \
    static void name(const char* fmt, ...) { \
        va_list args;                        \
        va_start(args, fmt);                 \
        rzu_log_vline(level, fmt, args);     \
        va_end(args);                        \
    }

RZU_DEFINE_LEVEL_SLOT(Log_alert, RZ_LOG_ALERT)
RZU_DEFINE_LEVEL_SLOT(Log_error, RZ_LOG_ERROR)
RZU_DEFINE_LEVEL_SLOT(Log_warn, RZ_LOG_WARN)
RZU_DEFINE_LEVEL_SLOT(Log_info, RZ_LOG_INFO)
RZU_DEFINE_LEVEL_SLOT(Log_debug, RZ_LOG_DEBUG)

#define RZU_DEFINE_MODULE_SLOT(name, level)                      \
    static void name(const char* module, const char* fmt, ...) { \
        va_list args;                                            \
        va_start(args, fmt);                                     \
        rzu_log_vmodule(level, module, fmt, args);               \
        va_end(args);                                            \
    }

RZU_DEFINE_MODULE_SLOT(Log_moduleAlert, RZ_LOG_ALERT)
RZU_DEFINE_MODULE_SLOT(Log_moduleError, RZ_LOG_ERROR)
RZU_DEFINE_MODULE_SLOT(Log_moduleWarn, RZ_LOG_WARN)
RZU_DEFINE_MODULE_SLOT(Log_moduleInfo, RZ_LOG_INFO)
RZU_DEFINE_MODULE_SLOT(Log_moduleDebug, RZ_LOG_DEBUG)

static void Log_nothing(void) {}

static RZ_LogRecord g_record = {
    Log_setLevel,
    Log_getLevel,
    Log_setLevel,
    Log_getLevel,
    Log_alert,
    Log_error,
    Log_warn,
    Log_info,
    Log_debug,
    Log_nothing,
    NULL,
    NULL,
    rzu_log_dump_modules,
    rzu_log_set_module_level,
    Log_moduleAlert,
    Log_moduleError,
    Log_moduleWarn,
    Log_moduleInfo,
    Log_moduleDebug,
};

RZ_LogRecord* RZ_Log(void) {
    return &g_record;
}
