// The application object (app.h).
#include "pl/ui/app.h"

#include <QApplication>
#include <QFont>
#include <cstdlib>
#include <mutex>

#include "faces.h"
#include "gui.h"
#include "input.h"
#include "pl/crash.h"
#include "pl/process.h"
#include "pl/str.h"
#include "pl/ui/qtext.h"
#include "pl/ui/services.h"
#include "pl/ui/templates.h"
#include "pl/ui/wnd.h"
#include "pl/usermessage.h"
#include "registry.h"

namespace pl::ui {
namespace {

App* g_app = nullptr;

}  // namespace

struct App::Beacon {
    InstanceBeacon beacon;
    std::mutex mutex;
    std::function<void(Hwnd)> observer;  // guarded by mutex
};

struct App::Instance {
    InstanceLock lock;
};

App::App(int& argc, char** argv, std::string_view appName) : App(argc, argv, appName, Options{}) {}

App::App(int& argc, char** argv, std::string_view appName, Options options) : name_(appName) {
    // The programs lay out in pixels: Qt 6 would scale by the screen's dpi.
    ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    ::setenv("QT_SCALE_FACTOR", "1", 1);
    qt_ = std::make_unique<QApplication>(argc, argv);
    g_app = this;
    for (const std::string& face : detail::WindowsFaces()) {
        QFont::insertSubstitution(Q(face), Q(MapFace(face)));
    }
    QApplication::setFont(DialogFont(FontSpec{}));
    detail::InitGuiThread();
    detail::InstallInputFilter();
    // Qt-free code's messages become real message boxes.
    SetUserMessageHandler([](std::string_view text, std::string_view caption, UINT flags) {
        return MessageBox(Hwnd::Null, text, caption, flags);
    });
    if (options.crashHandler) {
        InstallCrashHandler(".\\Dump");
    }
    if (options.beacon) {
        beacon_ = std::make_unique<Beacon>();
        // A second copy knocks: raise the main window, without moving it.
        beacon_->beacon.Start([] {
            detail::GuiAsync([] {
                if (App* app = App::Get()) {
                    app->RaiseOnKnock();
                }
            });
        });
    }
}

// GUI thread: a second copy knocked.
void App::RaiseOnKnock() {
    Hwnd target = Hwnd::Null;
    if (mainWnd_ != nullptr && IsWindow(mainWnd_->GetSafeHwnd())) {
        target = mainWnd_->GetSafeHwnd();
    } else {
        // Before the main window exists the settings window is the one the
        // operator works in.
        for (Hwnd h : detail::TopLevelWindows()) {
            QWidget* w = detail::WidgetOf(h);
            if (w != nullptr && w->isVisible()) {
                target = h;
                break;
            }
        }
    }
    if (QWidget* w = detail::WidgetOf(target)) {
        if (w->isMinimized()) {
            // Back to the state it had before: a maximised window stays so.
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->show();
        }
        w->raise();
        w->activateWindow();
    } else {
        target = Hwnd::Null;
    }
    std::function<void(Hwnd)> observer;
    {
        std::lock_guard<std::mutex> lock(beacon_->mutex);
        observer = beacon_->observer;
    }
    if (observer) {
        observer(target);
    }
}

void App::SetRaiseObserver(std::function<void(Hwnd)> observer) {
    if (beacon_) {
        std::lock_guard<std::mutex> lock(beacon_->mutex);
        beacon_->observer = std::move(observer);
    }
}

App::~App() {
    if (beacon_) {
        beacon_->beacon.Stop();
    }
    SetUserMessageHandler({});
    g_app = nullptr;
}

void App::SetTitle(std::string_view title) {
    QGuiApplication::setApplicationDisplayName(Q(title));
}

std::string App::Title() const {
    return FromQ(QGuiApplication::applicationDisplayName());
}

App* App::Get() {
    return g_app;
}

bool App::CheckSingleInstance(std::string_view message, std::string* lockFailure) {
    // The lock decides: two copies started together both see each other in
    // /proc, but only one of them gets the lock.
    if (!instance_) {
        instance_ = std::make_unique<Instance>();
    }
    std::string why;
    switch (instance_->lock.Acquire(GetExeNativeName(), {}, &why)) {
        case InstanceLock::Result::Acquired:
            return false;
        case InstanceLock::Result::Unavailable:
            if (lockFailure != nullptr) {
                *lockFailure = why;
            }
            return false;
        case InstanceLock::Result::Held:
            break;
    }
    const std::string exe = GetExeFileName();
    std::string caption = exe;
    int dot = pl::str::ReverseFind(caption, '.');
    if (dot > 0) {
        caption.resize(static_cast<std::size_t>(dot));
    }
    MessageBox(Hwnd::Null, message, std::string_view(caption), MB_OK);
    // Raised only after the operator has read the box.
    if (pid_t other = FindOtherProcessByExeName(exe); other != 0) {
        InstanceBeacon::Knock(other, exe);
    }
    return true;
}

void App::SetDialogBaseUnits(int x, int y) {
    PinDialogBaseUnits(DialogBaseUnits{x, y});
}

}  // namespace pl::ui
