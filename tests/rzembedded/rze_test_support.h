// Helpers shared by the RzEmbedded tests: the log lines a test caused
// (through the RZ log hook) and a deadline-bounded wait for a condition
// that another thread makes true, next to the shared RZ helpers (captured
// standard output, check-line texts, masking, aligned buffers).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rz/log.h"
#include "rz_test_common.h"

namespace rzetest {

using rztest::AlignedBuffer;
using rztest::StdoutCapture;

struct LogLine {
    int level;
    std::string text;  // without the "[level] " prefix
};

// Records every printed RZ log line from construction to destruction and
// lowers the threshold to debug meanwhile. Install it before the test
// starts threads that log: the hook slot is not guarded.
class LogCapture {
  public:
    LogCapture() {
        Current() = this;
        RZ_Log()->setLevel(RZ_LOG_DEBUG);
        RZ_Log()->hook = &LogCapture::Hook;
    }
    // The guard member restores the threshold and hook after this.
    ~LogCapture() { Current() = nullptr; }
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
            texts.push_back(rztest::MaskLineNumbers(line.text));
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

    rztest::LogStateGuard saved_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// The argument-check line of a function, line number masked.
inline std::string Expect(const std::string& func, const std::string& cond) {
    return rztest::ExpectText(func, cond);
}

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

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace rzetest
