// The real clock, the manual test clock and the per-thread parker.
//
// Design: every blocking wait of pl loops "check condition, park until
// deadline"; the object that could satisfy the condition keeps a list of
// parked threads and unparks them on a change. The clock decides how a park
// with a deadline ends: the real clock waits on a condition variable with a
// CLOCK_MONOTONIC time-out, the manual clock keeps the deadlines in a sorted
// map and ends parks only when a test moves time past them.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>

#include "pl/clock.h"
#include "thread_state.h"

namespace pl {
namespace detail {

struct ManualClockState : std::enable_shared_from_this<ManualClockState> {
    std::mutex mu;
    std::condition_variable changed;  // sleepers registered/left, woken thread settled
    std::uint64_t now = 0;
    std::chrono::system_clock::time_point wall;
    std::uint64_t seq = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, Parker*> sleepers;  // (deadline, seq)
    std::set<Parker*> parked;                                             // every parked thread
    Parker* pending = nullptr;  // woken by a step, not yet parked again or ended
    std::thread::id driver;
    std::chrono::milliseconds settleTimeout{2000};
    bool moveWall = true;  // SetNowMs moves the monotonic time only

    // The thread of `p` reached a park (or ended): a step waiting for it may go on.
    void NoteSettledLocked(Parker& p) {
        if (p.settleFor_.get() == this) {
            p.settleFor_.reset();
        }
        if (pending == &p) {
            pending = nullptr;
            changed.notify_all();
        }
    }

    void MoveTo(std::uint64_t t) {
        if (t > now) {
            if (moveWall) {
                wall += std::chrono::milliseconds(t - now);
            }
            now = t;
        }
    }

    // Wakes the earliest sleeper at its deadline and waits until it settles.
    void StepLocked(std::unique_lock<std::mutex>& lk) {
        auto it = sleepers.begin();
        Parker* p = it->second;
        MoveTo(it->first.first);
        sleepers.erase(it);
        p->registered_ = false;
        p->settleFor_ = shared_from_this();
        pending = p;
        p->Unpark();
        if (!changed.wait_for(lk, settleTimeout, [&] { return pending != p; })) {
            pending = nullptr;  // it runs on without parking; give up the order guarantee
        }
    }

    void AdvanceToLocked(std::uint64_t target, std::unique_lock<std::mutex>& lk) {
        while (!sleepers.empty() && sleepers.begin()->first.first <= target) {
            StepLocked(lk);
        }
        MoveTo(target);
    }
};

}  // namespace detail

// --- Parker -------------------------------------------------------------------------

Parker::~Parker() {
    if (auto st = settleFor_) {
        std::lock_guard<std::mutex> lk(st->mu);
        st->NoteSettledLocked(*this);
    }
}

Parker& Parker::Current() {
    return detail::CurrentThreadState().parker;
}

void Parker::Unpark() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        permit_ = true;
    }
    cv_.notify_one();
}

bool Parker::Wait() {
    std::unique_lock<std::mutex> lk(mu_);
    waiting_.store(true, std::memory_order_release);
    cv_.wait(lk, [&] { return permit_; });
    waiting_.store(false, std::memory_order_release);
    permit_ = false;
    return true;
}

bool Parker::WaitUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lk(mu_);
    waiting_.store(true, std::memory_order_release);
    bool woken = cv_.wait_until(lk, until, [&] { return permit_; });
    waiting_.store(false, std::memory_order_release);
    permit_ = false;
    return woken;
}

bool Parker::TryConsume() {
    std::lock_guard<std::mutex> lk(mu_);
    bool had = permit_;
    permit_ = false;
    return had;
}

// --- thread record ------------------------------------------------------------------

namespace detail {

ThreadState& CurrentThreadState() {
    thread_local ThreadState state;
    return state;
}

void ThreadState::RunThreadExit() {
    while (!exitHooks.empty()) {
        std::function<void()> hook = std::move(exitHooks.back());
        exitHooks.pop_back();
        if (hook) {
            hook();
        }
    }
    AbandonHeldMutexes(heldMutexes);
}

}  // namespace detail

// --- real clock ---------------------------------------------------------------------

namespace {

class RealClock final : public Clock {
  public:
    std::uint64_t NowMs() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
               static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
    }
    std::chrono::system_clock::time_point Wall() override {
        return std::chrono::system_clock::now();
    }
    void Park(Parker& self, std::uint64_t deadlineMs) override {
        // Listed while parked, so that installing another clock ends the park
        // (invariant 5): a timed wait then ends as timed out at once instead
        // of sitting out its whole real time.
        {
            std::lock_guard<std::mutex> lk(mu_);
            parked_.insert(&self);
        }
        // A deadline beyond what the steady clock's nanoseconds can hold
        // (some 292 years of uptime; a timer due in the far future) never
        // comes: converted, it would overflow into the past and the caller
        // would spin through parks that return at once.
        constexpr std::uint64_t kLatestMs = static_cast<std::uint64_t>(INT64_MAX) / 1'000'000u;
        if (deadlineMs == kNoDeadline || deadlineMs > kLatestMs) {
            self.Wait();
        } else {
            // std::chrono::steady_clock is CLOCK_MONOTONIC, the base of NowMs().
            self.WaitUntil(std::chrono::steady_clock::time_point(
                std::chrono::milliseconds(static_cast<std::int64_t>(deadlineMs))));
        }
        std::lock_guard<std::mutex> lk(mu_);
        parked_.erase(&self);
    }
    void WakeAll() override {
        std::lock_guard<std::mutex> lk(mu_);
        for (Parker* p : parked_) {
            p->Unpark();
        }
    }

  private:
    std::mutex mu_;
    std::set<Parker*> parked_;
};

Clock& RealClockInstance() {
    static RealClock* real = new RealClock;  // never destroyed: threads may outlive main
    return *real;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& GetClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c != nullptr ? *c : RealClockInstance();
}

void SetClock(Clock* clock) {
    Clock* old = g_clock.exchange(clock, std::memory_order_acq_rel);
    // No clock installed means the real one: it is replaced too.
    Clock* was = old != nullptr ? old : &RealClockInstance();
    Clock* now = clock != nullptr ? clock : &RealClockInstance();
    if (was != now) {
        was->WakeAll();
    }
}

void ParkCurrentThread(std::uint64_t deadlineMs) {
    GetClock().Park(Parker::Current(), deadlineMs);
}

// --- manual clock ---------------------------------------------------------------------

std::chrono::system_clock::time_point ManualClock::DefaultWall() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1717376400));
}

ManualClock::ManualClock(std::uint64_t startMs) : ManualClock(startMs, DefaultWall()) {}

ManualClock::ManualClock(std::uint64_t startMs, std::chrono::system_clock::time_point wall)
    : state_(std::make_shared<detail::ManualClockState>()) {
    state_->now = startMs;
    state_->wall = wall;
    state_->driver = std::this_thread::get_id();
}

ManualClock::~ManualClock() {
    Clock* self = this;
    if (g_clock.compare_exchange_strong(self, nullptr)) {
        WakeAll();
    }
}

std::uint64_t ManualClock::NowMs() {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->now;
}

std::chrono::system_clock::time_point ManualClock::Wall() {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->wall;
}

void ManualClock::Park(Parker& self, std::uint64_t deadlineMs) {
    std::shared_ptr<detail::ManualClockState> st = state_;
    std::unique_lock<std::mutex> lk(st->mu);
    st->NoteSettledLocked(self);
    if (deadlineMs != kNoDeadline && deadlineMs <= st->now) {
        return;
    }
    if (deadlineMs != kNoDeadline && std::this_thread::get_id() == st->driver) {
        // Nobody else moves this clock: run the earlier sleepers, then our own deadline.
        if (self.TryConsume()) {
            return;
        }
        if (!st->sleepers.empty() && st->sleepers.begin()->first.first <= deadlineMs) {
            st->StepLocked(lk);
        } else {
            st->MoveTo(deadlineMs);
        }
        return;
    }
    std::pair<std::uint64_t, std::uint64_t> key{deadlineMs, ++st->seq};
    if (deadlineMs != kNoDeadline) {
        st->sleepers.emplace(key, &self);
        self.registered_ = true;
    }
    st->parked.insert(&self);
    st->changed.notify_all();
    lk.unlock();
    self.Wait();
    lk.lock();
    if (self.registered_) {
        st->sleepers.erase(key);
        self.registered_ = false;
    }
    st->parked.erase(&self);
    st->changed.notify_all();
}

void ManualClock::WakeAll() {
    std::lock_guard<std::mutex> lk(state_->mu);
    for (Parker* p : state_->parked) {
        p->Unpark();
    }
}

void ManualClock::Advance(std::uint64_t ms) {
    std::unique_lock<std::mutex> lk(state_->mu);
    state_->driver = std::this_thread::get_id();
    std::uint64_t target = state_->now + ms;
    if (target < state_->now) {
        target = kNoDeadline - 1;
    }
    state_->AdvanceToLocked(target, lk);
}

void ManualClock::SetNowMs(std::uint64_t ms) {
    std::unique_lock<std::mutex> lk(state_->mu);
    state_->driver = std::this_thread::get_id();
    if (ms > state_->now) {
        state_->moveWall = false;
        state_->AdvanceToLocked(ms, lk);
        state_->moveWall = true;
    }
    state_->now = ms;
}

void ManualClock::SetWall(std::chrono::system_clock::time_point wall) {
    std::lock_guard<std::mutex> lk(state_->mu);
    state_->wall = wall;
}

std::size_t ManualClock::SleeperCount() {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->sleepers.size();
}

bool ManualClock::WaitForSleepers(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(state_->mu);
    return state_->changed.wait_for(lk, limit, [&] { return state_->sleepers.size() >= n; });
}

void ManualClock::SetSettleTimeout(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lk(state_->mu);
    state_->settleTimeout = limit;
}

}  // namespace pl
