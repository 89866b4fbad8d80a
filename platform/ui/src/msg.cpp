// Posted, sent and broadcast messages and registered message ids (msg.h).
#include "pl/ui/msg.h"

#include <map>
#include <mutex>

#include "pl/str.h"
#include "pl/time.h"
#include "registry.h"

namespace pl::ui {

// Routes messages to the thread that owns the target window. The registry yields the owner's
// queue; posts are queued there, while sends and notifications run at once on the owner thread and
// are queued from any other. Owned payloads travel beside their raw parameter values, so a post
// that fails still frees them. The window lookups ask the same registry, and key state comes from
// the input message being handled.
Owned& Owned::operator=(Owned&& o) noexcept {
    if (this != &o) {
        // Frees the payload held so far; without the self check this would free the very pointer
        // about to be kept.
        Reset();
        p_ = o.p_;
        deleter_ = o.deleter_;
        o.p_ = nullptr;
    }
    return *this;
}

void Owned::Reset() {
    if (p_ != nullptr && deleter_ != nullptr) {
        deleter_(p_);
    }
    p_ = nullptr;
}

Owned OwnText(std::string_view text) {
    return Owned(new std::string(text), [](void* p) { delete static_cast<std::string*>(p); });
}

// Moves the characters out but leaves the string object itself to the Owned that carries it. The
// parameter must be 0 or the address of a std::string, as OwnText makes.
std::string TakeText(std::uintptr_t param) {
    if (param == 0) {
        return {};
    }
    return std::move(*reinterpret_cast<std::string*>(param));
}

namespace {

bool Post(Hwnd h, UINT message, WPARAM w, LPARAM l, Owned ow, Owned ol) {
    if (h == Hwnd::Broadcast) {
        if (ow.value() != 0 || ol.value() != 0) {
            return false;  // one payload cannot go to several windows
        }
        // Each handle goes through Post again, so a window that went away since the list was taken
        // is skipped without failing the broadcast.
        for (Hwnd top : detail::TopLevelWindows()) {
            Post(top, message, w, l, {}, {});
        }
        return true;
    }
    detail::QueuePtr owner = detail::OwnerOf(h);
    if (!owner) {
        return false;  // the payloads are freed on return
    }
    detail::PostedItem item;
    item.msg = Msg{h, message, w, l, GetTickCount(), {}, 0};
    item.w = std::move(ow);
    item.l = std::move(ol);
    return owner->PushPosted(std::move(item));
}

}  // namespace

bool PostMessage(Hwnd h, UINT message, WPARAM w, LPARAM l) {
    return Post(h, message, w, l, {}, {});
}
bool PostMessage(Hwnd h, UINT message, Owned w, Owned l) {
    // Read before the call: argument evaluation order is not fixed, so the move could empty w
    // first.
    WPARAM wv = w.value();
    LPARAM lv = static_cast<LPARAM>(l.value());
    return Post(h, message, wv, lv, std::move(w), std::move(l));
}
bool PostMessage(Hwnd h, UINT message, Owned w, LPARAM l) {
    WPARAM wv = w.value();
    return Post(h, message, wv, l, std::move(w), {});
}
bool PostMessage(Hwnd h, UINT message, WPARAM w, Owned l) {
    LPARAM lv = static_cast<LPARAM>(l.value());
    return Post(h, message, w, lv, {}, std::move(l));
}

LRESULT SendMessage(Hwnd h, UINT message, WPARAM w, LPARAM l) {
    detail::QueuePtr owner = detail::OwnerOf(h);
    if (!owner) {
        return 0;
    }
    if (owner->IsCurrent()) {
        return detail::Dispatch(h, message, w, l);
    }
    LRESULT result = 0;
    auto sync = std::make_shared<detail::SyncCall>();
    sync->waiter = detail::ThreadQueue::Current();
    // Capturing locals by reference holds because WaitSync returns only once done is set, after
    // the handler ran or the queue ended. In the latter case the handler never runs and result
    // stays 0.
    owner->PushSent(detail::SentItem{[&] { result = detail::Dispatch(h, message, w, l); }, sync});
    // Keeps running items sent to this thread, so two threads sending to each other do not
    // deadlock.
    detail::WaitSync(*sync);
    return result;
}

namespace {

bool NotifyOne(Hwnd h, UINT message, WPARAM w, LPARAM l) {
    detail::QueuePtr owner = detail::OwnerOf(h);
    if (!owner) {
        return false;
    }
    if (owner->IsCurrent()) {
        detail::Dispatch(h, message, w, l);
        return true;
    }
    // Captured by value, since the caller moves on before the handler runs; true means queued, not
    // handled.
    return owner->PushSent(
        detail::SentItem{[h, message, w, l] { detail::Dispatch(h, message, w, l); }, nullptr});
}

}  // namespace

bool SendNotifyMessage(Hwnd h, UINT message, WPARAM w, LPARAM l) {
    if (h != Hwnd::Broadcast) {
        return NotifyOne(h, message, w, l);
    }
    for (Hwnd top : detail::TopLevelWindows()) {
        NotifyOne(top, message, w, l);
    }
    return true;
}

UINT RegisterWindowMessage(std::string_view name) {
    static std::mutex mu;
    static std::map<std::string, UINT> ids;
    static UINT next = 0xC000;
    if (name.empty()) {
        return 0;
    }
    // Names differing only in case share one id.
    std::string key = pl::str::MakeLower(name);
    std::lock_guard<std::mutex> lk(mu);
    auto it = ids.find(key);
    if (it != ids.end()) {
        return it->second;
    }
    if (next > 0xFFFF) {
        return 0;  // the range is used up, as on Windows
    }
    ids.emplace(key, next);
    return next++;
}

bool IsWindow(Hwnd h) {
    return h != Hwnd::Null && h != Hwnd::Broadcast && detail::Read(h, [](const detail::Entry&) {});
}

// Gives the object to its owner thread only; other threads get null.
Wnd* FromHandle(Hwnd h) {
    Wnd* obj = nullptr;
    detail::Read(h, [&](const detail::Entry& e) {
        if (e.owner && e.owner->IsCurrent()) {
            obj = e.obj;
        }
    });
    return obj;
}

DWORD GetWindowThreadId(Hwnd h) {
    detail::QueuePtr q = detail::OwnerOf(h);
    return q ? q->ThreadId() : 0;
}

// Reports the modifiers recorded with the current input, not the live keyboard; with no input
// every key reads as up. A key held down gives a negative short.
short GetKeyState(UINT vk) {
    const Msg* m = detail::CurrentInput();
    UINT mods = m != nullptr ? m->keyMods : 0;
    bool down = false;
    switch (vk) {
        case VK_SHIFT:
            down = (mods & MK_SHIFT) != 0;
            break;
        case VK_CONTROL:
            down = (mods & MK_CONTROL) != 0;
            break;
        case VK_MENU:
            down = (mods & kAltMod) != 0;
            break;
        case VK_LBUTTON:
            down = (mods & MK_LBUTTON) != 0;
            break;
        case VK_RBUTTON:
            down = (mods & MK_RBUTTON) != 0;
            break;
        default:
            break;
    }
    return down ? static_cast<short>(0x8000) : 0;
}

}  // namespace pl::ui
