// Helpers shared by the RzEmbedded tests: the log lines a test caused
// (through the RZ log hook), masking of source line numbers, a 16-aligned
// buffer for allocators, and a deadline-bounded wait for a condition that
// another thread makes true.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "rz/log.h"

namespace rzetest {

struct LogLine {
    int level;
    std::string text;  // without the "[level] " prefix
};

// Records every printed RZ log line from construction to destruction and
// lowers the threshold to debug meanwhile. Install it before the test
// starts threads that log: the hook slot is not guarded.
class LogCapture {
  public:
    LogCapture() : level_(RZ_Log()->getLevel()), hook_(RZ_Log()->hook) {
        Current() = this;
        RZ_Log()->setLevel(RZ_LOG_DEBUG);
        RZ_Log()->hook = &LogCapture::Hook;
    }
    ~LogCapture() {
        RZ_Log()->hook = hook_;
        RZ_Log()->setLevel(level_);
        Current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Texts of the lines, line numbers of check lines masked as "@ N".
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const LogLine& line : Lines()) {
            texts.push_back(MaskLineNumbers(line.text));
        }
        return texts;
    }

    bool Has(const std::string& text) const {
        for (const std::string& t : Texts()) {
            if (t == text) {
                return true;
            }
        }
        return false;
    }

    bool Contains(const std::string& part) const {
        for (const std::string& t : Texts()) {
            if (t.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

    static std::string MaskLineNumbers(const std::string& text) {
        static const std::regex number("@ [0-9]+");
        return std::regex_replace(text, number, "@ N");
    }

  private:
    static LogCapture*& Current() {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Hook(int level, const char* text) {
        LogCapture* self = Current();
        if (self == nullptr) {
            return;
        }
        std::string line(text);
        size_t prefix = line.find("] ");
        if (prefix != std::string::npos) {
            line.erase(0, prefix + 2);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back({level, line});
    }

    int level_;
    RZ_LogHook hook_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// The argument-check line of a function, line number masked.
inline std::string Expect(const std::string& func, const std::string& cond) {
    return "\"" + func + "() @ N\" Expect Condition ( \"" + cond + "\" ).";
}

// A 16-aligned buffer for an allocator block.
class AlignedBuffer {
  public:
    explicit AlignedBuffer(size_t len)
        : data_(static_cast<unsigned char*>(std::aligned_alloc(16, (len + 15) & ~size_t{15}))),
          len_(len) {
        std::memset(data_, 0xA5, len);
    }
    ~AlignedBuffer() { std::free(data_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    unsigned char* data() const { return data_; }
    int len() const { return static_cast<int>(len_); }

  private:
    unsigned char* data_;
    size_t len_;
};

// Waits until cond() holds, re-checking every millisecond, for at most
// limit; true when it held. For states another thread reaches that offer
// nothing to block on (a pool slot turning free).
inline bool WaitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace rzetest
