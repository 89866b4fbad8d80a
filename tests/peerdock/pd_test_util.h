// pd_test_util.h - helpers of the peerdock tests: a captured log, a
// temporary folder, a wait for a condition another thread makes true, and
// the isolation of the cloud session.
//
// Isolation: every test binary that links this library keeps the cloud
// session on loopback. Before the first test the server lists are set
// empty through the environment ("P2PSDK_TAVISVRS" and "P2PSDK_STUNSVR"
// set to ""), so nothing is sent to a built-in server, and the name cache
// asks an in-process DNS responder (pddns) that knows no name, so no query
// leaves the machine. Tests that talk to the cloud set their own lists with
// CloudScope. Punch and relay targets on loopback are allowed (the library
// refuses them in a host program).
#ifndef PEERDOCK_TESTS_PD_TEST_UTIL_H
#define PEERDOCK_TESTS_PD_TEST_UTIL_H

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvtest/temp_dir.h"

namespace pdtest {

// The engine's log line prefixes as the log test hook writes them.
inline const std::string kE = "[ ERROR]MM-DD hh:mm:ss.mmm [DUD2UZ] ";
inline const std::string kI = "[  INFO]MM-DD hh:mm:ss.mmm [DUD2UZ] ";

// Whether one of the lines is exactly this one.
inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Routes the library's log lines into a pipe while it lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops the capture (once) and returns everything written.
    const std::string& Text();
    // The captured lines with each time stamp replaced by
    // "MM-DD hh:mm:ss.mmm"; a line without the log prefix (a plain text, or
    // a prefix of the wrong form) comes back as "PLAIN: <line>".
    std::vector<std::string> Lines();

  private:
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::thread reader_;
    std::string text_;
    bool stopped_ = false;
};

using qvtest::TempDir;

std::string ReadFile(const std::string& path);

// Threads of this process.
int CountThreads();
// The same, after one thread has come and gone: a sanitizer runtime starts
// its own helper thread at the first thread start, which must not count as
// a thread the code under test left behind.
int BaselineThreads();
// The thread count once it equals expected, or after ms milliseconds: a
// thread that has been joined can stay listed for a moment while the kernel
// releases it.
int SettledThreads(int expected, int ms = 2000);

// True once done() holds (checked in a loop), false after ms milliseconds:
// for states of the code under test that no event announces.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);

// Collects events of other threads; waits are bounded so a broken test
// fails instead of hanging.
class Waitable {
  public:
    template <class F>
    void Update(F change) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            change();
        }
        cv_.notify_all();
    }
    // True when done() held within ms.
    bool WaitFor(const std::function<bool()>& done, int ms = 10000);
    std::mutex& lock() { return lock_; }

  private:
    std::mutex lock_;
    std::condition_variable cv_;
};

}  // namespace pdtest

namespace pddns {
class DnsResponder;
}

namespace pdtest {

// The DNS responder of the isolation (empty table unless a test fills it;
// a test that does empties it again).
pddns::DnsResponder& IsolationDns();

// Settings of one cloud test, restored when it ends: the server lists in
// the environment (read at each start), the time scale and the ports the
// library assumes for servers given without one.
class CloudScope {
  public:
    CloudScope();
    ~CloudScope();
    CloudScope(const CloudScope&) = delete;
    CloudScope& operator=(const CloudScope&) = delete;

    void SetLists(const std::string& tavi, const std::string& stun);
    void SetTimeScale(int32_t divisor);
    void SetCloudPort(uint16_t port);
    void SetStunPort(uint16_t port);
    void SetListPort(uint16_t port);
};

}  // namespace pdtest

#endif  // PEERDOCK_TESTS_PD_TEST_UTIL_H
