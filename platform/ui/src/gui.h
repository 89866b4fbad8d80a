// Internal: the GUI thread's side of the layer: the widget of each handle,
// widget operations from any thread (rule: getters wait, setters are queued,
// both in the caller's order) and the pump that drains the GUI queue from
// Qt's event loop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pl/ui/msg.h"
#include "queue.h"

namespace pl::ui::detail {

// GUI thread only: the widget behind a handle (null for dead handles).
QWidget* WidgetOf(Hwnd h);
void SetWidget(Hwnd h, QWidget* w);
// The handle a widget was registered with (this widget only), or Null.
Hwnd HwndOfWidget(const QObject* o);
// The handle of the widget or of its nearest registered ancestor.
Hwnd NearestHwnd(const QObject* o);
void HideWidget(QWidget* w);
// Drops the widgets of freed handles and deletes the top ones (deleteLater).
void DeleteWidgets(const std::vector<Hwnd>& freed);

// Widget operations. On the GUI thread they run inline; elsewhere GuiAsync
// queues and returns, GuiSync waits (serving the caller's own queue).
void GuiAsync(std::function<void()> fn);
void GuiSync(const std::function<void()>& fn);

template <class F>
auto GuiGet(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    std::optional<R> out;
    GuiSync([&] { out.emplace(fn()); });
    return out ? std::move(*out) : R{};
}

// Runs fn with the widget of h on the GUI thread; a dead handle gives R{}.
template <class R, class W = QWidget, class F>
R WithWidget(Hwnd h, F&& fn) {
    return GuiGet([&]() -> R {
        W* w = dynamic_cast<W*>(WidgetOf(h));
        if (w == nullptr) {
            return R{};
        }
        return fn(w);
    });
}
template <class W = QWidget, class F>
void PostToWidget(Hwnd h, F fn) {
    GuiAsync([h, fn = std::move(fn)]() mutable {
        if (W* w = dynamic_cast<W*>(WidgetOf(h))) {
            fn(w);
        }
    });
}

// Made by the App on the GUI thread: the GUI queue and its pump.
void InitGuiThread();
// GUI thread: drains what is queued now (sent items, posted messages, due
// timers) and re-arms the timer; returns how many items ran.
std::size_t DrainGuiQueue();
// GUI thread: delivers the GUI timers that are due (test driver).
std::size_t RunDueGuiTimers();

}  // namespace pl::ui::detail

namespace pl::ui::detail {

// The window text of any of our widgets ("\r\n" line ends), and its setter.
QString WidgetText(QWidget* w);
void SetWidgetText(QWidget* w, const QString& text);
// GUI thread: the system-menu commands of a window (id, text).
std::vector<std::pair<UINT, QString>>& SystemMenuItems(Hwnd h);
// GUI thread: shows the window's system menu at a screen point; chosen
// commands are sent as WM_SYSCOMMAND. false when the window has none.
bool ShowSystemMenu(QWidget* w, const QPoint& globalPos);
// Moves an entry under a new parent (Null: top level) in the registry.
void ReparentEntry(Hwnd h, Hwnd parent);
// Polishes and lays out the window, then grabs it (any thread).
QImage GrabWindow(Hwnd h);
// A file-system path (a drop, a chooser's answer) as the programs name it
// in CP936; nullopt, logged, when no CP936 path names that file: a
// character CP936 lacks would come back as "?", and a "\" in a name would
// be read as a separator, so the program would open or write another file.
std::optional<std::string> ProgramPath(const QString& path);

}  // namespace pl::ui::detail
