// pl/ui/msg.h: window handles and the message queues of the window layer.
//
// Who calls it: every window of the station programs and the worker threads
// that talk to them (stream, session, upload and discovery threads), from any
// thread. A window belongs to the thread that created it; its handlers run
// on that thread only.
//
// Invariants:
//  (1) A Hwnd is a registry id, never a pointer. Ids are not reused; an id is
//      freed only after its window got WM_NCDESTROY, so a handle stays valid
//      while its window is being destroyed. Calls on a dead handle return an
//      empty result (false, 0, "") and never crash.
//  (2) Each thread that owns a window (or runs the GUI) has one queue: a FIFO
//      of sent items, a FIFO of posted messages and the timers of its
//      windows. One dispatch runs every sent item, then one posted message,
//      then (only when nothing else was ready) one due timer.
//  (3) SendMessage to a window of another thread parks the caller until the
//      owner has run the handler; meanwhile the caller keeps running items
//      sent to its own queue, so two threads that send to each other both
//      progress. The GUI thread waiting in a send runs sent items only, never
//      Qt's event loop, so no paint or input handler re-enters.
//  (4) A posted message whose window is gone (or whose queue ended) is
//      dropped; its owned payload (Owned, OwnText) is freed exactly once.
//      A payload handed to a handler is freed after the handler returns.
//  (5) SendNotifyMessage/PostMessage to Hwnd::Broadcast reach every top-level
//      window (no WS_CHILD; hidden and owned pop-ups included) in creation
//      order; windows of the calling thread handle a notify message before
//      the call returns, windows of other threads later on their own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pl/win.h"

namespace pl::ui {

enum class Hwnd : std::uint32_t { Null = 0, Broadcast = 0xFFFF };

struct Msg {
    Hwnd hwnd = Hwnd::Null;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
    UINT keyMods = 0;  // MK_SHIFT | MK_CONTROL, plus kAltMod for Alt
};
inline constexpr UINT kAltMod = 0x10000;

class Wnd;

// A heap payload that travels with a posted message in wParam or lParam and
// is freed by the queue: after the handler ran, or when the message is
// dropped. Move-only.
class Owned {
  public:
    using Deleter = void (*)(void*);
    Owned() = default;
    Owned(void* p, Deleter deleter) : p_(p), deleter_(deleter) {}
    Owned(Owned&& o) noexcept : p_(o.p_), deleter_(o.deleter_) { o.p_ = nullptr; }
    Owned& operator=(Owned&& o) noexcept;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Reset(); }

    // The parameter value the handler sees (the payload's address).
    std::uintptr_t value() const { return reinterpret_cast<std::uintptr_t>(p_); }
    void Reset();

  private:
    void* p_ = nullptr;
    Deleter deleter_ = nullptr;
};

// A CP936 text as an owned payload; the handler reads it with TakeText.
Owned OwnText(std::string_view text);
// Moves the text out of a payload made by OwnText (the holder itself is
// freed by the queue); "" for 0.
std::string TakeText(std::uintptr_t param);

bool PostMessage(Hwnd hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
bool PostMessage(Hwnd hwnd, UINT message, Owned wParam, Owned lParam = {});
bool PostMessage(Hwnd hwnd, UINT message, Owned wParam, LPARAM lParam);
bool PostMessage(Hwnd hwnd, UINT message, WPARAM wParam, Owned lParam);
// The handler's result; 0 when the window is gone.
LRESULT SendMessage(Hwnd hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// false when the window is gone.
bool SendNotifyMessage(Hwnd hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// 0xC000..0xFFFF; the same name (any letter case) gives the same id.
UINT RegisterWindowMessage(std::string_view name);

bool IsWindow(Hwnd hwnd);
// The object behind a handle; only on the window's owner thread (nullptr
// elsewhere, for dead handles and for controls without an object).
Wnd* FromHandle(Hwnd hwnd);
// The first top-level window of this process whose title is `title` (CP936).
Hwnd FindWindow(std::string_view title);
// The system id (gettid) of the thread that owns the window; 0 when gone.
DWORD GetWindowThreadId(Hwnd hwnd);

// Runs the calling thread's messages (sent items, posted messages, timers;
// on the GUI thread also Qt's events) until done() is true or the time-out
// passes (clock time); checks done() at least every pollMs. True when done.
bool WaitPumping(std::function<bool()> done, DWORD pollMs, DWORD timeoutMs = INFINITE);

// Runs everything that is ready for the calling thread's queue without
// waiting; false when nothing was ready. (PeekMessage + DispatchMessage.)
bool PumpWaitingMessages();

// The key modifiers of the message being dispatched on this thread, as
// GetKeyState reports them: negative when down.
short GetKeyState(UINT vk);

// True on the thread that runs the QApplication.
bool IsGuiThread();

}  // namespace pl::ui
