// Helpers both RZ test folders (tests/rzutils, tests/rzembedded) use:
// standard output captured through a pipe, the text of an argument-check
// line, masking of its line number, the RZ log state kept across a test,
// and a 16-aligned buffer for the allocators. Header only; tests call them
// from the test's own thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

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

// The text of a function's argument-check line (without the level prefix),
// its line number masked as MaskLineNumbers leaves it.
inline std::string ExpectText(const std::string& func, const std::string& cond) {
    return "\"" + func + "() @ N\" Expect Condition ( \"" + cond + "\" ).";
}

// Replaces the source line numbers of check lines ("@ 123") with "@ N".
inline std::string MaskLineNumbers(const std::string& text) {
    static const std::regex number("@ [0-9]+");
    return std::regex_replace(text, number, "@ N");
}

// Keeps the log threshold and hook of a test from leaking into the next.
class LogStateGuard {
  public:
    LogStateGuard() : level_(RZ_Log()->getLevel()), hook_(RZ_Log()->hook) {}
    ~LogStateGuard() {
        RZ_Log()->setLevel(level_);
        RZ_Log()->hook = hook_;
    }
    LogStateGuard(const LogStateGuard&) = delete;
    LogStateGuard& operator=(const LogStateGuard&) = delete;

  private:
    int level_;
    RZ_LogHook hook_;
};

// A 16-aligned buffer for an arena or allocator block, filled with 0xA5;
// offset misaligns its start on purpose.
class AlignedBuffer {
  public:
    explicit AlignedBuffer(size_t len, size_t offset = 0)
        : size_(std::max(size_t{16}, (offset + len + 15) & ~size_t{15})),
          storage_(static_cast<unsigned char*>(std::aligned_alloc(16, size_))),
          data_(storage_ + offset),
          len_(len) {
        std::memset(storage_, 0xA5, size_);
    }
    ~AlignedBuffer() { std::free(storage_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    unsigned char* data() const { return data_; }
    int len() const { return static_cast<int>(len_); }

  private:
    size_t size_;
    unsigned char* storage_;
    unsigned char* data_;
    size_t len_;
};

}  // namespace rztest
