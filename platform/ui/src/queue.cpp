// The per-thread queues: sent items, posted messages, timers, and the wait
// that keeps serving sent items (see queue.h).
#include "queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>

#include "pl/codepage.h"
#include "pl/thread.h"
#include "registry.h"

namespace pl::ui::detail {
namespace {

// Never destroyed: detached threads may still end (and touch these) while
// the process runs its static destructors.
struct Globals {
    std::mutex listMu;
    std::vector<std::weak_ptr<ThreadQueue>> queues;
    QueuePtr gui;
    std::mutex actMu;
    std::condition_variable actCv;
    std::uint64_t actSeq = 0;
};
Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

std::atomic<bool> g_externalTime{false};

struct QueueHolder {
    QueuePtr q;
};
thread_local QueueHolder t_queue;

}  // namespace

void NoteActivity() {
    {
        std::lock_guard<std::mutex> lk(G().actMu);
        ++G().actSeq;
    }
    G().actCv.notify_all();
}

std::uint64_t ActivitySeq() {
    std::lock_guard<std::mutex> lk(G().actMu);
    return G().actSeq;
}

bool WaitActivity(std::uint64_t seenSeq, int realMs) {
    std::unique_lock<std::mutex> lk(G().actMu);
    return G().actCv.wait_for(lk, std::chrono::milliseconds(realMs),
                              [&] { return G().actSeq != seenSeq; });
}

void SetExternalTimeDriver(bool external) {
    g_externalTime = external;
}
bool ExternalTimeDriver() {
    return g_externalTime;
}

void LogLine(const std::string& cp936Text) {
    std::string line = "plui: " + cp::Convert(cp936Text, cp::ACP, cp::UTF8) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

ThreadQueue::ThreadQueue(bool gui, DWORD tid, Parker* parker)
    : gui_(gui), tid_(tid), parker_(parker) {}

QueuePtr ThreadQueue::Current() {
    if (t_queue.q) {
        return t_queue.q;
    }
    auto q = std::make_shared<ThreadQueue>(false, GetCurrentThreadId(), &Parker::Current());
    t_queue.q = q;
    {
        std::lock_guard<std::mutex> lk(G().listMu);
        std::erase_if(G().queues, [](const std::weak_ptr<ThreadQueue>& w) { return w.expired(); });
        G().queues.push_back(q);
    }
    // The thread's end takes its windows and its queue with it.
    AtThreadExit([q] { q->Shutdown(); });
    return q;
}

QueuePtr ThreadQueue::CurrentIfAny() {
    return t_queue.q;
}

QueuePtr ThreadQueue::Gui() {
    std::lock_guard<std::mutex> lk(G().listMu);
    return G().gui;
}

QueuePtr ThreadQueue::MakeGui(std::function<void()> wakeHook) {
    auto q = std::make_shared<ThreadQueue>(true, GetCurrentThreadId(), &Parker::Current());
    q->wakeHook_ = std::move(wakeHook);  // set before any other thread can see q
    t_queue.q = q;
    std::lock_guard<std::mutex> lk(G().listMu);
    G().queues.push_back(q);
    G().gui = q;
    return q;
}

std::vector<QueuePtr> ThreadQueue::All() {
    std::lock_guard<std::mutex> lk(G().listMu);
    std::vector<QueuePtr> out;
    for (auto& w : G().queues) {
        if (auto q = w.lock()) {
            out.push_back(q);
        }
    }
    return out;
}

bool ThreadQueue::IsCurrent() const {
    return t_queue.q.get() == this;
}

void ThreadQueue::Wake() {
    {
        // The parker dies with its thread, after Shutdown marked the queue
        // ended; others may hold the queue longer and must not touch it then.
        std::lock_guard<std::mutex> lk(mu_);
        if (!ended_) {
            parker_->Unpark();
        }
    }
    if (wakeHook_) {
        wakeHook_();
    }
    NoteActivity();
}

bool ThreadQueue::PushSent(SentItem item) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!ended_) {
            sent_.push_back(std::move(item));
            parkedIdle_ = false;
            item.sync.reset();
        }
    }
    if (item.sync) {  // the queue ended: release the caller
        item.sync->done = true;
        if (item.sync->waiter) {
            item.sync->waiter->Wake();
        }
        return false;
    }
    Wake();
    return true;
}

bool ThreadQueue::PushPosted(PostedItem&& item) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (ended_) {
            return false;  // the payloads go with `item`
        }
        posted_.push_back(std::move(item));
        parkedIdle_ = false;
    }
    Wake();
    return true;
}

void ThreadQueue::SetTimer(Hwnd h, UINT_PTR id, UINT ms, TIMERPROC proc) {
    UINT period = std::max<UINT>(ms, 10);
    std::uint64_t due = GetClock().NowMs() + period;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (ended_) {
            return;
        }
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.hwnd == h && t.id == id; });
        if (it != timers_.end()) {
            it->period = period;
            it->due = due;
            it->proc = proc;
        } else {
            timers_.push_back(Timer{h, id, period, due, proc});
        }
    }
    // The caller found this queue while the window lived; if it ended since,
    // ForgetWindow may already have run and the timer would tick for ever.
    // The registry forgets a window before its queue does, so a window
    // still registered now takes the timer with it when it goes.
    if (!IsWindow(h)) {
        KillTimer(h, id);
        return;
    }
    Wake();  // the owner recomputes how long it may park
}

bool ThreadQueue::KillTimer(Hwnd h, UINT_PTR id) {
    std::lock_guard<std::mutex> lk(mu_);
    auto n = std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == h && t.id == id; });
    return n > 0;
}

void ThreadQueue::ForgetWindow(Hwnd h) {
    std::deque<PostedItem> dropped;
    {
        std::lock_guard<std::mutex> lk(mu_);
        std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == h; });
        for (auto it = posted_.begin(); it != posted_.end();) {
            if (it->msg.hwnd == h) {
                dropped.push_back(std::move(*it));
                it = posted_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // `dropped` frees the payloads here, outside the lock.
}

bool ThreadQueue::Ended() {
    std::lock_guard<std::mutex> lk(mu_);
    return ended_;
}

std::size_t ThreadQueue::RunSent(std::size_t max) {
    std::size_t ran = 0;
    while (ran < max) {
        SentItem item;
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (sent_.empty()) {
                break;
            }
            item = std::move(sent_.front());
            sent_.pop_front();
        }
        item.fn();
        ++ran;
        if (item.sync) {
            auto waiter = item.sync->waiter;
            item.sync->done = true;
            if (waiter) {
                waiter->Wake();
            }
        }
    }
    return ran;
}

bool ThreadQueue::RunOnePosted() {
    PostedItem item;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (posted_.empty()) {
            return false;
        }
        item = std::move(posted_.front());
        posted_.pop_front();
    }
    if (item.msg.hwnd == Hwnd::Null) {
        return true;  // a thread message: nobody handles these
    }
    Dispatch(item.msg.hwnd, item.msg.message, item.msg.wParam, item.msg.lParam, &item.msg);
    return true;  // the payloads are freed with `item`
}

bool ThreadQueue::RunDueTimer(std::uint64_t dueBy) {
    Timer fired{};
    {
        std::lock_guard<std::mutex> lk(mu_);
        std::uint64_t now = GetClock().NowMs();
        std::uint64_t limit = std::min(now, dueBy);
        Timer* best = nullptr;
        for (Timer& t : timers_) {
            if (t.due <= limit && (best == nullptr || t.due < best->due)) {
                best = &t;
            }
        }
        if (best == nullptr) {
            return false;
        }
        // One tick per due time, no catch-up: the next one is a period from now.
        best->due = now + best->period;
        fired = *best;
    }
    DWORD tick = static_cast<DWORD>(GetClock().NowMs());
    if (fired.proc != nullptr) {
        if (IsWindow(fired.hwnd)) {
            fired.proc(fired.hwnd, WM_TIMER, fired.id, tick);
        }
    } else {
        Dispatch(fired.hwnd, WM_TIMER, fired.id, 0);
    }
    return true;
}

bool ThreadQueue::DispatchOne(std::uint64_t timersDueBy) {
    bool ran = RunSent() > 0;
    if (RunOnePosted()) {
        return true;
    }
    if (ran) {
        return true;
    }
    return RunDueTimer(timersDueBy);
}

std::uint64_t ThreadQueue::NextDue() {
    std::lock_guard<std::mutex> lk(mu_);
    std::uint64_t next = kNoDeadline;
    for (const Timer& t : timers_) {
        next = std::min(next, t.due);
    }
    return next;
}

std::size_t ThreadQueue::PendingCount() {
    std::lock_guard<std::mutex> lk(mu_);
    return sent_.size() + posted_.size();
}

std::pair<std::size_t, std::size_t> ThreadQueue::Counts() {
    std::lock_guard<std::mutex> lk(mu_);
    return {sent_.size(), posted_.size()};
}

bool ThreadQueue::HasReadyWork() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!sent_.empty() || !posted_.empty()) {
        return true;
    }
    std::uint64_t now = GetClock().NowMs();
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.due <= now; });
}

void ThreadQueue::WaitForWork(std::uint64_t deadlineMs) {
    std::uint64_t until = std::min(deadlineMs, NextDue());
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!sent_.empty() || !posted_.empty() || ended_) {
            return;
        }
        if (until != kNoDeadline && until <= GetClock().NowMs()) {
            return;
        }
        parkedIdle_ = true;
    }
    NoteActivity();
    ParkCurrentThread(until);
    {
        std::lock_guard<std::mutex> lk(mu_);
        parkedIdle_ = false;
    }
}

bool ThreadQueue::Idle() {
    // Counted before the queue's lock: the registry's lock comes first.
    std::size_t windows = gui_ ? 0 : WindowCount(this);
    std::lock_guard<std::mutex> lk(mu_);
    if (ended_) {
        return true;
    }
    if (!sent_.empty() || !posted_.empty()) {
        return false;
    }
    if (gui_) {
        std::uint64_t now = GetClock().NowMs();
        return std::none_of(timers_.begin(), timers_.end(),
                            [&](const Timer& t) { return t.due <= now; });
    }
    // Parked only once its clock holds the park: a thread still on its way
    // there would miss time that is moved on now.
    if (parkedIdle_ && parker_->Waiting()) {
        return true;
    }
    // A thread that owns no window and is not watched is not ours to wait for.
    return !watched_ && windows == 0;
}

std::string ThreadQueue::Describe() {
    std::lock_guard<std::mutex> lk(mu_);
    char buf[160];
    std::snprintf(buf, sizeof buf, "thread %u: %zu sent, %zu posted, %zu timers%s%s",
                  static_cast<unsigned>(tid_), sent_.size(), posted_.size(), timers_.size(),
                  parkedIdle_ ? ", parked" : ", running", gui_ ? " (GUI)" : "");
    return buf;
}

void ThreadQueue::Shutdown() {
    // Windows the thread still owns die with it, handlers included.
    std::vector<Hwnd> left = WindowsOfQueue(this);
    for (Hwnd h : left) {
        bool top = false;
        Read(h, [&](const Entry& e) { top = (e.style & WS_CHILD) == 0; });
        if (top && IsWindow(h)) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "thread %u ended with window %u still open; destroyed",
                          static_cast<unsigned>(tid_), static_cast<unsigned>(h));
            LogLine(buf);
            DestroyOnOwner(h);
        }
    }
    std::deque<SentItem> sent;
    std::deque<PostedItem> posted;
    {
        std::lock_guard<std::mutex> lk(mu_);
        ended_ = true;
        sent.swap(sent_);
        posted.swap(posted_);
        timers_.clear();
    }
    for (SentItem& item : sent) {
        if (item.sync) {
            item.sync->done = true;
            if (item.sync->waiter) {
                item.sync->waiter->Wake();
            }
        }
    }
    NoteActivity();
}

void WaitSync(SyncCall& call) {
    QueuePtr self = ThreadQueue::Current();
    while (!call.done.load()) {
        if (self->RunSent() > 0) {
            continue;
        }
        if (call.done.load()) {
            break;
        }
        ParkCurrentThread(kNoDeadline);
    }
}

}  // namespace pl::ui::detail
