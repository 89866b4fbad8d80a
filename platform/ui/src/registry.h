// Internal: the handle registry and message dispatch.
//
// The registry maps handle ids to entries under one mutex. An entry records
// the window's object (null for a control nobody subclassed), its owner
// thread's queue, its tree links and its styles. Widgets are not kept here:
// they live in the GUI-only widget map of gui.h.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pl/ui/msg.h"
#include "pl/ui/templates.h"
#include "pl/ui/wnd.h"
#include "queue.h"

namespace pl::ui::detail {

struct Entry {
    Wnd* obj = nullptr;
    QueuePtr owner;
    Hwnd parent = Hwnd::Null;    // WS_CHILD: the Qt parent
    Hwnd ownerWnd = Hwnd::Null;  // pop-ups: the owner window
    int ctrlId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int templateId = 0;  // dialogs: the template id
    bool isControl = false;
    Ctl kind = Ctl::Custom;
    bool destroying = false;
    std::vector<Hwnd> children;     // creation order
    std::function<void()> onFreed;  // modal loops waiting for the window's end
};

// Registers a window; the id is never reused. Links it to its parent.
Hwnd Register(Entry entry);
// Reads an entry under the lock; false for dead handles.
bool Read(Hwnd h, const std::function<void(const Entry&)>& fn);
bool Modify(Hwnd h, const std::function<void(Entry&)>& fn);
QueuePtr OwnerOf(Hwnd h);
Wnd* ObjectOf(Hwnd h);
std::vector<Hwnd> ChildrenOf(Hwnd h);
Hwnd TopLevelOf(Hwnd h);
// Top-level windows (no WS_CHILD) in creation order.
std::vector<Hwnd> TopLevelWindows();
// Windows (not children) owned by h.
std::vector<Hwnd> OwnedWindows(Hwnd h);
// Windows whose owner thread is q.
std::vector<Hwnd> WindowsOfQueue(const ThreadQueue* q);
std::size_t WindowCount(const ThreadQueue* q);
// Every live handle (creation order).
std::vector<Hwnd> AllWindows();

// Dispatches a message to a window on the calling (owner) thread: the object's
// WindowProc, or the default for controls. 0 for dead windows.
LRESULT Dispatch(Hwnd h, UINT message, WPARAM wParam, LPARAM lParam, const Msg* input = nullptr);
// The window's destruction on its owner thread (see wnd.h invariant 1).
void DestroyOnOwner(Hwnd h);
// The end of a window's creation on its owner thread once its widget was
// made (made) or not: WM_CREATE, then WM_SIZE with the client size (cx, cy),
// as Windows sends them. A widget not made, or WM_CREATE answered -1,
// destroys the window; false then.
bool FinishCreate(Hwnd h, bool made, int cx, int cy);
// Delivers a message made by a Qt event on the GUI thread: dispatched at
// once for GUI-owned windows, posted to the owner otherwise.
void DeliverFromGui(Hwnd h, UINT message, WPARAM wParam, LPARAM lParam);
// The same for a message whose wParam or lParam is a payload: a GUI-owned
// window gets a pointer valid during the handler, a worker-owned one the
// payload with the posted message.
void DeliverOwnedFromGui(Hwnd h, UINT message, WPARAM wParam, Owned lParam);
void DeliverOwnedFromGui(Hwnd h, UINT message, Owned wParam, LPARAM lParam);
// Runs fn on the owner thread of h and waits (SendMessage rules); false when
// the window is gone.
bool RunOnOwner(Hwnd h, const std::function<void()>& fn);

// Internal messages of the layer (below WM_USER's range of the programs).
inline constexpr UINT kEndDialogMsg = 0x03F0;

// The message being dispatched on this thread (GetKeyState, GetCurrentMessage).
const Msg* CurrentInput();
// Sets it for a pre-translation; returns the previous one.
const Msg* SetCurrentInput(const Msg* m);

}  // namespace pl::ui::detail
