// The headless test driver (uitest.h). Runs on the test thread, which is the
// GUI thread; reaches into the window layer's internals on purpose.
#include "pl/test/uitest.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "gui.h"
#include "pl/codepage.h"
#include "pl/thread.h"
#include "pl/ui/app.h"
#include "pl/ui/qtext.h"
#include "pl/ui/templates.h"
#include "queue.h"
#include "registry.h"

namespace pl::test {

using namespace pl::ui;
namespace ud = pl::ui::detail;

namespace {

// Set by the first test's EnsureApp and shared by all later tests of the process.
App* g_app = nullptr;

// Without QV_BINARY_DIR the file is looked for in the working directory.
std::string OffscreenConfig() {
    // Beside the test binaries (copied there by the build).
    const char* bin = std::getenv("QV_BINARY_DIR");
    std::string dir = bin != nullptr ? std::string(bin) + "/tests" : std::string(".");
    return dir + "/pltest-offscreen.json";
}

// fontconfig keeps its configuration for the life of the process, partly
// behind encoded offsets the leak checker cannot follow. Loading it before Qt
// does, with leak tracking off, keeps those blocks out of the leak report at
// exit: a clean report is also a fast one, as matching a block against the
// suppressions starts the symbolizer (about 0.3 s per test process).
void LoadFontConfigUntracked() {
#if defined(__SANITIZE_ADDRESS__)
    // Acts until the end of this scope, so it must stay declared before the FcInit call.
    __lsan::ScopedDisabler untracked;
#endif
    FcInit();
}

// Builds the App on the first call and returns at once on later ones. The environment is prepared
// first because Qt reads the platform and runtime folder while its application object is being
// built.
void EnsureApp() {
    if (g_app != nullptr) {
        return;
    }
    LoadFontConfigUntracked();
    // A platform chosen from outside is kept, so a test can be run on a real display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        std::string spec = "offscreen:configfile=" + OffscreenConfig();
        ::setenv("QT_QPA_PLATFORM", spec.c_str(), 1);
    }
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        // Qt wants a private runtime folder (mode 0700, ours); one per user
        // serves every test process.
        std::string dir = "/tmp/pltest-runtime-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        struct stat st {};
        // The mkdir result is not looked at, since the folder may exist from an earlier process;
        // this check decides instead. The folder must belong to this user and give no bits to
        // group or others: mode 0700 masks to 0 and passes, 0755 leaves 055 and does not.
        // Otherwise the variable stays unset.
        if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
    }
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // Qt keeps references to argc and argv for as long as the application exists, so they are
    // static rather than locals.
    static int argc = 1;
    static char arg0[] = "pltest";
    static char* argv[] = {arg0, nullptr};
    App::Options options;
    options.crashHandler = false;
    options.beacon = false;
    g_app = new App(argc, argv, "pltest", options);  // lives as long as the binary
}

// Qt's warnings about objects used from another thread are faults here.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // The word "thread" alone is not enough; one of the three phrases must be there too, so that
    // other messages which mention threads do not fail a test.
    bool thread = msg.contains(QLatin1String("thread"), Qt::CaseInsensitive) &&
                  (msg.contains(QLatin1String("different thread")) ||
                   msg.contains(QLatin1String("another thread")) ||
                   msg.contains(QLatin1String("other thread")));
    if (thread && type != QtDebugMsg) {
        ADD_FAILURE() << "Qt: " << msg.toStdString();
        return;
    }
    // The offscreen platform has no window manager: it says so for each raise.
    if (msg.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    // Other warnings are printed without failing the test; debug and info messages are dropped.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "Qt: %s\n", msg.toUtf8().constData());
    }
}

QWidget* ControlWidget(Hwnd dlg, int id) {
    return ud::WidgetOf(GetDlgItem(dlg, id));
}

// Letters and digits have consecutive codes on both sides, so an offset maps them: 'C' is 'A' + 2
// and gives Key_A + 2, which is Key_C. Keys not listed become Key_unknown; a test that needs
// another key must add it here.
int QtKeyOf(UINT vk) {
    if (vk >= 'A' && vk <= 'Z') {
        return Qt::Key_A + static_cast<int>(vk - 'A');
    }
    if (vk >= '0' && vk <= '9') {
        return Qt::Key_0 + static_cast<int>(vk - '0');
    }
    if (vk >= VK_F1 && vk <= VK_F12) {
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    }
    switch (vk) {
        case VK_RETURN:
            return Qt::Key_Return;
        case VK_ESCAPE:
            return Qt::Key_Escape;
        case VK_TAB:
            return Qt::Key_Tab;
        case VK_BACK:
            return Qt::Key_Backspace;
        case VK_SPACE:
            return Qt::Key_Space;
        case VK_DELETE:
            return Qt::Key_Delete;
        case VK_LEFT:
            return Qt::Key_Left;
        case VK_RIGHT:
            return Qt::Key_Right;
        case VK_UP:
            return Qt::Key_Up;
        case VK_DOWN:
            return Qt::Key_Down;
        case VK_HOME:
            return Qt::Key_Home;
        case VK_END:
            return Qt::Key_End;
        default:
            return Qt::Key_unknown;
    }
}

// Translates the mouse-style flag bits, which may be combined; bits not named here are ignored.
Qt::KeyboardModifiers QtMods(UINT mods) {
    Qt::KeyboardModifiers m;
    if (mods & MK_SHIFT)
        m |= Qt::ShiftModifier;
    if (mods & MK_CONTROL)
        m |= Qt::ControlModifier;
    if (mods & kAltMod)
        m |= Qt::AltModifier;
    return m;
}

// One key event as the platform delivers it: from a local of one function,
// so consecutive events (press, release, the next key) share an address.
// Code that tells events apart by address fails here as it would for real.
// A key sent while another is being handled (a modal loop inside a key
// handler) gets the next slot, as a deeper call would.
void SendKeyEvent(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                  const QString& text) {
    constexpr int kDepth = 8;
    // Raw static storage, one slot per nesting level, keeps the address the same from one key to
    // the next. It has no lock, so keys must be sent from the test thread.
    alignas(QKeyEvent) static unsigned char storage[kDepth][sizeof(QKeyEvent)];
    static int depth = 0;
    if (depth >= kDepth) {
        // Past the last slot the event is still delivered, from the stack, but without the fixed
        // address.
        QKeyEvent ev(type, key, mods, text);
        QCoreApplication::sendEvent(w, &ev);
        return;
    }
    auto* ev = new (storage[depth]) QKeyEvent(type, key, mods, text);
    // Raised before sending, so that a key sent from inside the handler does not overwrite the
    // event still being handled.
    ++depth;
    QCoreApplication::sendEvent(w, ev);
    --depth;
    // An object made by placement new needs its destructor called by hand; the storage itself
    // stays.
    ev->~QKeyEvent();
}

void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
    // The press may destroy the widget, as when Escape closes a dialog. The QPointer then turns
    // null and the release is dropped instead of going to a dead object.
    QPointer<QWidget> target(w);
    SendKeyEvent(w, QEvent::KeyPress, key, mods, text);
    if (target) {
        SendKeyEvent(w, QEvent::KeyRelease, key, mods, text);
    }
}

// The widget of top under pt (top's coordinates): the deepest child there,
// else top itself.
QWidget* WidgetAt(QWidget* top, POINT pt) {
    // childAt gives null where no child lies under the point.
    QWidget* w = top->childAt(pt.x, pt.y);
    return w != nullptr ? w : top;
}

// pt (top's coordinates) as w and as the screen see it.
QPointF LocalPoint(QWidget* w, QWidget* top, POINT pt) {
    // mapFrom needs `top` to be an ancestor of w, which holds for what WidgetAt finds below it.
    return w->mapFrom(top, QPointF(pt.x, pt.y));
}
QPointF GlobalPoint(QWidget* top, POINT pt) {
    return top->mapToGlobal(QPointF(pt.x, pt.y));
}

// `button` is the one that caused the event and `held` the set still down after it. A press passes
// left for both, a release left and none, a move none and left.
void SendMouse(QWidget* w, QEvent::Type type, QPointF local, QPointF global, Qt::MouseButton button,
               Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent ev(type, local, global, button, held, mods);
    QCoreApplication::sendEvent(w, &ev);
}

// A left-button press and release at one point.
void SendLeftClick(QWidget* w, QPointF local, QPointF global) {
    SendMouse(w, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton);
}

QWidget* KeyTarget(Hwnd h) {
    QWidget* w = ud::WidgetOf(h);
    if (w == nullptr) {
        return nullptr;
    }
    // Qt remembers a window's focus widget even while the window is not active, so keys find their
    // target without the window being activated. If nothing has had the focus, the widget of h
    // itself gets the key.
    QWidget* f = w->window()->focusWidget();
    return f != nullptr ? f : w;
}

}  // namespace

// --- predicates -------------------------------------------------------------------------

WindowPredicate ByTemplate(int templateId) {
    return [templateId](const WindowInfo& w) { return w.templateId == templateId; };
}

WindowPredicate ByTitle(std::string_view title) {
    // The predicate may run long after this call, so it owns a copy of the title instead of the
    // caller's view.
    std::string t(title);
    return [t](const WindowInfo& w) { return w.title == t; };
}

// --- MessageBoxScript ----------------------------------------------------------------------

MessageBoxScript& MessageBoxScript::Expect(std::string_view text, int answer) {
    // Entries are used up one at a time: two with the same text answer two boxes, in the order
    // they were added.
    std::lock_guard<std::mutex> lk(mu_);
    script_.push_back(Entry{std::string(text), answer});
    return *this;
}

MessageBoxScript& MessageBoxScript::ShowReal(std::string_view text) {
    std::lock_guard<std::mutex> lk(mu_);
    script_.push_back(Entry{std::string(text), std::nullopt});
    return *this;
}

// Returns a copy made under the lock, as worker threads may add boxes while the test reads the
// list.
std::vector<MessageBoxScript::Shown> MessageBoxScript::shown() const {
    std::lock_guard<std::mutex> lk(mu_);
    return shown_;
}

// Handle erases an entry when it uses it, so whatever is left in the script was never shown.
// TearDown turns each leftover into a failure.
std::vector<std::string> MessageBoxScript::Unused() const {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::string> out;
    for (const Entry& e : script_) {
        out.push_back(e.text);
    }
    return out;
}

// Records the request, then looks for the first entry with exactly the same text. Order between
// different texts is not enforced: a script of A then B also serves B first. An unexpected box is
// recorded too, fails the test and is answered with Cancel, so that the caller does not wait for a
// user.
std::optional<int> MessageBoxScript::Handle(const MessageBoxRequest& req) {
    std::lock_guard<std::mutex> lk(mu_);
    shown_.push_back(Shown{req.text, req.caption, req.flags, req.threadId, req.owner});
    for (auto it = script_.begin(); it != script_.end(); ++it) {
        if (it->text == req.text) {
            // Copied out first, because the erase destroys the entry it comes from.
            std::optional<int> answer = it->answer;
            script_.erase(it);
            return answer;  // nullopt: the real box
        }
    }
    ADD_FAILURE() << "message box nobody expected: " << cp::Convert(req.text, cp::ACP, cp::UTF8);
    return IDCANCEL;
}

void MessageBoxScript::Reset() {
    std::lock_guard<std::mutex> lk(mu_);
    script_.clear();
    shown_.clear();
}

// --- UiScript ---------------------------------------------------------------------------------

UiScript& UiScript::When(WindowPredicate pred, std::function<void(Hwnd)> action) {
    // The new rule has no windows marked as done, so it also fires for a matching window that is
    // already open when Poll next runs.
    rules_.push_back(Rule{std::move(pred), std::move(action), {}});
    return *this;
}

void UiScript::Reset() {
    rules_.clear();
}

// --- UiTest -------------------------------------------------------------------------------------

struct UiTest::State {
    std::mutex mu;
    std::deque<std::optional<std::vector<std::string>>> files;
    std::deque<std::optional<std::string>> folders;
    std::vector<FileDialogOptions> filesShown;
    std::vector<std::string> shellOpens;
    std::vector<std::shared_ptr<pl::Thread>> threads;
    // Threads that have been launched but do not yet show up through their own queue. Settle waits
    // while this is above zero.
    std::atomic<int> starting{0};
    QTimer* poller = nullptr;
};

// Runs from the 5 ms timer and from Settle. It offers each visible top-level window to each rule
// and notes the handle in the rule, so a rule acts once per window.
void UiScript::Poll() {
    if (polling_ || rules_.empty()) {
        return;
    }
    // An action often calls Settle or runs a modal loop, both of which lead back here. The flag
    // makes those inner calls return at once, so no other rule fires until the running action has
    // ended.
    polling_ = true;
    for (Hwnd h : ud::TopLevelWindows()) {
        WindowInfo info;
        info.hwnd = h;
        ud::Read(h, [&](const ud::Entry& e) {
            info.templateId = e.templateId;
            info.owner = e.ownerWnd;
            info.threadId = e.owner ? e.owner->ThreadId() : 0;
        });
        QWidget* w = ud::WidgetOf(h);
        if (w == nullptr || !w->isVisible()) {
            // A hidden window is skipped without being marked as done, so a rule can still fire
            // when it is shown later.
            continue;
        }
        info.visible = true;
        info.title = FromQ(w->windowTitle());
        // Counts by index because an action may add rules through When, and a growing vector would
        // invalidate iterators.
        for (std::size_t i = 0; i < rules_.size(); ++i) {
            Rule& r = rules_[i];
            if (std::find(r.done.begin(), r.done.end(), h) != r.done.end() || !r.pred(info)) {
                continue;
            }
            // Marked before the action runs, so a window counts as handled whatever the action
            // does.
            r.done.push_back(h);
            // Runs a copy: the rule, with its function object, may move in memory if the action
            // adds rules.
            auto action = r.action;
            action(h);
        }
    }
    polling_ = false;
}

// The App must exist before anything that touches widgets. The clock, base units and handlers are
// then installed anew for each test, and TearDown removes them again.
void UiTest::SetUp() {
    EnsureApp();
    state_ = std::make_shared<State>();
    clock_ = std::make_unique<pl::ManualClock>();
    pl::SetClock(clock_.get());
    // From here on GUI timers run from AdvanceTime instead of by themselves.
    ud::SetExternalTimeDriver(true);
    PinDialogBaseUnits(DialogBaseUnits{6, 13});
    qInstallMessageHandler(QtMessages);
    boxes_ = std::make_shared<MessageBoxScript>();
    std::weak_ptr<MessageBoxScript> weakBoxes = boxes_;
    SetMessageBoxHandler([weakBoxes](const MessageBoxRequest& req) -> std::optional<int> {
        if (auto b = weakBoxes.lock()) {
            return b->Handle(req);
        }
        // Reached when a box is asked for after the script is gone; Cancel keeps a late thread
        // from opening a real one.
        return IDCANCEL;
    });
    std::weak_ptr<State> weak = state_;
    SetFileDialogHandler([weak](const FileDialogOptions& o)
                             -> std::optional<std::optional<std::vector<std::string>>> {
        auto st = weak.lock();
        if (!st) {
            // Two optionals are nested here. The outer one is set, meaning the handler has
            // answered; the inner one is empty, which stands for Cancel.
            return std::optional<std::vector<std::string>>();
        }
        std::lock_guard<std::mutex> lk(st->mu);
        // Recorded before the queue is checked, so FileDialogsShown also lists a chooser that
        // nobody expected.
        st->filesShown.push_back(o);
        if (st->files.empty()) {
            ADD_FAILURE() << "file dialog nobody expected";
            return std::optional<std::vector<std::string>>();
        }
        auto answer = st->files.front();
        st->files.pop_front();
        return answer;
    });
    SetFolderDialogHandler([weak](std::string_view) -> std::optional<std::optional<std::string>> {
        auto st = weak.lock();
        if (!st) {
            return std::optional<std::string>();
        }
        std::lock_guard<std::mutex> lk(st->mu);
        if (st->folders.empty()) {
            ADD_FAILURE() << "folder dialog nobody expected";
            return std::optional<std::string>();
        }
        auto answer = st->folders.front();
        st->folders.pop_front();
        return answer;
    });
    SetShellOpenHandler([weak](std::string_view target) -> std::optional<bool> {
        if (auto st = weak.lock()) {
            std::lock_guard<std::mutex> lk(st->mu);
            st->shellOpens.emplace_back(target);
        }
        // Reports success without starting anything; the target is kept for ShellOpens.
        return true;
    });
    // When() rules also fire inside nested modal loops of the test thread.
    state_->poller = new QTimer;
    state_->poller->setInterval(5);
    // The lambda holds a bare `this`, so the timer must be deleted before the fixture goes;
    // TearDown does so.
    QObject::connect(state_->poller, &QTimer::timeout, [this] { ui_.Poll(); });
    state_->poller->start();
}

// Checks first and dismantles afterwards: the checks need the pump, the handlers and the clock
// still in place. Nothing here stops at the first failure, so the next test starts from the same
// state either way.
void UiTest::TearDown() {
    // Lets closes already under way finish, so that a window about to go is not reported as left
    // open.
    Settle();
    std::vector<Hwnd> open = ud::TopLevelWindows();
    if (!open.empty()) {
        std::string list;
        for (Hwnd h : open) {
            list += " " + std::to_string(static_cast<unsigned>(h)) + " \"" +
                    cp::Convert(GetWindowText(h), cp::ACP, cp::UTF8) + "\"";
        }
        ADD_FAILURE() << "windows left open at the end of the test:" << list;
        // Destroyed after the failure is noted, so that later tests do not find these windows and
        // modal loops waiting on them can end.
        for (Hwnd h : open) {
            DestroyWindow(h);
        }
    }
    // Threads of RunModalOnThread end with their bodies.
    std::vector<std::shared_ptr<pl::Thread>> threads;
    {
        std::lock_guard<std::mutex> lk(state_->mu);
        // Taken out under the lock but waited for without it. The wait pumps the GUI while the
        // bodies still run, and a chooser opened there needs the same mutex in its handler.
        threads.swap(state_->threads);
    }
    for (auto& t : threads) {
        WaitFor([&] { return !t->IsRunning(); });
    }
    // Asked after the threads have ended, since one of them could still have shown the box.
    for (const std::string& text : boxes_->Unused()) {
        ADD_FAILURE() << "expected message box never shown: "
                      << cp::Convert(text, cp::ACP, cp::UTF8);
    }
    // Goes before the rules are cleared, so no tick can run one during the rest of the teardown.
    delete state_->poller;
    state_->poller = nullptr;
    ui_.Reset();
    SetMessageBoxHandler({});
    SetFileDialogHandler({});
    SetFolderDialogHandler({});
    SetShellOpenHandler({});
    // Widgets waiting for deleteLater are destroyed here, while Qt's thread warnings still fail
    // the test and the manual clock still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInstallMessageHandler(nullptr);
    ud::SetExternalTimeDriver(false);
    PinDialogBaseUnits(std::nullopt);
    // The global pointer is withdrawn before the clock is destroyed; the other order would leave
    // it dangling for a moment.
    pl::SetClock(nullptr);
    clock_.reset();
}

// The manual clock object stays alive until TearDown, but the program no longer follows it, so
// AdvanceTime is of no use after this call.
void UiTest::UseRealClock() {
    pl::SetClock(nullptr);
    ud::SetExternalTimeDriver(false);
    ud::DrainGuiQueue();  // re-arms the GUI timer on the real clock
}

void UiTest::OpenModal(Dialog& dlg) {
    // A failed ASSERT leaves this method, not the test body, which goes on with its next line. The
    // same holds for the other helpers that use ASSERT.
    ASSERT_TRUE(dlg.BeginModal());
    Settle();
}

std::optional<INT_PTR> UiTest::ModalResult(const Dialog& dlg) {
    // Settles first, so that a click or key that ends the dialog has taken effect before the
    // result is read.
    Settle();
    return dlg.ModalResult();
}

// Runs the body on a new thread and hands its result, or an exception it throws, to the returned
// future. Settle treats the thread as busy from the moment it is requested, and TearDown waits for
// it to end.
std::future<INT_PTR> UiTest::RunModalOnThread(std::function<INT_PTR()> body) {
    // A packaged_task can only be moved; held by a shared_ptr, it can sit in a lambda that may be
    // copied.
    auto task = std::make_shared<std::packaged_task<INT_PTR()>>(std::move(body));
    std::future<INT_PTR> result = task->get_future();
    std::weak_ptr<State> weak = state_;
    // Counted before the thread exists. Otherwise Settle could look between the launch and the
    // first line of the thread and find everything idle.
    state_->starting++;
    auto thread = pl::Thread::Begin(
        [task, weak]() -> unsigned {
            // The queue is watched before the count drops, so there is no gap in which neither of
            // them shows the thread to Settle.
            ud::ThreadQueue::Current()->SetWatched(true);
            if (auto st = weak.lock()) {
                st->starting--;
            }
            (*task)();
            return 0;
        },
        false, "pltest-modal");
    if (!thread) {
        // The lambda that would have lowered the count never runs, so it is lowered here; left as
        // it was, it would keep each later Settle busy until its cap.
        state_->starting--;
        ADD_FAILURE() << "cannot start a modal thread";
        return result;
    }
    std::lock_guard<std::mutex> lk(state_->mu);
    state_->threads.push_back(thread);
    return result;
}

// Lists hidden windows as well, marked by `visible`. A handle without a widget keeps an empty
// title.
std::vector<WindowInfo> UiTest::Windows() {
    std::vector<WindowInfo> out;
    for (Hwnd h : ud::TopLevelWindows()) {
        WindowInfo info;
        info.hwnd = h;
        ud::Read(h, [&](const ud::Entry& e) {
            info.templateId = e.templateId;
            info.owner = e.ownerWnd;
            info.threadId = e.owner ? e.owner->ThreadId() : 0;
        });
        if (QWidget* w = ud::WidgetOf(h)) {
            info.title = FromQ(w->windowTitle());
            info.visible = w->isVisible();
        }
        out.push_back(info);
    }
    return out;
}

// Pumps and looks again until a visible window matches. The limit is real time from steady_clock,
// as the manual clock stands still meanwhile. It does not settle, so the window may still have
// work pending when its handle is returned.
Hwnd UiTest::WaitForWindow(WindowPredicate pred, DWORD realMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        // Read before the pump, so the wait at the end of the pass is measured from before this
        // pass's work and not after it.
        std::uint64_t seq = ud::ActivitySeq();
        ud::DrainGuiQueue();
        QCoreApplication::processEvents();
        for (const WindowInfo& w : Windows()) {
            if (w.visible && pred(w)) {
                return w.hwnd;
            }
        }
        // Tested after the search, so even a limit of 0 gives one full look.
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << "no such window appeared within " << realMs << " ms";
            return Hwnd::Null;
        }
        ud::WaitActivity(seq, 5);
    }
}

// `pred` runs on the GUI thread between two pumps, so it must not block. It returns as soon as
// `pred` holds; call Settle afterwards if the rest of the work has to be finished too.
bool UiTest::WaitFor(std::function<bool()> pred, DWORD realMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        std::uint64_t seq = ud::ActivitySeq();
        ud::DrainGuiQueue();
        QCoreApplication::processEvents();
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << "condition not met within " << realMs << " ms";
            return false;
        }
        ud::WaitActivity(seq, 2);
    }
}

// Pumps until two passes in a row find nothing to do: no queue item was run, no watched thread is
// busy and the activity number did not change. On reaching the cap it adds a failure and returns,
// so the caller carries on.
void UiTest::Settle(DWORD realCapMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realCapMs);
    int quiet = 0;
    for (;;) {
        std::uint64_t seq = ud::ActivitySeq();
        std::size_t ran = ud::DrainGuiQueue();
        QCoreApplication::processEvents();
        // processEvents leaves deleteLater requests from this loop level pending, so they are sent
        // explicitly. Without this a closed window could still be listed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Fires the When rules directly instead of waiting for the next timer tick.
        ui_.Poll();
        std::string busy;
        if (state_->starting.load() > 0) {
            busy += " a modal thread is starting;";
        }
        for (const auto& q : ud::ThreadQueue::All()) {
            if (!q->Idle()) {
                busy += " " + q->Describe() + ";";
            }
        }
        // All three conditions are needed: `ran` shows work of this pass, and the number shows
        // work that other threads added while it ran.
        if (busy.empty() && ran == 0 && seq == ud::ActivitySeq()) {
            // One quiet pass does not suffice, because processEvents or a rule can leave new work
            // in the GUI queue after it was drained. The second pass picks that up and sets the
            // count back to 0.
            if (++quiet >= 2) {
                return;
            }
            continue;
        }
        quiet = 0;
        if (std::chrono::steady_clock::now() >= until) {
            // If no thread is named after the colon, it was the GUI queue or ongoing activity that
            // never came to rest.
            ADD_FAILURE() << "Settle: still busy after " << realCapMs << " ms:" << busy;
            return;
        }
        ud::WaitActivity(seq, 2);
    }
}

// Walks to the target in steps that stop at each due GUI timer. From 1000 with ms = 500 and a 200
// ms timer due at 1200, the clock stops at 1200, 1400 and 1500, so the timer fires twice, each
// time at its own moment.
void UiTest::AdvanceTime(DWORD ms) {
    Settle();
    std::uint64_t target = clock_->NowMs() + ms;
    for (;;) {
        std::uint64_t now = clock_->NowMs();
        std::uint64_t guiDue = ud::ThreadQueue::Gui()->NextDue();
        // max keeps an overdue timer from asking for a step backwards, and min keeps one beyond
        // the target from carrying the clock past it.
        std::uint64_t next = std::min(target, std::max(guiDue, now));
        if (next > now) {
            clock_->Advance(next - now);  // worker deadlines up to `next`, in order
        }
        // Threads woken by the step finish before the GUI timers of the same moment run, and the
        // second Settle lets the results of those timers finish before the next step is chosen.
        Settle();
        ud::RunDueGuiTimers();
        Settle();
        // Tested last, so timers due exactly at the target still run. AdvanceTime(0) likewise runs
        // what is already due.
        if (next >= target) {
            break;
        }
    }
}

void UiTest::Click(Hwnd dlg, int id) {
    auto* b = dynamic_cast<QAbstractButton*>(ControlWidget(dlg, id));
    ASSERT_NE(b, nullptr) << "no button " << id;
    // Triggers the button without mouse events, and Qt ignores it on a disabled button. MouseClick
    // is the one to use when the input path itself matters.
    b->click();
    Settle();
}

// Sets the focus, then sends a press and a release for each character. The text is added to what
// the control already holds; nothing is cleared first.
void UiTest::TypeText(Hwnd dlg, int id, std::string_view text, bool pressEnter) {
    QWidget* w = ControlWidget(dlg, id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    w->setFocus(Qt::OtherFocusReason);
    // The text becomes a QString first, so a Chinese character of two CP936 bytes arrives as one
    // key.
    for (QChar c : Q(text)) {
        // Qt's key codes for ASCII letters are the capitals: 'a' gives 0x41, which is Key_A. Other
        // characters have no key code here and travel in the event's text alone.
        int key = c.unicode() < 0x80 ? c.toUpper().unicode() : 0;
        SendKey(w, key, Qt::NoModifier, QString(c));
    }
    if (pressEnter) {
        SendKey(w, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    }
    Settle();
}

void UiTest::SelectItem(Hwnd dlg, int id, int index) {
    QWidget* w = ControlWidget(dlg, id);
    if (auto* c = dynamic_cast<QComboBox*>(w)) {
        // What a user's pick does: the index changes, then activated.
        c->setCurrentIndex(index);
        // Qt emits `activated` for a user's choice but not for setCurrentIndex, so it is sent by
        // hand. It is sent even when the index stays the same, as when a user picks the current
        // item again.
        Q_EMIT c->activated(index);
    } else if (auto* t = dynamic_cast<QTableWidget*>(w)) {
        t->setCurrentCell(index, 0);
    } else {
        ADD_FAILURE() << "no list or combo " << id;
    }
    Settle();
}

void UiTest::CheckListRow(Hwnd dlg, int id, int row, bool checked) {
    auto* t = dynamic_cast<QTableWidget*>(ControlWidget(dlg, id));
    ASSERT_NE(t, nullptr) << "no list " << id;
    QTableWidgetItem* item = t->item(row, 0);
    ASSERT_NE(item, nullptr) << "no row " << row;
    // Sets the mark through the item, which makes the table report the change as it would for a
    // click on the box.
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    Settle();
}

// Sends the key with the text a keyboard would attach. Function and arrow keys carry no text, so
// controls do not insert anything for them.
void UiTest::Key(Hwnd h, UINT vk, UINT mods) {
    QWidget* w = KeyTarget(h);
    ASSERT_NE(w, nullptr);
    QString text;
    if (vk == VK_RETURN) {
        text = QStringLiteral("\r");
    } else if (vk == VK_ESCAPE) {
        text = QString(QChar(0x1B));
    } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE) {
        // Codes below 'A', the digits and the space, are used as they are. Letters become lower
        // case without Shift: 65 + 32 = 97, 'a'.
        text = QString(QChar(static_cast<char16_t>((mods & MK_SHIFT) || vk < 'A' ? vk : vk + 32)));
    }
    SendKey(w, QtKeyOf(vk), QtMods(mods), text);
    Settle();
}

// Sends the sequence Qt gives for a double click: press, release, double-click, release. The
// second press is replaced by the double-click event, so a handler sees one plain press and not
// two.
void UiTest::DoubleClick(Hwnd h, POINT pt) {
    QWidget* top = ud::WidgetOf(h);
    ASSERT_NE(top, nullptr);
    QWidget* w = WidgetAt(top, pt);
    QPointF local = LocalPoint(w, top, pt);
    QPointF global = GlobalPoint(top, pt);
    SendLeftClick(w, local, global);
    SendMouse(w, QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton);
    Settle();
}

void UiTest::MouseClick(Hwnd dlg, int id) {
    QWidget* w = ControlWidget(dlg, id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    // The middle of the control, in its own coordinates: 75 by 23 gives (37.5, 11.5). The event
    // goes straight to the control, whatever may lie on top of it.
    QPointF local(w->width() / 2.0, w->height() / 2.0);
    SendLeftClick(w, local, w->mapToGlobal(local));
    Settle();
}

void UiTest::MousePress(Hwnd dlg, int id) {
    QWidget* w = ControlWidget(dlg, id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    QPointF local(w->width() / 2.0, w->height() / 2.0);
    // Left stays in the held set, and the control remains pressed until MouseRelease. Settle runs
    // in between, so the pressed state can be examined.
    SendMouse(w, QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton,
              Qt::LeftButton);
    Settle();
}

void UiTest::MouseRelease(Hwnd dlg, int id) {
    QWidget* w = ControlWidget(dlg, id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    QPointF local(w->width() / 2.0, w->height() / 2.0);
    // Meant to follow MousePress on the same control, and placed at the same point, so the release
    // falls inside it.
    SendMouse(w, QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton,
              Qt::NoButton);
    Settle();
}

void UiTest::Wheel(Hwnd h, int delta, POINT pt) {
    QWidget* top = ud::WidgetOf(h);
    ASSERT_NE(top, nullptr);
    QWidget* w = WidgetAt(top, pt);
    // The delta goes into the vertical angle, where Qt counts 120 for one notch of a usual wheel
    // and positive values turn away from the user. The pixel delta stays empty, as for a plain
    // mouse.
    QWheelEvent ev(LocalPoint(w, top, pt), GlobalPoint(top, pt), QPoint(), QPoint(0, delta),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &ev);
    Settle();
}

// The widget is looked up once, under the starting point, and gets the whole drag. Its local
// coordinates may therefore become negative or exceed its size when the pointer leaves it.
void UiTest::Drag(Hwnd h, POINT from, POINT to, UINT mods) {
    QWidget* top = ud::WidgetOf(h);
    ASSERT_NE(top, nullptr);
    QWidget* w = WidgetAt(top, from);
    // The pressed widget gets the moves and the release (Qt's implicit grab).
    Qt::KeyboardModifiers m = QtMods(mods);
    auto send = [&](QEvent::Type type, POINT pt, Qt::MouseButton button, Qt::MouseButtons held) {
        SendMouse(w, type, LocalPoint(w, top, pt), GlobalPoint(top, pt), button, held, m);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const int dx = to.x - from.x, dy = to.y - from.y;
    // Divides the longer axis by 4, rounding up. For dx = 10 and dy = 3 that is (10 + 3) / 4 = 3
    // steps, with x at 3, 6 and 10 and y at 1, 2 and 3 from the start; the last step lands exactly
    // on `to`.
    const int steps = std::max(1, (std::max(std::abs(dx), std::abs(dy)) + 3) / 4);
    if (dx != 0 || dy != 0) {
        for (int i = 1; i <= steps; ++i) {
            send(QEvent::MouseMove, POINT{from.x + dx * i / steps, from.y + dy * i / steps},
                 Qt::NoButton, Qt::LeftButton);
        }
    }
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    Settle();
}

// Sends the enter event and, if it is accepted, the drop; no move events come between them. False
// covers a missing target, a disabled one and a refusal, while a missing window also fails the
// test.
bool UiTest::DropFiles(Hwnd h, const std::vector<std::string>& paths, POINT pt) {
    QWidget* top = ud::WidgetOf(h);
    if (top == nullptr) {
        ADD_FAILURE() << "no window";
        return false;
    }
    // Where the desktop's drag ends: the widget under the point, or the
    // nearest ancestor in its window that accepts drops.
    QWidget* w = WidgetAt(top, pt);
    // Stops at the window even when that does not accept drops, so the check below is still
    // needed.
    while (!w->isWindow() && !w->acceptDrops()) {
        w = w->parentWidget();
    }
    if (!w->acceptDrops() || !w->isEnabled()) {
        return false;
    }
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) {
        urls.push_back(QUrl::fromLocalFile(Q(p)));
    }
    data.setUrls(urls);
    QPointF local = LocalPoint(w, top, pt);
    QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) {
        // The enter handler has run even though it refused, so its effects are settled as well.
        Settle();
        return false;
    }
    QDropEvent drop(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    const bool taken = drop.isAccepted();
    Settle();
    return taken;
}

void UiTest::CloseBox(Hwnd h) {
    QWidget* w = ud::WidgetOf(h);
    ASSERT_NE(w, nullptr);
    // Sends a close event, which the window may refuse, so it can still be open when this returns.
    w->close();
    Settle();
}

// Sending the context-menu event below blocks while the menu is open. The timer fires inside the
// menu's loop, finds the popup and chooses or closes it, which lets the call return.
bool UiTest::ChooseSystemMenuItem(Hwnd h, std::string_view text) {
    QWidget* w = ud::WidgetOf(h);
    if (w == nullptr) {
        ADD_FAILURE() << "no window";
        return false;
    }
    QString want = Q(text);
    bool found = false;
    // The menu runs a loop of its own: pick the item from a timer inside it.
    QTimer picker;
    picker.setInterval(2);
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            // The menu is not up yet; the next tick looks again.
            return;
        }
        // Stopped before choosing, as the command may open a loop of its own in which the timer
        // would fire again.
        picker.stop();
        for (QAction* a : menu->actions()) {
            if (a->text() == want) {
                found = true;
                // Made active and confirmed with Return, so the menu closes and triggers the
                // command the way it does for keyboard use.
                menu->setActiveAction(a);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &enter);
                return;
            }
        }
        // Without a matching entry the menu must still be closed, or its loop would never end.
        menu->close();
    });
    picker.start();
    QPoint local(2, 2);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, local, w->mapToGlobal(local));
    QCoreApplication::sendEvent(w, &ev);
    // Needed when no menu opened at all: the event then returned at once with the timer still
    // running, and Settle would let it tick.
    picker.stop();
    Settle();
    return found;
}

void UiTest::AnswerBox(Hwnd box, int id) {
    auto* b = dynamic_cast<QMessageBox*>(ud::WidgetOf(box));
    ASSERT_NE(b, nullptr) << "not a message box";
    QMessageBox::StandardButton sb = id == IDOK       ? QMessageBox::Ok
                                     : id == IDCANCEL ? QMessageBox::Cancel
                                     : id == IDYES    ? QMessageBox::Yes
                                     : id == IDNO     ? QMessageBox::No
                                     : id == IDRETRY  ? QMessageBox::Retry
                                     : id == IDABORT  ? QMessageBox::Abort
                                     : id == IDIGNORE ? QMessageBox::Ignore
                                                      : QMessageBox::NoButton;
    // An id not in the list above becomes NoButton, for which Qt finds no button, so it ends in
    // the same failure as a button this box lacks.
    QAbstractButton* button = b->button(sb);
    ASSERT_NE(button, nullptr) << "the box has no button " << id;
    button->click();
    Settle();
}

std::string UiTest::Text(Hwnd dlg, int id) {
    return GetWindowText(GetDlgItem(dlg, id));
}

bool UiTest::Visible(Hwnd dlg, int id) {
    QWidget* w = ControlWidget(dlg, id);
    // Asks for the control's own hidden state, not for isVisible, so a control counts as visible
    // even while its dialog is not shown.
    return w != nullptr && !w->isHidden();
}

bool UiTest::Enabled(Hwnd dlg, int id) {
    QWidget* w = ControlWidget(dlg, id);
    // Qt disables children along with their parent, so this is also false while the whole dialog
    // is disabled.
    return w != nullptr && w->isEnabled();
}

UINT UiTest::Check(Hwnd dlg, int id) {
    return Button(GetDlgItem(dlg, id)).GetCheck();
}

// Empty both for a combo without items and for a control that is no combo, or is missing; no
// failure is added.
std::vector<std::string> UiTest::ComboItems(Hwnd dlg, int id) {
    std::vector<std::string> out;
    if (auto* c = dynamic_cast<QComboBox*>(ControlWidget(dlg, id))) {
        for (int i = 0; i < c->count(); ++i) {
            out.push_back(FromQ(c->itemText(i)));
        }
    }
    return out;
}

std::vector<std::vector<std::string>> UiTest::ListRows(Hwnd dlg, int id) {
    std::vector<std::vector<std::string>> out;
    if (auto* t = dynamic_cast<QTableWidget*>(ControlWidget(dlg, id))) {
        for (int r = 0; r < t->rowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < t->columnCount(); ++c) {
                QTableWidgetItem* it = t->item(r, c);
                // A table cell without an item becomes an empty string, so each row has as many
                // entries as the table has columns.
                row.push_back(it != nullptr ? FromQ(it->text()) : std::string());
            }
            out.push_back(std::move(row));
        }
    }
    return out;
}

int UiTest::FocusId(Hwnd dlg) {
    QWidget* w = ud::WidgetOf(dlg);
    if (w == nullptr || w->focusWidget() == nullptr) {
        return 0;
    }
    // The focus can sit on an inner part of a control, such as the edit field of a combo box, so
    // the nearest widget with a handle is looked up before the id is read.
    Hwnd f = ud::NearestHwnd(w->focusWidget());
    int id = 0;
    ud::Read(f, [&](const ud::Entry& e) { id = e.ctrlId; });
    return id;
}

RECT UiTest::ControlRect(Hwnd dlg, int id) {
    QWidget* w = ControlWidget(dlg, id);
    if (w == nullptr) {
        return RECT{};
    }
    QRect g = w->geometry();
    // The last two members hold width and height, not the right and bottom edges: a control at
    // (10, 20) of 75 by 23 gives {10, 20, 75, 23}.
    return RECT{g.x(), g.y(), g.width(), g.height()};
}

QImage UiTest::Grab(Hwnd h) {
    // Pending updates are carried out first, so the picture shows the final state.
    Settle();
    return ud::GrabWindow(h);
}

// Uses EXPECT, so a picture that cannot be taken or written fails the test but the path is still
// returned. An existing file of that name is replaced.
std::string UiTest::SavePng(Hwnd h, std::string_view name) {
    const char* bin = std::getenv("QV_BINARY_DIR");
    std::string dir = (bin != nullptr ? std::string(bin) : std::string(".")) + "/test-output";
    QDir().mkpath(QString::fromStdString(dir));
    std::string path = dir + "/" + std::string(name);
    QImage img = Grab(h);
    EXPECT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG")) << path;
    return path;
}

void UiTest::ExpectFileDialog(std::optional<std::vector<std::string>> answer) {
    // A chooser may be opened on a worker thread, whose handler takes its answer from the same
    // queue.
    std::lock_guard<std::mutex> lk(state_->mu);
    state_->files.push_back(std::move(answer));
}

void UiTest::ExpectFolderDialog(std::optional<std::string> answer) {
    std::lock_guard<std::mutex> lk(state_->mu);
    state_->folders.push_back(std::move(answer));
}

std::vector<FileDialogOptions> UiTest::FileDialogsShown() {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->filesShown;
}

// Returns at once; the choice happens later, in the loop of the next visible chooser. Call it
// before the action that opens the chooser.
void UiTest::PickInNextRealChooser(std::string cp936Path) {
    // The chooser runs a loop of its own: pick from a timer inside it.
    auto* picker = new QTimer;
    picker->setInterval(5);
    QString path = Q(cp936Path);
    QObject::connect(picker, &QTimer::timeout, [picker, path] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            if (chooser == nullptr || !chooser->isVisible()) {
                continue;
            }
            // Stopped before the chooser is answered, so that one call serves one chooser and a
            // second one stays untouched.
            picker->stop();
            picker->deleteLater();
            // Qt's own "not found" box would wait for an answer: cancel instead.
            if (!QFileInfo::exists(chooser->directory().absoluteFilePath(path))) {
                static_cast<QDialog*>(chooser)->reject();
                return;
            }
            chooser->selectFile(path);
            // QFileDialog declares accept as protected. Called through the base class it is
            // reachable, and being virtual it still runs the file dialog's own version.
            static_cast<QDialog*>(chooser)->accept();  // its OK button's path
            return;
        }
    });
    picker->start();
}

std::vector<std::string> UiTest::ShellOpens() {
    std::lock_guard<std::mutex> lk(state_->mu);
    return state_->shellOpens;
}

}  // namespace pl::test
