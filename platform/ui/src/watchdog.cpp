// The GUI-call watchdog (watchdog.h). Real time on purpose: it looks for
// threads that are stuck, whatever clock the program runs on.
#include "watchdog.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "pl/thread.h"

namespace pl::ui::detail {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Waiter {
    DWORD tid;
    SteadyClock::time_point since;
    std::vector<void*> stack;
    bool reported = false;
};

struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::uint64_t, Waiter> waiters;
    std::uint64_t next = 1;
    std::atomic<DWORD> thresholdMs{0};
    std::atomic<std::int64_t> lastServedNs{0};
    bool running = false;
    pthread_t gui{};
    bool haveGui = false;
};

State& S() {
    static auto* s = new State;  // never destroyed: a watchdog thread may still be ending
    return *s;
}

const int kStackSignal = SIGRTMIN + 5;

void PrintOwnStack(int) {
    // Runs on the GUI thread, in a signal handler: write(2)-based only.
    static const char head[] = "plui watchdog: the GUI thread is here:\n";
    ssize_t ignored = ::write(2, head, sizeof head - 1);
    (void)ignored;
    void* frames[48];
    int n = ::backtrace(frames, 48);
    ::backtrace_symbols_fd(frames, n, 2);
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// The watchdog thread: wakes every quarter of the threshold, reports
// waiters that passed it while the GUI served nothing, and ends as soon as
// nobody waits (the next waiter starts it again), so no thread of ours is
// left running when a program ends.
void Run() {
    State& s = S();
    std::unique_lock<std::mutex> lk(s.mu);
    for (;;) {
        DWORD threshold = s.thresholdMs.load();
        s.cv.wait_for(
            lk,
            std::chrono::milliseconds(threshold == 0 ? 1000 : std::max<DWORD>(threshold / 4, 10)),
            [&] { return s.waiters.empty(); });
        if (s.waiters.empty()) {
            s.running = false;
            return;
        }
        threshold = s.thresholdMs.load();
        if (threshold == 0) {
            continue;
        }
        auto limit = std::chrono::milliseconds(threshold);
        auto now = SteadyClock::now();
        auto served = SteadyClock::time_point(std::chrono::nanoseconds(s.lastServedNs.load()));
        if (now - served < limit) {
            continue;  // the GUI is serving: slow, not stuck
        }
        for (auto& [ticket, w] : s.waiters) {
            if (w.reported || now - w.since < limit) {
                continue;
            }
            w.reported = true;
            std::fprintf(stderr,
                         "plui watchdog: thread %u waits for the GUI thread for more than %u ms, "
                         "and the GUI "
                         "thread has served nothing meanwhile (a wait on that thread?). The worker "
                         "is here:\n",
                         static_cast<unsigned>(w.tid), static_cast<unsigned>(threshold));
            std::fflush(stderr);
            ::backtrace_symbols_fd(w.stack.data(), static_cast<int>(w.stack.size()), 2);
            if (s.haveGui) {
                ::pthread_kill(s.gui, kStackSignal);
            }
        }
    }
}

}  // namespace

void SetGuiWatchdog(DWORD thresholdMs) {
    S().thresholdMs = thresholdMs;
    S().cv.notify_all();
}

void WatchdogSetGuiThread() {
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mu);
    s.gui = ::pthread_self();
    s.haveGui = true;
    struct sigaction sa {};
    sa.sa_handler = PrintOwnStack;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(kStackSignal, &sa, nullptr);
#ifndef NDEBUG
    if (s.thresholdMs.load() == 0) {
        s.thresholdMs = 5000;
    }
#endif
}

std::uint64_t WatchdogBegin() {
    State& s = S();
    if (s.thresholdMs.load() == 0) {
        return 0;
    }
    Waiter w{GetCurrentThreadId(), SteadyClock::now(), std::vector<void*>(32), false};
    w.stack.resize(static_cast<std::size_t>(::backtrace(w.stack.data(), 32)));
    std::lock_guard<std::mutex> lk(s.mu);
    if (!s.running) {
        s.running = true;
        std::thread(Run).detach();
    }
    std::uint64_t ticket = s.next++;
    s.waiters.emplace(ticket, std::move(w));
    return ticket;
}

void WatchdogEnd(std::uint64_t ticket) {
    if (ticket == 0) {
        return;
    }
    State& s = S();
    bool last = false;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        s.waiters.erase(ticket);
        last = s.waiters.empty();
    }
    if (last) {
        s.cv.notify_all();
    }
}

void WatchdogGuiServed() {
    S().lastServedNs.store(NowNs(), std::memory_order_relaxed);
}

}  // namespace pl::ui::detail
