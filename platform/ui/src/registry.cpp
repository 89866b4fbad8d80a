// The handle registry, message dispatch and window destruction (registry.h).
#include "registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "gui.h"
#include "wndaccess.h"

namespace pl::ui::detail {
namespace {

// Never destroyed: threads may end after the static destructors began.
struct Registry {
    // Guards every entry and the id counter. It is not recursive, so code that runs while it is
    // held must not call another function here that locks it.
    std::mutex mu;
    std::map<std::uint32_t, Entry> entries;  // ordered by id = creation order
    std::uint32_t next = 1;
};
Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

// One slot per thread, so a dispatch on one thread never changes what CurrentInput returns on
// another.
thread_local const Msg* t_input = nullptr;

// The caller must hold the mutex. The pointer is good only while the lock is held, because another
// thread may erase the entry as soon as it is released.
Entry* FindLocked(Hwnd h) {
    auto it = R().entries.find(static_cast<std::uint32_t>(h));
    return it == R().entries.end() ? nullptr : &it->second;
}

}  // namespace

// The link into the parent's child list and the new entry are made under one lock, so no other
// thread sees one without the other. If the parent is not registered, the entry is still stored,
// but no child list names it.
Hwnd Register(Entry entry) {
    std::lock_guard<std::mutex> lk(R().mu);
    std::uint32_t id = R().next++;
    if (id == static_cast<std::uint32_t>(Hwnd::Broadcast)) {
        id = R().next++;  // never hand out the broadcast id
    }
    Hwnd h = static_cast<Hwnd>(id);
    if (Entry* parent = FindLocked(entry.parent)) {
        parent->children.push_back(h);
    }
    R().entries.emplace(id, std::move(entry));
    return h;
}

// fn runs with the mutex held, so it must be short and must not call back into the registry.
// Callers copy out what they need and act on it afterwards, as Dispatch does with the object
// pointer.
bool Read(Hwnd h, const std::function<void(const Entry&)>& fn) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    if (e == nullptr) {
        return false;
    }
    fn(*e);
    return true;
}

// Same locking rule as Read: fn may change the entry but must not call other registry functions.
// False means that the handle is dead and fn was not run.
bool Modify(Hwnd h, const std::function<void(Entry&)>& fn) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    if (e == nullptr) {
        return false;
    }
    fn(*e);
    return true;
}

QueuePtr OwnerOf(Hwnd h) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    return e == nullptr ? nullptr : e->owner;
}

Wnd* ObjectOf(Hwnd h) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    return e == nullptr ? nullptr : e->obj;
}

// Returns a copy, so callers can walk it while handlers create, destroy or reparent children.
std::vector<Hwnd> ChildrenOf(Hwnd h) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    return e == nullptr ? std::vector<Hwnd>{} : e->children;
}

// Climbs parent links for as long as the window has WS_CHILD. A child whose parent is no longer
// registered ends the climb and is returned itself; a dead h gives Null.
Hwnd TopLevelOf(Hwnd h) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    while (e != nullptr && (e->style & WS_CHILD) != 0) {
        Entry* p = FindLocked(e->parent);
        if (p == nullptr) {
            break;
        }
        h = e->parent;
        e = p;
    }
    return e == nullptr ? Hwnd::Null : h;
}

std::vector<Hwnd> TopLevelWindows() {
    std::lock_guard<std::mutex> lk(R().mu);
    std::vector<Hwnd> out;
    for (auto& [id, e] : R().entries) {
        // Controls are left out even when they lack WS_CHILD.
        if ((e.style & WS_CHILD) == 0 && !e.isControl) {
            out.push_back(static_cast<Hwnd>(id));
        }
    }
    return out;
}

// Scans the whole registry, since an owner keeps no list of the windows it owns. DestroyOnOwner
// uses the result to destroy pop-ups first.
std::vector<Hwnd> OwnedWindows(Hwnd h) {
    std::lock_guard<std::mutex> lk(R().mu);
    std::vector<Hwnd> out;
    for (auto& [id, e] : R().entries) {
        if (e.ownerWnd == h && (e.style & WS_CHILD) == 0) {
            out.push_back(static_cast<Hwnd>(id));
        }
    }
    return out;
}

std::vector<Hwnd> WindowsOfQueue(const ThreadQueue* q) {
    std::lock_guard<std::mutex> lk(R().mu);
    std::vector<Hwnd> out;
    for (auto& [id, e] : R().entries) {
        if (e.owner.get() == q) {
            out.push_back(static_cast<Hwnd>(id));
        }
    }
    return out;
}

std::size_t WindowCount(const ThreadQueue* q) {
    std::lock_guard<std::mutex> lk(R().mu);
    return static_cast<std::size_t>(
        std::count_if(R().entries.begin(), R().entries.end(),
                      [&](const auto& kv) { return kv.second.owner.get() == q; }));
}

std::vector<Hwnd> AllWindows() {
    std::lock_guard<std::mutex> lk(R().mu);
    std::vector<Hwnd> out;
    for (auto& kv : R().entries) {
        out.push_back(static_cast<Hwnd>(kv.first));
    }
    return out;
}

const Msg* CurrentInput() {
    return t_input;
}

// The caller keeps the returned pointer and sets it back afterwards, so that nested uses unwind
// correctly.
const Msg* SetCurrentInput(const Msg* m) {
    const Msg* old = t_input;
    t_input = m;
    return old;
}

// Only the object pointer is taken under the lock. WindowProc runs unlocked because handlers call
// registry functions themselves and may even destroy h.
LRESULT Dispatch(Hwnd h, UINT message, WPARAM wParam, LPARAM lParam, const Msg* input) {
    Wnd* obj = nullptr;
    if (!Read(h, [&](const Entry& e) { obj = e.obj; })) {
        return 0;  // the window is gone: the message is dropped
    }
    // Saved and restored because a handler may dispatch further messages. With a null input, the
    // message of the outer dispatch stays current during this one.
    const Msg* saved = t_input;
    if (input != nullptr) {
        t_input = input;
    }
    LRESULT r = 0;
    if (obj != nullptr) {
        r = obj->WindowProc(message, wParam, lParam);
    }
    t_input = saved;
    return r;
}

// On the owner thread fn runs directly, because queueing it there and waiting would block the
// thread that has to run it.
bool RunOnOwner(Hwnd h, const std::function<void()>& fn) {
    QueuePtr owner = OwnerOf(h);
    if (!owner) {
        return false;
    }
    if (owner->IsCurrent()) {
        fn();
        return true;
    }
    auto sync = std::make_shared<SyncCall>();
    sync->waiter = ThreadQueue::Current();
    // Tells a call that was carried out from a wait that ended without it. The queued lambda holds
    // ran and fn by reference, so this frame must stay alive until the item has been run or
    // dropped.
    bool ran = false;
    owner->PushSent(SentItem{[&] {
                                 ran = true;
                                 fn();
                             },
                             sync});
    WaitSync(*sync);
    return ran;
}

void DeliverFromGui(Hwnd h, UINT message, WPARAM wParam, LPARAM lParam) {
    QueuePtr owner = OwnerOf(h);
    if (!owner) {
        return;
    }
    if (owner->IsCurrent()) {
        Dispatch(h, message, wParam, lParam);
    } else {
        PostMessage(h, message, wParam, lParam);
    }
}

void DeliverOwnedFromGui(Hwnd h, UINT message, WPARAM wParam, Owned lParam) {
    QueuePtr owner = OwnerOf(h);
    if (!owner) {
        return;
    }
    if (owner->IsCurrent()) {
        // The payload still belongs to lParam here and goes when this function returns, so a
        // handler that wants to keep the data must copy it.
        Dispatch(h, message, wParam, static_cast<LPARAM>(lParam.value()));
    } else {
        PostMessage(h, message, wParam, std::move(lParam));
    }
}

void DeliverOwnedFromGui(Hwnd h, UINT message, Owned wParam, LPARAM lParam) {
    QueuePtr owner = OwnerOf(h);
    if (!owner) {
        return;
    }
    if (owner->IsCurrent()) {
        Dispatch(h, message, static_cast<WPARAM>(wParam.value()), lParam);
    } else {
        PostMessage(h, message, std::move(wParam), lParam);
    }
}

namespace {

// Goes from parent to child. The destroying flag is set before WM_DESTROY is sent, so a handler
// that tries to destroy the same window again is turned away by DestroyOnOwner. The children are
// read after the dispatch, so changes made by the handler count.
void SendDestroy(Hwnd h) {
    Modify(h, [](Entry& e) { e.destroying = true; });
    Dispatch(h, WM_DESTROY, 0, 0);
    for (Hwnd c : ChildrenOf(h)) {
        SendDestroy(c);
    }
}

// Removes the entry in one locked step, but calls the queue and onFreed only after the lock is
// released, since either may need the registry.
void Free(Hwnd h) {
    Wnd* obj = nullptr;
    QueuePtr owner;
    std::function<void()> onFreed;
    {
        std::lock_guard<std::mutex> lk(R().mu);
        auto it = R().entries.find(static_cast<std::uint32_t>(h));
        if (it == R().entries.end()) {
            return;
        }
        obj = it->second.obj;
        owner = it->second.owner;
        // Moved out first, because erasing the entry would destroy the callback before it could be
        // called.
        onFreed = std::move(it->second.onFreed);
        if (Entry* p = FindLocked(it->second.parent)) {
            std::erase(p->children, h);
        }
        // Cleared with the entry, not after it: whoever sees the window gone
        // may destroy its object at once.
        if (obj != nullptr && WndAccess::Handle(*obj) == h) {
            WndAccess::SetHandle(*obj, Hwnd::Null);
        }
        R().entries.erase(it);
    }
    if (owner) {
        owner->ForgetWindow(h);
    }
    if (onFreed) {
        onFreed();
    }
}

// Goes from child to parent, the reverse of SendDestroy. For a window A with child B and
// grandchild C, WM_DESTROY reaches A, B, C and WM_NCDESTROY reaches C, B, A. Each entry is freed
// right after its own message, so a parent is still registered while its children go.
void NcDestroy(Hwnd h, std::vector<Hwnd>& freed) {
    for (Hwnd c : ChildrenOf(h)) {
        NcDestroy(c, freed);
    }
    Dispatch(h, WM_NCDESTROY, 0, 0);
    Free(h);
    freed.push_back(h);
}

}  // namespace

void DestroyOnOwner(Hwnd h) {
    // Starts as true so that a dead handle, for which Modify never runs the lambda, is treated
    // like a destruction already under way. Testing and setting the flag in one Modify call lets
    // just one caller proceed.
    bool already = true;
    Modify(h, [&](Entry& e) {
        already = e.destroying;
        e.destroying = true;
    });
    if (already) {
        return;  // gone, or its destruction is under way
    }
    // Owned pop-ups die before their owner (they may belong to other threads).
    for (Hwnd owned : OwnedWindows(h)) {
        pl::ui::DestroyWindow(owned);
    }
    GuiAsync([h] {
        if (QWidget* w = WidgetOf(h)) {
            HideWidget(w);
        }
    });
    Dispatch(h, WM_DESTROY, 0, 0);
    for (Hwnd c : ChildrenOf(h)) {
        SendDestroy(c);
    }
    // Collects the handles so that their widgets are deleted in one GUI job, queued only after all
    // these entries have left the registry.
    std::vector<Hwnd> freed;
    NcDestroy(h, freed);
    GuiAsync([freed = std::move(freed)] { DeleteWidgets(freed); });
}

bool FinishCreate(Hwnd h, bool made, int cx, int cy) {
    // The test of made comes first, so WM_CREATE is not sent to a window without a widget.
    // DestroyOnOwner still runs then, to remove the entry that was registered.
    if (!made || Dispatch(h, WM_CREATE, 0, 0) == -1) {
        DestroyOnOwner(h);
        return false;
    }
    Dispatch(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
    return true;
}

}  // namespace pl::ui::detail

namespace pl::ui::detail {

// The window goes to the end of the new parent's list, even if the parent is unchanged. The old
// link is removed first, so it can't be listed twice.
void ReparentEntry(Hwnd h, Hwnd parent) {
    std::lock_guard<std::mutex> lk(R().mu);
    Entry* e = FindLocked(h);
    if (e == nullptr) {
        return;
    }
    if (Entry* old = FindLocked(e->parent)) {
        std::erase(old->children, h);
    }
    e->parent = parent;
    if (Entry* p = FindLocked(parent)) {
        p->children.push_back(h);
    }
}

}  // namespace pl::ui::detail
