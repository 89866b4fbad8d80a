// The GUI thread's side: widget map, widget operations and the queue pump.
//
// The GUI queue is drained by a QObject pump woken through an eventfd (one
// wake at a time: an atomic flag coalesces them). A wake drains only the items
// present when it starts, so Qt's input and paint events interleave with a
// flood of posts. Under the real clock the GUI's timers wake through one
// single-shot QTimer set to the earliest due time (a QTimer cannot be
// started from another thread, so other threads only wake the pump); under
// a test's manual clock the test driver delivers them.
#include "gui.h"

#include <sys/eventfd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <unordered_map>

#include "pl/ui/qtext.h"
#include "registry.h"
#include "watchdog.h"

namespace pl::ui::detail {
namespace {

constexpr char kHwndProperty[] = "plHwnd";

std::unordered_map<std::uint32_t, QPointer<QWidget>> g_widgets;  // GUI thread only
std::unordered_map<std::uint32_t, std::vector<std::pair<UINT, QString>>>
    g_sysMenus;  // GUI thread only

class Pump : public QObject {
  public:
    // Other threads wake the GUI through an eventfd watched by a socket
    // notifier, not through QCoreApplication::postEvent: that would hand a
    // heap object across threads inside Qt's own locks, where neither the
    // sanitizers nor we can follow it.
    Pump() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), notifier_(fd_, QSocketNotifier::Read) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [] { DrainGuiQueue(); });
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            eventfd_t value = 0;
            ::eventfd_read(fd_, &value);
            posted_ = false;
            DrainGuiQueue();
        });
    }
    void Wake() {
        if (!posted_.exchange(true)) {
            ::eventfd_write(fd_, 1);
        }
    }
    void Arm(std::uint64_t due) {
        if (due == kNoDeadline || ExternalTimeDriver()) {
            timer_.stop();
            return;
        }
        std::uint64_t now = GetClock().NowMs();
        std::uint64_t wait = due > now ? due - now : 0;
        timer_.start(static_cast<int>(std::min<std::uint64_t>(wait, 24u * 3600u * 1000u)));
    }

  private:
    int fd_;
    QSocketNotifier notifier_;
    std::atomic<bool> posted_{false};
    QTimer timer_;
};

Pump* g_pump = nullptr;

}  // namespace

QWidget* WidgetOf(Hwnd h) {
    auto it = g_widgets.find(static_cast<std::uint32_t>(h));
    return it == g_widgets.end() ? nullptr : it->second.data();
}

void SetWidget(Hwnd h, QWidget* w) {
    g_widgets[static_cast<std::uint32_t>(h)] = w;
    w->setProperty(kHwndProperty, static_cast<uint>(h));
}

Hwnd HwndOfWidget(const QObject* o) {
    if (o == nullptr) {
        return Hwnd::Null;
    }
    QVariant v = o->property(kHwndProperty);
    if (!v.isValid()) {
        return Hwnd::Null;
    }
    Hwnd h = static_cast<Hwnd>(v.toUInt());
    return IsWindow(h) ? h : Hwnd::Null;
}

Hwnd NearestHwnd(const QObject* o) {
    for (; o != nullptr; o = o->parent()) {
        Hwnd h = HwndOfWidget(o);
        if (h != Hwnd::Null) {
            return h;
        }
    }
    return Hwnd::Null;
}

void HideWidget(QWidget* w) {
    w->hide();
}

std::vector<std::pair<UINT, QString>>& SystemMenuItems(Hwnd h) {
    return g_sysMenus[static_cast<std::uint32_t>(h)];
}

bool ShowSystemMenu(QWidget* w, const QPoint& globalPos) {
    Hwnd h = HwndOfWidget(w);
    auto it = g_sysMenus.find(static_cast<std::uint32_t>(h));
    if (h == Hwnd::Null || it == g_sysMenus.end() || it->second.empty()) {
        return false;
    }
    QMenu menu(w);
    for (const auto& [id, text] : it->second) {
        menu.addAction(text)->setData(static_cast<uint>(id));
    }
    QAction* chosen = menu.exec(globalPos);
    if (chosen != nullptr && IsWindow(h)) {  // the menu's loop may outlive the window
        DeliverFromGui(h, WM_SYSCOMMAND, chosen->data().toUInt(), 0);
    }
    return true;
}

void DeleteWidgets(const std::vector<Hwnd>& freed) {
    std::vector<QWidget*> widgets;
    for (Hwnd h : freed) {
        g_sysMenus.erase(static_cast<std::uint32_t>(h));
        auto it = g_widgets.find(static_cast<std::uint32_t>(h));
        if (it == g_widgets.end()) {
            continue;
        }
        if (QWidget* w = it->second.data()) {
            w->setProperty(kHwndProperty, QVariant());
            widgets.push_back(w);
        }
        g_widgets.erase(it);
    }
    for (QWidget* w : widgets) {
        bool parentGoes = false;
        for (QWidget* other : widgets) {
            if (other != w && other->isAncestorOf(w)) {
                parentGoes = true;
                break;
            }
        }
        if (!parentGoes) {
            // deleteLater: the widget may be inside one of its own signals.
            w->hide();
            w->deleteLater();
        }
    }
}

void GuiAsync(std::function<void()> fn) {
    QueuePtr gui = ThreadQueue::Gui();
    if (!gui || gui->IsCurrent()) {
        fn();
        return;
    }
    gui->PushSent(SentItem{std::move(fn), nullptr});
}

void GuiSync(const std::function<void()>& fn) {
    QueuePtr gui = ThreadQueue::Gui();
    if (!gui || gui->IsCurrent()) {
        fn();
        return;
    }
    auto sync = std::make_shared<SyncCall>();
    sync->waiter = ThreadQueue::Current();
    std::uint64_t ticket = WatchdogBegin();
    gui->PushSent(SentItem{[&fn] {
                               WatchdogGuiServed();
                               fn();
                           },
                           sync});
    WaitSync(*sync);
    WatchdogEnd(ticket);
}

void InitGuiThread() {
    if (ThreadQueue::Gui()) {
        return;
    }
    g_pump = new Pump;  // lives as long as the process
    WatchdogSetGuiThread();
    ThreadQueue::MakeGui([] { g_pump->Wake(); });
}

std::size_t DrainGuiQueue() {
    QueuePtr gui = ThreadQueue::Gui();
    if (!gui) {
        return 0;
    }
    auto [sent, posted] = gui->Counts();
    std::size_t ran = gui->RunSent(sent);
    for (std::size_t i = 0; i < posted; ++i) {
        ran += gui->RunOnePosted() ? 1 : 0;
    }
    ran += RunDueGuiTimers();
    if (ran > 0) {
        WatchdogGuiServed();
    }
    g_pump->Arm(gui->NextDue());
    return ran;
}

std::optional<std::string> ProgramPath(const QString& path) {
    std::string cp936 = FromQ(path);
    if (path.contains(QLatin1Char('\\')) || Q(cp936) != path) {
        LogLine("a file name the program cannot name was refused: " + cp936);
        return std::nullopt;
    }
    return cp936;
}

std::size_t RunDueGuiTimers() {
    QueuePtr gui = ThreadQueue::Gui();
    std::size_t ran = 0;
    // Each timer due now ticks once: a tick moves its due time a period
    // ahead, past this pump's start even when its handler took longer.
    const std::uint64_t start = GetClock().NowMs();
    for (int guard = 0; guard < 1000 && gui->RunDueTimer(start); ++guard) {
        ++ran;
    }
    return ran;
}

}  // namespace pl::ui::detail

namespace pl::ui {

bool IsGuiThread() {
    auto gui = detail::ThreadQueue::Gui();
    return gui && gui->IsCurrent();
}

Hwnd FindWindow(std::string_view title) {
    std::string want(title);
    return detail::GuiGet([&] {
        for (Hwnd h : detail::TopLevelWindows()) {
            QWidget* w = detail::WidgetOf(h);
            if (w != nullptr && FromQ(w->windowTitle()) == want) {
                return h;
            }
        }
        return Hwnd::Null;
    });
}

bool WaitPumping(std::function<bool()> done, DWORD pollMs, DWORD timeoutMs) {
    auto q = detail::ThreadQueue::Current();
    std::uint64_t start = GetClock().NowMs();
    std::uint64_t deadline = timeoutMs == INFINITE ? kNoDeadline : start + timeoutMs;
    std::uint64_t poll = std::max<DWORD>(pollMs, 1);
    for (;;) {
        if (done()) {
            return true;
        }
        if (q->IsGui()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            detail::DrainGuiQueue();
        } else {
            const std::uint64_t round = GetClock().NowMs();
            for (int i = 0; i < 1000 && q->DispatchOne(round); ++i) {
            }
        }
        if (done()) {
            return true;
        }
        std::uint64_t now = GetClock().NowMs();
        if (now >= deadline) {
            return false;
        }
        std::uint64_t until = std::min(deadline, now + poll);
        if (q->IsGui()) {
            if (q->HasReadyWork()) {
                continue;
            }
            if (detail::ExternalTimeDriver()) {
                // Under a test's manual clock the GUI thread drives time: a
                // timed park would move it. The poll interval only paces the
                // polling, so it passes in real time; the time-out stays
                // clock time.
                Parker::Current().WaitUntil(std::chrono::steady_clock::now() +
                                            std::chrono::milliseconds(poll));
            } else {
                ParkCurrentThread(until);
            }
        } else {
            q->WaitForWork(until);
        }
    }
}

bool PumpWaitingMessages() {
    auto q = detail::ThreadQueue::Current();
    if (q->IsGui()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return detail::DrainGuiQueue() > 0;
    }
    bool any = false;
    const std::uint64_t round = GetClock().NowMs();
    for (int i = 0; i < 1000 && q->DispatchOne(round); ++i) {
        any = true;
    }
    return any;
}

}  // namespace pl::ui
