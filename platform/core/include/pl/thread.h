// pl/thread.h: the station's worker threads.
//
// The Windows code creates every worker suspended, sets it to delete itself
// and resumes it; here that is StartWorker, which starts a detached thread
// and says whether it started. Thread is for the few places that keep a
// reference (a suspended start, a join, an exit code).
//
// Invariants:
//  (1) Each pl thread names itself (the first 15 bytes of its name, never
//      splitting a GBK character), installs an alternate signal stack for the
//      crash handler, runs its body, then its AtThreadExit hooks (last
//      registered first), then hands over as abandoned every pl::Mutex it
//      still holds, and only then counts as ended (Join returns).
//  (2) A thread owns a reference to its own Thread object until it ends
//      ("auto-delete"); a shared_ptr or weak_ptr kept by others stays valid
//      after the end and reports IsRunning() == false.
//  (3) An exception that leaves a thread body ends the process through
//      std::terminate, so the crash handler reports it as on Windows.
//  (4) Creation failures (system limits, or test::FailNextThreadCreation)
//      are reported by the result, never by an exception.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "pl/sync.h"
#include "pl/win.h"

namespace pl {

// Starts a detached worker; false when the thread cannot be created.
bool StartWorker(const char* name, std::function<void()> body);

class Thread : public std::enable_shared_from_this<Thread> {
  public:
    // Creates the thread; with `suspended` its body waits for Resume().
    // nullptr when the thread cannot be created.
    static std::shared_ptr<Thread> Begin(std::function<unsigned()> body, bool suspended,
                                         const char* name);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lets a suspended thread run its body; later calls do nothing.
    void Resume();
    // True until the thread has ended (a suspended thread is running).
    bool IsRunning() const;
    // The system thread id (gettid) of the thread.
    DWORD Id() const { return id_; }
    // Waits (through the clock) until the thread has ended; false on time-out.
    bool Join(DWORD ms = INFINITE);
    // The body's result once ended, STILL_ACTIVE before.
    DWORD ExitCode() const;
    // Waitable that is signalled when the thread has ended.
    Event& EndEvent() { return ended_; }

  private:
    Thread() = default;
    static void* Trampoline(void* arg) noexcept;
    void Run() noexcept;

    std::function<unsigned()> body_;
    char name_[16] = {};
    DWORD id_ = 0;
    std::atomic<DWORD> exitCode_{STILL_ACTIVE};
    Event started_{true, false};
    Event resumed_{true, false};
    Event ended_{true, false};
    std::shared_ptr<Thread> self_;  // the thread's own reference, dropped at its end
};

// gettid() of the calling thread.
DWORD GetCurrentThreadId();

// Runs fn when the calling thread ends (any thread, pl or not; for the main
// thread at a normal exit). The window layer destroys the windows a dying
// thread still owns through it.
void AtThreadExit(std::function<void()> fn);

// Sets the name the system shows for the calling thread (15 bytes at most).
void SetCurrentThreadName(const char* name);

namespace test {
// The next n thread creations (StartWorker, Thread::Begin) fail as if the
// system had no resources left; drives the "cannot be created" branches.
void FailNextThreadCreation(int n = 1);
}  // namespace test

}  // namespace pl
