// Message boxes, file and folder choosers and shell launches (services.h).
#include "pl/ui/services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <atomic>
#include <mutex>

#include "gui.h"
#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/ui/app.h"
#include "pl/ui/qtext.h"
#include "pl/ui/wnd.h"
#include "registry.h"

namespace pl::ui {
namespace {

// Guards the four handlers and the shell program. It is held only while a value is copied or
// exchanged, so a handler runs unlocked and may itself install handlers or open another box.
std::mutex g_mu;
MessageBoxHandler g_boxHandler;
FileDialogHandler g_fileHandler;
FolderDialogHandler g_folderHandler;
ShellOpenHandler g_shellHandler;
std::string g_shellProgram;  // empty: the desktop's xdg-open

// Takes the slot by reference and copies it inside the lock. Passing the global by value would
// read it before the lock was taken.
template <class H>
H Copy(const H& h) {
    std::lock_guard<std::mutex> lk(g_mu);
    return h;
}

// Hands back the previous value, so a caller can put it back later.
template <class H>
H Swap(H& slot, H next) {
    std::lock_guard<std::mutex> lk(g_mu);
    H old = std::move(slot);
    slot = std::move(next);
    return old;
}

// The system's default caption of a box without one (CP936).
const std::string& DefaultCaption() {
    static const std::string caption = cp::ToGbk(u8"错误");
    return caption;
}

// A QMessageBox whose Escape and close box answer as Windows' do: OK alone
// gives IDOK, a box with Cancel gives IDCANCEL, and Yes/No and
// Abort/Retry/Ignore offer no way out but their buttons (Qt would take No or
// Abort). The close box clicks the escape button: Qt's own close would only
// hide the box, and its caller would wait for an answer for ever.
class BoxWidget : public QMessageBox {
  public:
    bool noWayOut = false;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Qt's own handling would pick a button for Escape, so the key is swallowed in boxes that
        // must be answered by a button.
        if (noWayOut && e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the box ends with its answer, never by Qt's close
        // The click goes through buttonClicked, so the close box takes the same path to an answer
        // as a real press. In a box with noWayOut, closing does nothing.
        if (QAbstractButton* b = escapeButton(); b != nullptr && !noWayOut) {
            b->click();
        }
    }
};

// Shared between ShowRealBox, which waits, and the click handler in the box. Both hold it by
// shared_ptr because the widget may outlive the wait: its deletion is queued to the GUI thread.
struct BoxState {
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
    detail::QueuePtr waiter;
    // Points to a local of ShowRealBox and is set only while that loop is in use; otherwise it
    // must be null.
    QEventLoop* loop = nullptr;  // GUI-thread boxes only
};

int ResultOf(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Ignore:
            return IDIGNORE;
        default:
            return 0;
    }
}

// Must run on the GUI thread, which ShowRealBox ensures with GuiSync. It builds the box from the
// MB_ flags and ties it to the registered handle h.
QWidget* MakeBox(const MessageBoxRequest& req, Hwnd h, std::shared_ptr<BoxState> state) {
    auto* box = new BoxWidget;
    box->setWindowTitle(Q(req.caption));
    box->setText(Q(req.text));
    // Without this Qt would guess the format and could render text that looks like markup instead
    // of showing it as written.
    box->setTextFormat(Qt::PlainText);
    switch (req.flags & MB_ICONMASK) {
        case MB_ICONHAND:
            box->setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box->setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box->setIcon(QMessageBox::Warning);
            break;
        case MB_ICONASTERISK:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            box->setIcon(QMessageBox::NoIcon);
            break;
    }
    // Keeps the buttons in the order in which Windows numbers them, which the default button's
    // index below relies on. Qt's button set has no order of its own.
    std::vector<QMessageBox::StandardButton> buttons;
    switch (req.flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {QMessageBox::Ok, QMessageBox::Cancel};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
            box->noWayOut = true;
            break;
        case MB_YESNOCANCEL:
            buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
            break;
        case MB_YESNO:
            buttons = {QMessageBox::Yes, QMessageBox::No};
            box->noWayOut = true;
            break;
        case MB_RETRYCANCEL:
            buttons = {QMessageBox::Retry, QMessageBox::Cancel};
            break;
        default:
            buttons = {QMessageBox::Ok};
            break;
    }
    QMessageBox::StandardButtons set;
    for (auto b : buttons) {
        set |= b;
    }
    box->setStandardButtons(set);
    // The default button is stored as an index in bits 8 to 11. MB_DEFBUTTON2 is 0x100, which
    // gives 1, so an MB_YESNO box defaults to No. An index beyond the buttons present is ignored
    // and the choice is left to Qt.
    std::size_t def = (req.flags & MB_DEFMASK) >> 8;
    if (def < buttons.size()) {
        box->setDefaultButton(buttons[def]);
    }
    if (!box->noWayOut) {
        // This button answers both Escape and the close box. The boxes that get here have either a
        // Cancel button or OK alone, so the chosen button exists.
        box->setEscapeButton(set.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                                                               : QMessageBox::Ok);
    }
    if (req.flags & (MB_TOPMOST | MB_SYSTEMMODAL)) {
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    box->setWindowModality(Qt::NonModal);  // the owner is disabled instead
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, state](QAbstractButton* b) {
        // The first answer counts; later clicks, before the widget is deleted, change nothing.
        if (state->done) {
            return;
        }
        // The result is stored before done is set, so a worker thread that sees done also reads
        // the right result. The waiter is woken last, when both are in place.
        state->result = ResultOf(box->standardButton(b));
        state->done = true;
        if (state->loop != nullptr) {
            state->loop->exit(0);
        }
        if (state->waiter) {
            state->waiter->Wake();
        }
    });
    detail::SetWidget(h, box);
    return box;
}

// Registers a window without an object for the box, has the GUI thread build and show it, disables
// the owner and then waits on the calling thread. The wait ends with an answer or when the handle
// is destroyed from elsewhere.
int ShowRealBox(const MessageBoxRequest& req) {
    Hwnd ownerTop = detail::TopLevelOf(req.owner);
    detail::Entry e;
    // The calling thread owns the handle, even though the widget lives on the GUI thread.
    e.owner = detail::ThreadQueue::Current();
    e.ownerWnd = ownerTop;
    e.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    Hwnd h = detail::Register(std::move(e));
    auto state = std::make_shared<BoxState>();
    state->waiter = detail::ThreadQueue::Current();
    detail::GuiSync([&] {
        QWidget* box = MakeBox(req, h, state);
        if (QWidget* ow = detail::WidgetOf(ownerTop)) {
            // winId forces Qt to create the native window; before that windowHandle may be null
            // and no transient parent could be set.
            box->winId();
            ow->winId();
            if (box->windowHandle() != nullptr && ow->windowHandle() != nullptr) {
                box->windowHandle()->setTransientParent(ow->windowHandle());
            }
        }
        box->show();
    });
    // Records whether this call is the one that disables the owner. If it was disabled already,
    // for example by an outer box, it must stay so when this box ends.
    bool disabled = IsWindow(ownerTop) && pl::ui::IsWindowEnabled(ownerTop);
    if (disabled) {
        pl::ui::EnableWindow(ownerTop, false);
    }
    if (IsGuiThread()) {
        QEventLoop loop;
        state->loop = &loop;
        // If the window is destroyed without an answer, no click will end the loop, so the end of
        // the handle must do it.
        detail::Modify(h, [&loop](detail::Entry& en) { en.onFreed = [&loop] { loop.exit(0); }; });
        // Both conditions are tested again after each exec, because the loop can return for other
        // reasons. Testing before the first exec also covers a box that is already finished.
        while (!state->done && IsWindow(h)) {
            loop.exec(QEventLoop::AllEvents);
        }
        // The loop is about to go out of scope, so both references to it, here and in onFreed, are
        // cleared first.
        state->loop = nullptr;
        detail::Modify(h, [](detail::Entry& en) { en.onFreed = nullptr; });
    } else {
        auto q = detail::ThreadQueue::Current();
        // A worker keeps serving its own queue while it waits, so messages sent to its windows are
        // still handled. It sleeps only when nothing is pending, and the click handler's Wake ends
        // that sleep.
        while (!state->done && IsWindow(h)) {
            if (!q->DispatchOne()) {
                q->WaitForWork(kNoDeadline);
            }
        }
    }
    // The owner may have been destroyed during the wait, so its handle is tested again.
    if (disabled && IsWindow(ownerTop)) {
        pl::ui::EnableWindow(ownerTop, true);
    }
    if (IsWindow(h)) {
        pl::ui::DestroyWindow(h);
    }
    // 0 means that the box went away without an answer.
    return state->done ? state->result.load() : 0;
}

bool IsExecutableFile(const std::string& native) {
    struct stat st {};
    // The regular-file test is needed because directories usually carry execute permission too.
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(native.c_str(), X_OK) == 0;
}

bool Exists(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0;
}

}  // namespace

// Returns the handler it replaces. An empty handler switches the hook off, and the same holds for
// the three setters below.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return Swap(g_boxHandler, std::move(handler));
}
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
    return Swap(g_fileHandler, std::move(handler));
}
FolderDialogHandler SetFolderDialogHandler(FolderDialogHandler handler) {
    return Swap(g_folderHandler, std::move(handler));
}
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler) {
    return Swap(g_shellHandler, std::move(handler));
}

int MessageBox(Hwnd owner, std::string_view text, std::optional<std::string_view> caption,
               UINT flags) {
    MessageBoxRequest req;
    req.owner = owner;
    req.text = std::string(text);
    // Only a missing caption gets the default; an empty one that was passed in is kept.
    req.caption = caption ? std::string(*caption) : DefaultCaption();
    req.flags = flags;
    req.threadId = GetCurrentThreadId();
    // The handler is asked first. If it returns no value, it declines and the real box is shown.
    if (MessageBoxHandler h = Copy(g_boxHandler)) {
        if (std::optional<int> answer = h(req)) {
            return *answer;
        }
    }
    if (!detail::ThreadQueue::Gui()) {
        return 0;  // no window layer in this process
    }
    return ShowRealBox(req);
}

int MessageBox(Wnd* owner, std::string_view text, std::optional<std::string_view> caption,
               UINT flags) {
    return MessageBox(owner != nullptr ? owner->GetSafeHwnd() : Hwnd::Null, text, caption, flags);
}

int AfxMessageBox(std::string_view text, UINT flags) {
    std::string name = GetExeFileName();
    int dot = pl::str::ReverseFind(name, '.');
    // Cuts the extension for the caption, so "viewer.exe" becomes "viewer". A name whose only dot
    // comes first is kept whole.
    if (dot > 0) {
        name.resize(static_cast<std::size_t>(dot));
    }
    Hwnd owner = Hwnd::Null;
    if (App* app = App::Get(); app != nullptr && app->GetMainWnd() != nullptr) {
        owner = app->GetMainWnd()->GetSafeHwnd();
    }
    return MessageBox(owner, text, std::string_view(name), flags);
}

// Turns pairs of name and patterns into Qt's form: "Text|*.txt;*.log|All|*.*||" becomes "Text
// (*.txt *.log);;All (*.*)". A last name without a partner is dropped.
std::string QtFilterFromMfc(std::string_view mfc) {
    std::vector<std::string> parts = pl::str::Split(mfc, '|');
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty()) {
            break;  // "||" ends the list; a name without patterns is malformed
        }
        std::string patterns = parts[i + 1];
        pl::str::Replace(patterns, ';', ' ');
        if (!out.empty()) {
            out += ";;";
        }
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

// Adds the extension only if the last path component has no dot at all. With ".txt",
// "dir.v2/report" becomes "dir.v2/report.txt", while "dir.v2/report.dat" and "report." stay as
// they are. An empty path or extension changes nothing.
std::string ApplyDefaultExtension(std::string_view path, std::string_view defExt) {
    std::string p(path);
    while (!defExt.empty() && defExt.front() == '.') {
        defExt.remove_prefix(1);
    }
    if (defExt.empty() || p.empty()) {
        return p;
    }
    const std::size_t slash = pl::LastSeparator(p);
    std::string_view name =
        slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
    if (name.empty() || name.find('.') != std::string_view::npos) {
        return p;
    }
    return p + "." + std::string(defExt);
}

// Asks the handler first and otherwise runs Qt's dialog on the GUI thread. The lambda may capture
// locals by reference because GuiGet returns only with its result. nullopt means that nothing was
// chosen.
std::optional<std::vector<std::string>> GetFileName(Wnd* owner, const FileDialogOptions& o) {
    if (FileDialogHandler h = Copy(g_fileHandler)) {
        if (auto answer = h(o)) {
            return *answer;
        }
    }
    Hwnd ownerH = owner != nullptr ? detail::TopLevelOf(owner->GetSafeHwnd()) : Hwnd::Null;
    // The starting folder as the file system names it (backslash separators
    // and letter case resolved, as for every path of the programs).
    const std::string startDir = NativePath(o.initialDir);
    return detail::GuiGet([&]() -> std::optional<std::vector<std::string>> {
        QFileDialog dlg(detail::WidgetOf(ownerH), Q(o.title), QString::fromStdString(startDir));
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setAcceptMode(o.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dlg.setFileMode(
            o.open ? (o.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile)
                   : QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !o.overwritePrompt);
        std::string filter = QtFilterFromMfc(o.mfcFilter);
        if (!filter.empty()) {
            // setNameFilters takes a list, so the joined string is split again at its separators.
            dlg.setNameFilters(Q(filter).split(QStringLiteral(";;")));
        }
        if (!o.fileName.empty()) {
            dlg.selectFile(Q(o.fileName));
        }
        if (dlg.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        std::vector<std::string> out;
        for (const QString& f : dlg.selectedFiles()) {
            // Qt's name is the file system's, decoded: straight to CP936,
            // unless no CP936 path names it (then nothing was chosen).
            std::optional<std::string> p = detail::ProgramPath(f);
            // One such name discards the whole selection, including names already converted.
            if (!p) {
                return std::nullopt;
            }
            out.push_back(ApplyDefaultExtension(*p, o.defExt));
        }
        if (out.empty()) {
            return std::nullopt;
        }
        return out;
    });
}

std::optional<std::string> BrowseForFolder(Wnd* owner, std::string_view title) {
    if (FolderDialogHandler h = Copy(g_folderHandler)) {
        if (auto answer = h(title)) {
            return *answer;
        }
    }
    Hwnd ownerH = owner != nullptr ? detail::TopLevelOf(owner->GetSafeHwnd()) : Hwnd::Null;
    std::string t(title);
    return detail::GuiGet([&]() -> std::optional<std::string> {
        QString dir = QFileDialog::getExistingDirectory(
            detail::WidgetOf(ownerH), Q(t), QString(),
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        // Qt returns an empty string when the user cancels.
        if (dir.isEmpty()) {
            return std::nullopt;
        }
        return detail::ProgramPath(dir);
    });
}

// Tries the handler, then the configured program, then xdg-open. True means only that the program
// was started, not that it could open the target.
bool ShellOpen(std::string_view pathOrUrl) {
    if (ShellOpenHandler h = Copy(g_shellHandler)) {
        if (auto answer = h(pathOrUrl)) {
            return *answer;
        }
    }
    const std::string program = Copy(g_shellProgram);
    QString platform = QGuiApplication::platformName();
    // The platform matters only for the default program; one that was set explicitly is started
    // even without a display. The name is empty when there is no GUI application object.
    if (program.empty() && (platform.isEmpty() || platform == QLatin1String("offscreen") ||
                            platform == QLatin1String("minimal"))) {
        return false;  // no desktop to open it on
    }
    std::string target(pathOrUrl);
    // Anything with "://" counts as a URL and is passed on unchanged; the rest is treated as a
    // path.
    if (target.find("://") == std::string::npos) {
        // The resolved native path, handed back in the local code page that
        // Launch converts from (a UTF-8 name would be converted twice).
        target = cp::Convert(NativePath(target), cp::UTF8, cp::ACP);
    }
    // An argument vector: the path is one argument whatever it holds.
    return Launch(program.empty() ? std::string("/usr/bin/xdg-open") : program, {target}) > 0;
}

// An empty string brings back the default, xdg-open.
void SetShellOpenProgram(std::string program) {
    Swap(g_shellProgram, std::move(program));
}

// URLs go to ShellOpen, executables are launched with args and workDir, and other existing paths
// go to ShellOpen, which gets neither. A path that doesn't exist gives false.
bool ShellExecute(std::string_view verb, std::string_view file,
                  const std::vector<std::string>& args, std::string_view workDir) {
    if (!verb.empty() && !pl::str::EqualsNoCase(verb, "open")) {
        return false;  // other verbs (print, edit ...) are not offered here
    }
    std::string f(file);
    if (f.find("://") != std::string::npos) {
        return ShellOpen(f);
    }
    std::string native = NativePath(f);
    bool exe = IsExecutableFile(native);
    // A Windows program name may stand for a native file without the suffix: for "tool.exe",
    // "tool" is tested as well.
    if (!exe && pl::str::EqualsNoCase(pl::str::Right(f, 4), ".exe")) {
        exe = IsExecutableFile(NativePath(f.substr(0, f.size() - 4)));
    }
    if (exe) {
        return Launch(f, args, workDir) > 0;
    }
    if (Exists(native)) {
        return ShellOpen(f);
    }
    return false;
}

}  // namespace pl::ui
