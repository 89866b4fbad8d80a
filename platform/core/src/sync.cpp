// Owned locks, events, waitable timers and the wait functions.
//
// Each object keeps its state in a core guarded by its own std::mutex,
// together with the parkers of the threads waiting for it. A waiting thread
// registers its parker with every object it waits for, checks them, and
// parks through the clock; a change of an object's state unparks every
// registered thread, which then checks again. Registration happens under the
// object's mutex before the check, so a change between check and park is
// never lost (the parker keeps the wake-up as a permit).
//
// Mutex cores are shared (shared_ptr) with the owner thread's list of held
// mutexes, so a thread that ends holding one can hand it over even when the
// Mutex object was destroyed meanwhile.
#include "pl/sync.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "pl/clock.h"
#include "pl/thread.h"
#include "thread_state.h"

namespace pl {
namespace detail {

struct WaitCore {
    virtual ~WaitCore() = default;
    // All four with mu held.
    // Could the thread `tid` take the object now?
    virtual bool ReadyLocked(DWORD tid, std::uint64_t now) = 0;
    // Takes it (after ReadyLocked said yes); true when it was abandoned.
    virtual bool AcquireLocked(DWORD tid) = 0;
    // Clock time at which the object becomes signalled by itself.
    virtual std::uint64_t NextDueLocked() { return kNoDeadline; }

    void WakeWaitersLocked() {
        for (Parker* p : waiters) {
            p->Unpark();
        }
    }
    void AddWaiterLocked(Parker* p) { waiters.push_back(p); }
    void RemoveWaiterLocked(Parker* p) {
        auto it = std::find(waiters.begin(), waiters.end(), p);
        if (it != waiters.end()) {
            *it = waiters.back();
            waiters.pop_back();
        }
    }

    std::mutex mu;
    std::vector<Parker*> waiters;
};

struct MutexCore : WaitCore, std::enable_shared_from_this<MutexCore> {
    explicit MutexCore(bool abandonable) : abandonable(abandonable) {}

    bool ReadyLocked(DWORD tid, std::uint64_t) override { return owner == 0 || owner == tid; }
    bool AcquireLocked(DWORD tid) override {
        if (owner == tid) {
            ++count;
            return false;
        }
        owner = tid;
        count = 1;
        if (abandonable) {
            CurrentThreadState().heldMutexes.push_back(shared_from_this());
        }
        bool was = abandoned;
        abandoned = false;
        return was;
    }
    bool ReleaseLocked(DWORD tid) {
        if (owner != tid || count == 0) {
            return false;
        }
        if (--count == 0) {
            owner = 0;
            if (abandonable) {
                auto& held = CurrentThreadState().heldMutexes;
                auto it = std::find_if(held.begin(), held.end(),
                                       [&](const auto& p) { return p.get() == this; });
                if (it != held.end()) {
                    held.erase(it);
                }
            }
            WakeWaitersLocked();
        }
        return true;
    }

    const bool abandonable;
    DWORD owner = 0;
    std::uint32_t count = 0;
    bool abandoned = false;
};

struct EventCore : WaitCore {
    EventCore(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}
    bool ReadyLocked(DWORD, std::uint64_t) override { return signalled; }
    bool AcquireLocked(DWORD) override {
        if (!manualReset) {
            signalled = false;
        }
        return false;
    }
    const bool manualReset;
    bool signalled;
};

struct TimerCore : WaitCore {
    explicit TimerCore(bool manualReset) : manualReset(manualReset) {}

    // Latches a due signal and moves the next due time past now.
    void UpdateLocked(std::uint64_t now) {
        if (!active || now < nextDue) {
            return;
        }
        signalled = true;
        if (period == 0) {
            active = false;
            nextDue = kNoDeadline;
        } else {
            nextDue += static_cast<std::uint64_t>(period) * ((now - nextDue) / period + 1);
        }
    }
    bool ReadyLocked(DWORD, std::uint64_t now) override {
        UpdateLocked(now);
        return signalled;
    }
    bool AcquireLocked(DWORD) override {
        if (!manualReset) {
            signalled = false;
        }
        return false;
    }
    std::uint64_t NextDueLocked() override { return active ? nextDue : kNoDeadline; }

    const bool manualReset;
    bool active = false;
    bool signalled = false;
    std::uint64_t nextDue = kNoDeadline;
    DWORD period = 0;
};

void AbandonHeldMutexes(std::vector<std::shared_ptr<MutexCore>>& held) {
    std::vector<std::shared_ptr<MutexCore>> cores;
    cores.swap(held);
    const DWORD tid = GetCurrentThreadId();
    for (auto& core : cores) {
        std::lock_guard<std::mutex> lk(core->mu);
        if (core->owner != tid) {
            continue;
        }
        core->owner = 0;
        core->count = 0;
        core->abandoned = true;
        core->WakeWaitersLocked();
        std::fprintf(stderr,
                     "pl: thread %u ended while holding a mutex; the next waiter takes it "
                     "as abandoned\n",
                     static_cast<unsigned>(tid));
    }
}

namespace {

// The one wait loop behind every blocking call of this file.
DWORD WaitCores(WaitCore* const* cores, std::size_t n, bool waitAll, DWORD ms) {
    if (n == 0 || n > MAXIMUM_WAIT_OBJECTS) {
        return WAIT_FAILED;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (cores[i] == nullptr) {
            return WAIT_FAILED;
        }
    }
    // waitAll locks the cores in address order, so each may appear only once.
    std::vector<WaitCore*> ordered;
    if (waitAll && n > 1) {
        ordered.assign(cores, cores + n);
        std::sort(ordered.begin(), ordered.end());
        if (std::adjacent_find(ordered.begin(), ordered.end()) != ordered.end()) {
            return WAIT_FAILED;
        }
    }

    const DWORD tid = GetCurrentThreadId();
    Parker& me = Parker::Current();
    Clock* clock = &GetClock();
    const std::uint64_t start = clock->NowMs();
    std::uint64_t deadline = ms == INFINITE ? kNoDeadline : start + ms;
    bool registered = false;       // on every core's waiter list
    bool maybeRegistered = false;  // on some of them

    auto unregister = [&] {
        if (!maybeRegistered) {
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::lock_guard<std::mutex> lk(cores[i]->mu);
            cores[i]->RemoveWaiterLocked(&me);
        }
        registered = false;
        maybeRegistered = false;
    };

    for (;;) {
        std::uint64_t now = clock->NowMs();
        std::uint64_t wakeAt = deadline;
        if (!waitAll || n == 1) {
            for (std::size_t i = 0; i < n; ++i) {
                WaitCore* c = cores[i];
                std::unique_lock<std::mutex> lk(c->mu);
                if (c->ReadyLocked(tid, now)) {
                    bool abandoned = c->AcquireLocked(tid);
                    c->RemoveWaiterLocked(&me);
                    lk.unlock();
                    unregister();
                    return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
                }
                if (!registered && ms != 0) {
                    c->AddWaiterLocked(&me);
                    maybeRegistered = true;
                }
                wakeAt = std::min(wakeAt, c->NextDueLocked());
            }
        } else {
            for (WaitCore* c : ordered) {
                c->mu.lock();
            }
            bool all = true;
            for (WaitCore* c : ordered) {
                all = all && c->ReadyLocked(tid, now);
            }
            if (all) {
                DWORD result = WAIT_OBJECT_0;
                for (std::size_t i = 0; i < n; ++i) {
                    if (cores[i]->AcquireLocked(tid) && result == WAIT_OBJECT_0) {
                        result = static_cast<DWORD>(WAIT_ABANDONED_0 + i);
                    }
                    cores[i]->RemoveWaiterLocked(&me);
                }
                registered = false;
                maybeRegistered = false;
                for (WaitCore* c : ordered) {
                    c->mu.unlock();
                }
                return result;
            }
            for (WaitCore* c : ordered) {
                if (!registered && ms != 0) {
                    c->AddWaiterLocked(&me);
                    maybeRegistered = true;
                }
                wakeAt = std::min(wakeAt, c->NextDueLocked());
                c->mu.unlock();
            }
        }
        registered = true;

        if (ms == 0 || (deadline != kNoDeadline && now >= deadline)) {
            unregister();
            return WAIT_TIMEOUT;
        }
        Clock* current = &GetClock();
        if (current != clock) {
            // The clock was replaced: a timed wait ends as timed out, an
            // infinite one goes on with the new clock.
            if (deadline != kNoDeadline) {
                unregister();
                return WAIT_TIMEOUT;
            }
            clock = current;
            continue;
        }
        clock->Park(me, wakeAt);
    }
}

}  // namespace
}  // namespace detail

// --- Waitable ---------------------------------------------------------------------------

Waitable::Waitable(std::shared_ptr<detail::WaitCore> core) : core_(std::move(core)) {}
Waitable::~Waitable() = default;

DWORD Waitable::Wait(DWORD ms) {
    detail::WaitCore* c = core_.get();
    return detail::WaitCores(&c, 1, false, ms);
}

DWORD WaitForSingleObject(Waitable& object, DWORD ms) {
    return object.Wait(ms);
}

DWORD WaitForMultipleObjects(std::span<Waitable* const> objects, bool waitAll, DWORD ms) {
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
        return WAIT_FAILED;
    }
    detail::WaitCore* cores[MAXIMUM_WAIT_OBJECTS];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == nullptr) {
            return WAIT_FAILED;
        }
        cores[i] = &objects[i]->core();
    }
    return detail::WaitCores(cores, objects.size(), waitAll, ms);
}

DWORD WaitForMultipleObjects(std::initializer_list<Waitable*> objects, bool waitAll, DWORD ms) {
    return WaitForMultipleObjects(std::span<Waitable* const>(objects.begin(), objects.size()),
                                  waitAll, ms);
}

// --- CriticalSection ------------------------------------------------------------------------

CriticalSection::CriticalSection() : core_(std::make_shared<detail::MutexCore>(false)) {}
CriticalSection::~CriticalSection() = default;

void CriticalSection::Enter() {
    detail::WaitCore* c = core_.get();
    detail::WaitCores(&c, 1, false, INFINITE);
}

bool CriticalSection::TryEnter() {
    detail::WaitCore* c = core_.get();
    return detail::WaitCores(&c, 1, false, 0) == WAIT_OBJECT_0;
}

bool CriticalSection::Leave() {
    std::lock_guard<std::mutex> lk(core_->mu);
    return core_->ReleaseLocked(GetCurrentThreadId());
}

bool CriticalSection::IsHeldByCurrentThread() const {
    std::lock_guard<std::mutex> lk(core_->mu);
    return core_->owner == GetCurrentThreadId();
}

// --- Mutex ------------------------------------------------------------------------------------

Mutex::Mutex(bool initialOwner) : Waitable(std::make_shared<detail::MutexCore>(true)) {
    if (initialOwner) {
        std::lock_guard<std::mutex> lk(mutex().mu);
        mutex().AcquireLocked(GetCurrentThreadId());
    }
}

detail::MutexCore& Mutex::mutex() const {
    return static_cast<detail::MutexCore&>(core());
}

bool Mutex::Release() {
    std::lock_guard<std::mutex> lk(mutex().mu);
    return mutex().ReleaseLocked(GetCurrentThreadId());
}

bool Mutex::IsHeldByCurrentThread() const {
    std::lock_guard<std::mutex> lk(mutex().mu);
    return mutex().owner == GetCurrentThreadId();
}

// --- Event ------------------------------------------------------------------------------------

Event::Event(bool manualReset, bool initialState)
    : Waitable(std::make_shared<detail::EventCore>(manualReset, initialState)) {}

detail::EventCore& Event::event() const {
    return static_cast<detail::EventCore&>(core());
}

void Event::Set() {
    std::lock_guard<std::mutex> lk(event().mu);
    event().signalled = true;
    event().WakeWaitersLocked();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lk(event().mu);
    event().signalled = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lk(event().mu);
    return event().signalled;
}

// --- WaitableTimer ----------------------------------------------------------------------------

WaitableTimer::WaitableTimer(bool manualReset)
    : Waitable(std::make_shared<detail::TimerCore>(manualReset)) {}

detail::TimerCore& WaitableTimer::timer() const {
    return static_cast<detail::TimerCore&>(core());
}

bool WaitableTimer::Set(std::int64_t dueMs, DWORD periodMs) {
    std::uint64_t due = dueMs < 0 ? static_cast<std::uint64_t>(-(dueMs + 1)) + 1
                                  : static_cast<std::uint64_t>(dueMs);
    std::uint64_t now = GetClock().NowMs();
    std::lock_guard<std::mutex> lk(timer().mu);
    timer().active = true;
    timer().signalled = false;
    timer().nextDue = due > kNoDeadline - 1 - now ? kNoDeadline - 1 : now + due;
    timer().period = periodMs;
    timer().WakeWaitersLocked();  // their wake-up time changed
    return true;
}

void WaitableTimer::Cancel() {
    // The signal latches lazily (at the next wait); a due time that has
    // passed already signalled the timer, and cancelling keeps that signal.
    const std::uint64_t now = GetClock().NowMs();
    std::lock_guard<std::mutex> lk(timer().mu);
    timer().UpdateLocked(now);
    timer().active = false;
    timer().nextDue = kNoDeadline;
}

}  // namespace pl
