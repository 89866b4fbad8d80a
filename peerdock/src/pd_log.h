// pd_log.h - the library's console log.
//
// Every module logs through the PD_LOG* macros from any thread. A line is
// "[%6s]%s [%s] " (level name, local time "MM-DD hh:mm:ss.mmm", the tag
// "DUD2UZ"), the message and a line feed, written to standard output.
//
// Invariants:
//  1. A message below the threshold is not even formatted.
//  2. One line is one write under one lock, so lines of different threads
//     never interleave.
//  3. Writing to a standard output whose reader has gone never raises
//     SIGPIPE in the host: the signal is blocked for the write and drained.
//  4. The threshold is an atomic; any thread may change it at any time.
//  5. Texts passed as values (%s, %c) have their control characters shown
//     as escapes ("\\r", "\\n", "\\t", "\\xNN"), so a peer's or a server's
//     text can never forge a line; the format's own text, line feeds
//     included, is written as it stands.
#ifndef PEERDOCK_PD_LOG_H
#define PEERDOCK_PD_LOG_H

#include <cstddef>
#include <cstdint>

enum PdLogLevel : int32_t {
    PD_LOG_ERROR = 3,
    PD_LOG_INFO = 6,
    PD_LOG_TRACE = 7,
};

void PdLogSetThreshold(int32_t threshold);
int32_t PdLogThreshold();

inline bool PdLogOn(int32_t level) {
    return PdLogThreshold() >= level;
}

// Formats and writes one line; callers use the macros below.
void PdLogWrite(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define PD_LOG_AT(level, ...)                 \
    do {                                      \
        if (PdLogOn(level)) {                 \
            PdLogWrite((level), __VA_ARGS__); \
        }                                     \
    } while (0)
#define PD_LOGE(...) PD_LOG_AT(PD_LOG_ERROR, __VA_ARGS__)
#define PD_LOGI(...) PD_LOG_AT(PD_LOG_INFO, __VA_ARGS__)
#define PD_LOGT(...) PD_LOG_AT(PD_LOG_TRACE, __VA_ARGS__)

// A plain text and a line feed, without the prefix and whatever the
// threshold: the status file's own failure texts (values escaped as in the
// log lines).
void PdPrintPlain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text as it is (no prefix, no line feed) to the log's descriptor,
// whatever the threshold: the hole worker's punch marks.
void PdPrintRaw(const char* text);

// There is no console window to open on this platform: the first call sets
// the console flag, later calls do nothing. Every log line calls it first.
void EnsureLogConsole();
bool PdLogConsoleOpened();

// Local time as "%02d-%02d %02d:%02d:%02d.%03d" (month, day, hour, minute,
// second, millisecond) into buf, which holds at least 32 bytes; returns buf.
char* FormatLogTime(char* buf);

// Replaces the value of every attribute called name in text (name="..." or
// name='...', blanks around "=") with '*'s, so a peer's text can be logged
// without its account: "psw", "pwd", "usr".
void PdLogMaskAttr(char* text, const char* name);

// Writes len bytes to fd under the log lock with SIGPIPE held off; returns
// the bytes written or -1.
long PdLogWriteRaw(int fd, const char* data, size_t len);

// Test hooks: the descriptor lines go to (default 1, standard output), and
// a fresh console flag.
void PdLogSetFdForTest(int fd);
void PdLogResetConsoleForTest();

#endif  // PEERDOCK_PD_LOG_H
