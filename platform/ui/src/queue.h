// Internal: the per-thread message queue of the window layer.
//
// One ThreadQueue per thread that owns a window, runs the GUI or sends to a
// window, made lazily for the calling thread (also threads pl did not start)
// and ended by pl::AtThreadExit: the thread's remaining windows are destroyed
// (logged), posted messages dropped with their payloads freed, and callers
// still waiting for a sent item released with result 0.
//
// Locking: each queue has its own mutex, never held while a handler runs and
// never taken together with the registry's lock in the order registry ->
// queue... both may be taken, but only as registry first, queue second.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pl/clock.h"
#include "pl/ui/msg.h"
#include "pl/ui/wnd.h"

namespace pl::ui::detail {

class ThreadQueue;
using QueuePtr = std::shared_ptr<ThreadQueue>;

// Completion of a synchronous item (a send, a widget getter).
struct SyncCall {
    std::atomic<bool> done{false};
    QueuePtr waiter;
};

struct SentItem {
    std::function<void()> fn;        // runs on the owner thread
    std::shared_ptr<SyncCall> sync;  // null for asynchronous items
};

struct PostedItem {
    Msg msg;
    Owned w;
    Owned l;
};

struct Timer {
    Hwnd hwnd;
    UINT_PTR id;
    UINT period;
    std::uint64_t due;
    TIMERPROC proc;
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
  public:
    ThreadQueue(bool gui, DWORD tid, Parker* parker);

    // The calling thread's queue, made on first use.
    static QueuePtr Current();
    // The calling thread's queue when it has one.
    static QueuePtr CurrentIfAny();
    // The GUI thread's queue (null before the App exists).
    static QueuePtr Gui();
    // Makes the calling thread's queue the GUI queue; wakeHook wakes Qt's pump.
    static QueuePtr MakeGui(std::function<void()> wakeHook);
    // Every live queue, for the test driver.
    static std::vector<QueuePtr> All();

    bool IsGui() const { return gui_; }
    DWORD ThreadId() const { return tid_; }
    bool IsCurrent() const;

    // Any thread. False (and the item's sync released) when the queue ended.
    bool PushSent(SentItem item);
    bool PushPosted(PostedItem&& item);
    void SetTimer(Hwnd h, UINT_PTR id, UINT ms, TIMERPROC proc);
    bool KillTimer(Hwnd h, UINT_PTR id);
    // Removes the timers and posted messages of a freed window.
    void ForgetWindow(Hwnd h);
    bool Ended();

    // Owner thread only.
    // Runs at most `max` sent items present now; returns how many ran.
    std::size_t RunSent(std::size_t max = SIZE_MAX);
    bool RunOnePosted();
    // One timer due by now and by dueBy: a pump passes the time it began,
    // so a handler slower than its period cannot make its timer due again
    // within the same pump and keep everything else waiting.
    bool RunDueTimer(std::uint64_t dueBy = kNoDeadline);
    // Sent items, then one posted message, else one due timer (see RunDueTimer).
    bool DispatchOne(std::uint64_t timersDueBy = kNoDeadline);
    // Parks until work arrives, the next timer is due or deadlineMs passes.
    void WaitForWork(std::uint64_t deadlineMs);
    std::uint64_t NextDue();
    std::size_t PendingCount();
    // (sent, posted) items queued now.
    std::pair<std::size_t, std::size_t> Counts();
    bool HasReadyWork();
    // Thread end: see the file comment.
    void Shutdown();

    // Unparks the owner (and on the GUI wakes the Qt pump).
    void Wake();

    // For the test driver: busy unless parked in WaitForWork with nothing
    // ready; a watched queue counts even when it owns no window.
    bool Idle();
    void SetWatched(bool watched) { watched_ = watched; }
    bool Watched() const { return watched_; }
    std::string Describe();

  private:
    const bool gui_;
    const DWORD tid_;
    Parker* const parker_;
    std::function<void()> wakeHook_;
    std::mutex mu_;
    std::deque<SentItem> sent_;
    std::deque<PostedItem> posted_;
    std::vector<Timer> timers_;
    bool ended_ = false;
    bool parkedIdle_ = false;
    std::atomic<bool> watched_{false};
};

// Runs a synchronous item's wait: the caller keeps running items sent to its
// own queue until the call is done.
void WaitSync(SyncCall& call);

// Activity signal for the test driver: bumped on every push and idle change.
void NoteActivity();
std::uint64_t ActivitySeq();
bool WaitActivity(std::uint64_t seenSeq, int realMs);

// Whether timers of the GUI are driven by the test driver (manual clock).
void SetExternalTimeDriver(bool external);
bool ExternalTimeDriver();

// Logging of the layer (stderr, one line).
void LogLine(const std::string& cp936Text);

}  // namespace pl::ui::detail
