// pd_log.cpp - console log lines, one write each.
#include "pd_log.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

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

// Control characters of a logged value, shown as escapes ("\\r", "\\n",
// "\\t", "\\xNN"): a text from a peer or a server can then never start a
// line of its own, whatever it holds. Bytes from 0x80 up stay as they are.
void AppendEscaped(std::string* out, const char* text, size_t len) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F) {
            out->push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\r') {
            out->append("\\r");
        } else if (c == '\t') {
            out->append("\\t");
        } else {
            const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            out->append(escape, sizeof(escape));
        }
    }
}

// One value converted by its directive (a single conversion, no '*').
template <typename T>
void AppendValue(std::string* out, const std::string& directive, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    char small[64];
    int n = std::snprintf(small, sizeof(small), directive.c_str(), value);
    if (n <= 0) {
        return;
    }
    if (static_cast<size_t>(n) < sizeof(small)) {
        out->append(small, static_cast<size_t>(n));
        return;
    }
    size_t at = out->size();
    out->resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(&(*out)[at], static_cast<size_t>(n) + 1, directive.c_str(), value);
    out->resize(at + static_cast<size_t>(n));
#pragma GCC diagnostic pop
}

// The next integer argument, of the type its length modifier names
// (signed for %d and %i, unsigned for the others), converted by its directive.
template <bool Signed>
void AppendInteger(std::string* out, const std::string& directive, const std::string& mod,
                   va_list* ap) {
    using Long = std::conditional_t<Signed, long, unsigned long>;
    using LongLong = std::conditional_t<Signed, long long, unsigned long long>;
    using Size = std::conditional_t<Signed, ptrdiff_t, size_t>;
    using Max = std::conditional_t<Signed, intmax_t, uintmax_t>;
    using Int = std::conditional_t<Signed, int, unsigned>;
    if (mod == "l") {
        AppendValue(out, directive, va_arg(*ap, Long));
    } else if (mod == "ll" || mod == "q") {
        AppendValue(out, directive, va_arg(*ap, LongLong));
    } else if (mod == "z" || mod == "t") {
        AppendValue(out, directive, va_arg(*ap, Size));
    } else if (mod == "j") {
        AppendValue(out, directive, va_arg(*ap, Max));
    } else {
        AppendValue(out, directive, va_arg(*ap, Int));
    }
}

// A text value: its first precision bytes (all without one), escaped, then
// padded to the width.
void AppendText(std::string* out, const char* text, int precision, int width, bool left) {
    if (text == nullptr) {
        text = "(null)";
    }
    size_t len = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
    std::string escaped;
    AppendEscaped(&escaped, text, len);
    size_t pad = width > 0 && static_cast<size_t>(width) > escaped.size()
                     ? static_cast<size_t>(width) - escaped.size()
                     : 0;
    if (!left) {
        out->append(pad, ' ');
    }
    out->append(escaped);
    if (left) {
        out->append(pad, ' ');
    }
}

// The message of format and args into out as vsnprintf would write it,
// except that texts (%s, %c) have their control characters escaped. The
// format's own text, line feeds included, is kept as written. Throws
// std::bad_alloc when memory runs out.
void FormatMessage(std::string* out, const char* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* literal = p;
            while (*p != '\0' && *p != '%') {
                ++p;
            }
            out->append(literal, static_cast<size_t>(p - literal));
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out->push_back('%');
            ++p;
            continue;
        }
        std::string directive = "%";
        bool left = false;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            left = left || *p == '-';
            directive.push_back(*p++);
        }
        int width = -1;
        if (*p == '*') {
            width = va_arg(ap, int);
            if (width < 0) {
                left = true;
                width = width == INT_MIN ? INT_MAX : -width;
                directive.push_back('-');
            }
            directive += std::to_string(width);
            ++p;
        } else {
            const char* digits = p;
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
            if (p != digits) {
                directive.append(digits, static_cast<size_t>(p - digits));
                width = std::atoi(digits);
            }
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = va_arg(ap, int);
                ++p;
            } else {
                precision = 0;
                while (*p >= '0' && *p <= '9') {
                    precision = precision < 100000000 ? precision * 10 + (*p - '0') : precision;
                    ++p;
                }
            }
            if (precision >= 0) {
                directive += "." + std::to_string(precision);
            }
        }
        const char* length = p;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) {
            ++p;
        }
        std::string mod(length, static_cast<size_t>(p - length));
        directive += mod;
        char conversion = *p;
        if (conversion == '\0') {
            out->append(start);  // a cut conversion at the end: as written
            break;
        }
        ++p;
        directive.push_back(conversion);
        switch (conversion) {
            case 's':
                AppendText(out, va_arg(ap, const char*), precision, width, left);
                break;
            case 'c': {
                const char c = static_cast<char>(va_arg(ap, int));
                AppendText(out, &c, 1, width, left);
                break;
            }
            case 'd':
            case 'i':
                AppendInteger<true>(out, directive, mod, &ap);
                break;
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                AppendInteger<false>(out, directive, mod, &ap);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (mod == "L") {
                    AppendValue(out, directive, va_arg(ap, long double));
                } else {
                    AppendValue(out, directive, va_arg(ap, double));
                }
                break;
            case 'p':
                AppendValue(out, directive, va_arg(ap, void*));
                break;
            default:
                // Nothing the library writes (%n included): the rest of the
                // format as written, no value read.
                out->append(start);
                va_end(ap);
                return;
        }
    }
    va_end(ap);
}

// prefix, the message and a line feed in one write; a line for which no
// memory is left is dropped.
void WriteFormatted(const char* prefix, const char* format, va_list args) {
    try {
        std::string line = prefix;
        FormatMessage(&line, format, args);
        line.push_back('\n');
        PdLogWriteRaw(kCurrentLogFd, line.data(), line.size());
    } catch (const std::bad_alloc&) {
    }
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
