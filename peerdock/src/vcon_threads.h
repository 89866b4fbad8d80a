// vcon_threads.h - the relay and replay threads of one session's virtual
// connections, kept so that the session's end can join them.
//
// A vcon worker ends on its own (its tunnel closed, its replay over, its
// vcon destroyed) and the session learns of it only through the Workers
// count, which the worker lowers as its last touch of the session. The
// thread itself still has a few instructions of library code to run after
// that; joining every one of them before the session is freed keeps the
// promise that no library code runs after P2PSDKDeinit.
//
// Threads: Reserve, Add and Reap come from the session's receive path
// (which alone starts vcon workers), JoinAll from the session's end after
// its receive paths; never two at once, so the set has no lock.
//
// Invariant: every thread in the set is joinable and joined exactly once
// (by Reap when it has ended, or by JoinAll).
#ifndef PEERDOCK_VCON_THREADS_H
#define PEERDOCK_VCON_THREADS_H

#include <pthread.h>

#include <cstddef>

class VconThreads {
  public:
    VconThreads() = default;
    ~VconThreads();  // joins what is left, frees the set
    VconThreads(const VconThreads&) = delete;
    VconThreads& operator=(const VconThreads&) = delete;

    // Room for one more thread, so that Add cannot fail after the thread
    // exists: false when memory ran out.
    bool Reserve();
    // Takes thread into the set (after a successful Reserve).
    void Add(pthread_t thread);
    // Joins the threads that have ended; the others stay.
    void Reap();
    // Waits for every thread in the set.
    void JoinAll();
    size_t size() const { return count_; }

  private:
    pthread_t* threads_ = nullptr;
    size_t count_ = 0;
    size_t cap_ = 0;
};

#endif  // PEERDOCK_VCON_THREADS_H
