// pd_log.cpp - console log lines, one write each.
#include "pd_log.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<int32_t> g_threshold{6};
std::atomic<bool> g_console{false};
std::atomic<int> g_fd{STDOUT_FILENO};
std::mutex g_write_lock;
// PdLogWriteRaw's fd for "the log's descriptor", read under the write lock
// so that a switch of the descriptor never meets a write in progress.
constexpr int kCurrentLogFd = -2;

const char* LevelName(int32_t level) {
    switch (level) {
        case PD_LOG_ERROR:
            return "ERROR";
        case PD_LOG_INFO:
            return "INFO";
        default:
            return "TRACE";
    }
}

// Most lines fit here; longer ones take a heap buffer so that they still go
// out in one write.
constexpr size_t kLineStack = 1024;

void WriteFormatted(const char* prefix, const char* format, va_list args) {
    char stack[kLineStack];
    size_t prefix_len = std::strlen(prefix);
    if (prefix_len >= sizeof(stack)) {
        prefix_len = 0;
    }
    std::memcpy(stack, prefix, prefix_len);
    va_list copy;
    va_copy(copy, args);
    int text_len = std::vsnprintf(stack + prefix_len, sizeof(stack) - prefix_len, format, copy);
    va_end(copy);
    if (text_len < 0) {
        return;
    }
    char* line = stack;
    char* heap = nullptr;
    size_t total = prefix_len + static_cast<size_t>(text_len) + 1;  // with the line feed
    if (total + 1 > sizeof(stack)) {
        heap = static_cast<char*>(std::malloc(total + 1));
        if (heap != nullptr) {
            std::memcpy(heap, prefix, prefix_len);
            std::vsnprintf(heap + prefix_len, total - prefix_len, format, args);
            line = heap;
        } else {
            total = sizeof(stack) - 1;  // cut the text, keep the line whole
        }
    }
    line[total - 1] = '\n';
    PdLogWriteRaw(kCurrentLogFd, line, total);
    std::free(heap);
}

}  // namespace

void PdLogSetThreshold(int32_t threshold) {
    g_threshold.store(threshold, std::memory_order_relaxed);
}

int32_t PdLogThreshold() {
    return g_threshold.load(std::memory_order_relaxed);
}

void EnsureLogConsole() {
    g_console.store(true, std::memory_order_relaxed);
}

bool PdLogConsoleOpened() {
    return g_console.load(std::memory_order_relaxed);
}

char* FormatLogTime(char* buf) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    std::snprintf(buf, 32, "%02d-%02d %02d:%02d:%02d.%03d", local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return buf;
}

long PdLogWriteRaw(int fd, const char* data, size_t len) {
    // A host whose standard output is a pipe to a reader that has gone must
    // not be killed by SIGPIPE: hold the signal off for this thread, and
    // take back a SIGPIPE that our own write raised.
    sigset_t pipe_set;
    sigset_t old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    long written = 0;
    bool broken_pipe = false;
    {
        std::lock_guard<std::mutex> guard(g_write_lock);
        if (fd == kCurrentLogFd) {
            fd = g_fd.load();
        }
        while (static_cast<size_t>(written) < len) {
            ssize_t n = ::write(fd, data + written, len - static_cast<size_t>(written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                broken_pipe = errno == EPIPE;
                written = -1;
                break;
            }
            written += n;
        }
    }
    if (broken_pipe && !was_pending) {
        struct timespec zero {};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    return written;
}

void PdLogWrite(int32_t level, const char* format, ...) {
    if (!PdLogOn(level)) {
        return;
    }
    EnsureLogConsole();
    char stamp[32];
    FormatLogTime(stamp);
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "[%6s]%s [%s] ", LevelName(level), stamp, "DUD2UZ");
    va_list args;
    va_start(args, format);
    WriteFormatted(prefix, format, args);
    va_end(args);
}

void PdPrintPlain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteFormatted("", format, args);
    va_end(args);
}

void PdPrintRaw(const char* text) {
    PdLogWriteRaw(kCurrentLogFd, text, std::strlen(text));
}

void PdLogSetFdForTest(int fd) {
    // Under the write lock: once this returns, no line goes to the old one.
    std::lock_guard<std::mutex> guard(g_write_lock);
    g_fd.store(fd < 0 ? STDOUT_FILENO : fd);
}

void PdLogResetConsoleForTest() {
    g_console.store(false);
}

void PdLogMaskAttr(char* text, const char* name) {
    if (text == nullptr || name == nullptr || name[0] == '\0') {
        return;
    }
    size_t name_len = std::strlen(name);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (char* at = std::strstr(text, name); at != nullptr; at = std::strstr(at + name_len, name)) {
        char* p = at + name_len;
        while (blank(*p)) {
            ++p;
        }
        if (*p != '=') {
            continue;
        }
        ++p;
        while (blank(*p)) {
            ++p;
        }
        if (*p != '"' && *p != '\'') {
            continue;
        }
        char quote = *p++;
        for (; *p != '\0' && *p != quote; ++p) {
            *p = '*';
        }
    }
}
