// Helpers shared by the RzUtils tests: standard output captured through a
// pipe, expected log lines, masking of line numbers and addresses, and a
// 16-aligned arena buffer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "rz/alloc.h"
#include "rz/log.h"

namespace rztest {

// Redirects file descriptor 1 into a pipe until Finish(); a reader thread
// drains the pipe so that large outputs never block the writer.
class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        if (pipe2(fds_, O_CLOEXEC) != 0) {
            std::abort();
        }
        saved_ = dup(STDOUT_FILENO);
        dup2(fds_[1], STDOUT_FILENO);
        close(fds_[1]);
        reader_ = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = read(fds_[0], buf, sizeof buf)) > 0) {
                text_.append(buf, static_cast<size_t>(n));
            }
        });
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    ~StdoutCapture() { Finish(); }

    // Restores standard output and returns everything written meanwhile.
    const std::string& Finish() {
        if (!finished_) {
            finished_ = true;
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            reader_.join();
            close(fds_[0]);
        }
        return text_;
    }

  private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
    bool finished_ = false;
};

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string Captured(Fn&& fn) {
    StdoutCapture capture;
    fn();
    return capture.Finish();
}

inline const char* ColourOf(int level) {
    static const char* const colours[] = {"", "37", "32", "33", "35;1", "31"};
    return colours[level];
}

inline const char* NameOf(int level) {
    static const char* const names[] = {"", " debug", "  info", "  warn", " error", " alert"};
    return names[level];
}

// The console form of one plain log line.
inline std::string LogLine(int level, const std::string& text) {
    return std::string("\033[") + ColourOf(level) + "m[" + NameOf(level) + "] " + text +
           "\033[0m\r\n";
}

// An argument-check line with its line number masked.
inline std::string ExpectLine(const std::string& func, const std::string& cond) {
    return LogLine(RZ_LOG_WARN, "\"" + func + "() @ N\" Expect Condition ( \"" + cond + "\" ).");
}

// Replaces the source line numbers of check lines ("@ 123") with "@ N".
inline std::string MaskLineNumbers(const std::string& text) {
    static const std::regex number("@ [0-9]+");
    return std::regex_replace(text, number, "@ N");
}

// Replaces printed addresses ("#<hex>," "#<hex> " and "(0x<hex>)") with ADDR.
inline std::string MaskAddresses(const std::string& text) {
    static const std::regex hashAddress("#[0-9a-f]{8,}([, ])");
    static const std::regex pointer("\\(0x[0-9a-f]+\\)");
    return std::regex_replace(std::regex_replace(text, hashAddress, "#ADDR$1"), pointer, "(ADDR)");
}

// Keeps the log threshold and hook of a test from leaking into the next.
class LogStateGuard {
  public:
    LogStateGuard() : level_(RZ_Log()->getLevel()), hook_(RZ_Log()->hook) {}
    ~LogStateGuard() {
        RZ_Log()->setLevel(level_);
        RZ_Log()->hook = hook_;
    }

  private:
    int level_;
    RZ_LogHook hook_;
};

// A 16-aligned buffer for an arena (plus an optional misalignment).
class ArenaBuffer {
  public:
    explicit ArenaBuffer(size_t len, size_t offset = 0)
        : storage_(static_cast<unsigned char*>(std::aligned_alloc(16, (len + 31) & ~size_t{15}))),
          data_(storage_ + offset),
          len_(len) {
        std::memset(storage_, 0xA5, (len + 31) & ~size_t{15});
    }
    ~ArenaBuffer() { std::free(storage_); }
    ArenaBuffer(const ArenaBuffer&) = delete;
    ArenaBuffer& operator=(const ArenaBuffer&) = delete;

    unsigned char* data() const { return data_; }
    int len() const { return static_cast<int>(len_); }

  private:
    unsigned char* storage_;
    unsigned char* data_;
    size_t len_;
};

}  // namespace rztest
