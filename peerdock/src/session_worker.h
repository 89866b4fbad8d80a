// session_worker.h - the worker thread of a session (the live sender; the
// replay and virtual-connection workers follow the same rule): how it
// starts, how it ends without losing a start, and how the session's end
// waits for it.
//
// A worker works on its session until it has nothing left to do, then
// ends; a later request starts a new one. pthread_create may let the new
// thread run, and even end, before it returns, so no thread handle can say
// whether a worker is still at work. A running mark can:
//  1. The session's receive path asks for a worker with Request after it
//     has written the request into the session (fields, then flags). When
//     the mark was clear, Request sets it and starts a thread; when a
//     worker is at work, Request only marks that a request came.
//  2. The worker ends with Release, its last touch of the session. When a
//     request came since the worker last looked, Release refuses: the
//     worker goes round again and takes the request up from the session's
//     flags. So a request is never lost between "the worker decided to
//     end" and "the receive path saw it at work".
//  3. A start that fails clears the mark again.
//  4. The threads are joinable: Request reaps a worker that has ended
//     before it starts the next, and Join (the session's end, after its
//     receive paths) waits for the last one. So no thread of a session
//     outlives it, and no library code runs after P2PSDKDeinit.
//
// Threads: Request and Join come from one thread at a time (the session's
// receive path, then its end); Release from the worker; Busy from anyone.
#ifndef PEERDOCK_SESSION_WORKER_H
#define PEERDOCK_SESSION_WORKER_H

#include <pthread.h>

#include <atomic>
#include <cstddef>

// Stack of every session worker.
constexpr size_t kSessionWorkerStack = size_t{1} << 20;

class SessionWorker {
  public:
    enum Result {
        kStarted,     // a new worker runs
        kAtWork,      // the running worker takes the request up
        kAttrFailed,  // no thread: its attributes could not be set up
        kStartFailed  // no thread: it could not be created
    };

    SessionWorker() = default;
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;

    // Asks for a worker running body(arg); what names it for the test
    // hook. On a failure *error holds the error number.
    Result Request(void* (*body)(void*), void* arg, const char* what, int* error);
    // The worker's last touch of the session: true when the mark is clear
    // and the worker must end without touching the session again; false
    // when it must go round again.
    bool Release();
    // Waits for the worker to end and reaps it.
    void Join();
    // True while a worker is at work.
    bool Busy() const { return state_.load() != kIdle; }

  private:
    enum State { kIdle = 0, kRunning = 1, kRequested = 2 };

    std::atomic<int> state_{kIdle};
    pthread_t thread_{};     // the receive path's and the end's only
    bool joinable_ = false;  // likewise
};

// Test hook: called before each worker start with its name; a non-zero
// result is taken as the start's error number and no thread is made
// (null = threads start for real). Fuzzing records starts this way.
void PdSetSessionWorkerHookForTest(int (*hook)(const char* what));
// The hook's answer for a start named what, 0 when no hook is set: the
// virtual-connection workers (vcon.h) start through the same hook.
int PdSessionWorkerHookResult(const char* what);

#endif  // PEERDOCK_SESSION_WORKER_H
