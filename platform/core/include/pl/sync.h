// pl/sync.h: owned locks, events, waitable timers and the Win32 wait
// functions, for code written against critical sections, CreateMutex,
// CreateEvent and CreateWaitableTimer.
//
// Callable from any thread. Objects are unnamed and live in this process.
//
// Invariants:
//  (1) CriticalSection and Mutex are recursive, with an owner thread and a
//      count. Leave/Release by a thread that does not own the lock returns
//      false and changes nothing (never undefined behaviour).
//  (2) A Mutex whose owner thread ends while holding it goes to the next
//      waiter with WAIT_ABANDONED_0 (as on Windows), and the hand-over is
//      reported on stderr. A CriticalSection left by a dead owner stays held,
//      as on Windows.
//  (3) Every wait parks through the clock (pl/clock.h): timed waits end when
//      a test advances a ManualClock, and a waitable timer becomes signalled
//      at its due time on that clock. Timers have no thread of their own.
//  (4) A waitable timer is signalled when now >= its next due time; a wait
//      that succeeds on an auto-reset timer consumes the signal; the next due
//      time then is the first period boundary after now, so periods missed
//      while nobody waited collapse into one signal. Due time 0 fires at once.
//  (5) WaitForMultipleObjects with waitAll == false takes the first signalled
//      object in list order; ms == 0 polls without waiting. With waitAll it
//      takes all objects at once or none.
//
// Wait results: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i (a mutex whose owner
// ended), WAIT_TIMEOUT, or WAIT_FAILED for an empty list, a null object, more
// than MAXIMUM_WAIT_OBJECTS objects or (waitAll) one object given twice.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "pl/win.h"

namespace pl {

namespace detail {
struct WaitCore;
struct MutexCore;
struct EventCore;
struct TimerCore;
}  // namespace detail

// Something a thread can wait for: Mutex, Event, WaitableTimer.
class Waitable {
  public:
    virtual ~Waitable();
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

    // Waits for this object alone (WaitForSingleObject).
    DWORD Wait(DWORD ms = INFINITE);

    detail::WaitCore& core() const { return *core_; }

  protected:
    explicit Waitable(std::shared_ptr<detail::WaitCore> core);

  private:
    std::shared_ptr<detail::WaitCore> core_;
};

// InitializeCriticalSection: recursive, owner-tracked, not waitable.
class CriticalSection {
  public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    bool TryEnter();
    // False (and nothing changes) when the calling thread is not the owner.
    bool Leave();
    bool IsHeldByCurrentThread() const;

  private:
    std::shared_ptr<detail::MutexCore> core_;
};

// CreateMutex(NULL, initialOwner, NULL).
class Mutex : public Waitable {
  public:
    explicit Mutex(bool initialOwner = false);
    // WAIT_OBJECT_0, WAIT_ABANDONED_0 (taken over from an ended owner) or WAIT_TIMEOUT.
    DWORD Wait(DWORD ms = INFINITE) { return Waitable::Wait(ms); }
    // False (and nothing changes) when the calling thread is not the owner.
    bool Release();
    bool IsHeldByCurrentThread() const;

  private:
    detail::MutexCore& mutex() const;
};

// CreateEvent(NULL, manualReset, initialState, NULL).
class Event : public Waitable {
  public:
    Event(bool manualReset, bool initialState);
    void Set();
    void Reset();
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; an auto-reset event is reset by the wait.
    DWORD Wait(DWORD ms = INFINITE) { return Waitable::Wait(ms); }
    // Reads the state without consuming it.
    bool IsSet() const;

  private:
    detail::EventCore& event() const;
};

// CreateWaitableTimer(NULL, manualReset, NULL), driven by the clock.
class WaitableTimer : public Waitable {
  public:
    explicit WaitableTimer(bool manualReset);
    // First due time dueMs from now (a negative value, the Win32 form of a
    // relative time, counts the same), then every periodMs (0: once). Resets
    // the signalled state. Returns true.
    bool Set(std::int64_t dueMs, DWORD periodMs);
    // Stops the timer; a signal already due stays.
    void Cancel();
    DWORD Wait(DWORD ms = INFINITE) { return Waitable::Wait(ms); }

  private:
    detail::TimerCore& timer() const;
};

DWORD WaitForSingleObject(Waitable& object, DWORD ms);
DWORD WaitForMultipleObjects(std::initializer_list<Waitable*> objects, bool waitAll, DWORD ms);
DWORD WaitForMultipleObjects(std::span<Waitable* const> objects, bool waitAll, DWORD ms);

// RAII holder for CriticalSection (Enter/Leave) or Mutex (Wait/Release; an
// abandoned mutex counts as taken).
inline void AcquireLock(CriticalSection& cs) {
    cs.Enter();
}
inline void ReleaseLock(CriticalSection& cs) {
    cs.Leave();
}
inline void AcquireLock(Mutex& m) {
    m.Wait(INFINITE);
}
inline void ReleaseLock(Mutex& m) {
    m.Release();
}

template <class L>
class Lock {
  public:
    explicit Lock(L& lock) : lock_(&lock) { AcquireLock(*lock_); }
    ~Lock() { Unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    // Releases early; the destructor then does nothing.
    void Unlock() {
        if (lock_ != nullptr) {
            ReleaseLock(*lock_);
            lock_ = nullptr;
        }
    }

  private:
    L* lock_;
};

}  // namespace pl
