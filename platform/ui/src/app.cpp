// The application object (app.h).
#include "pl/ui/app.h"

#include <QApplication>
#include <QFont>
#include <cstdlib>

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

namespace pl::ui {
namespace {

App* g_app = nullptr;

}  // namespace

struct App::Beacon {
    InstanceBeacon beacon;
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
                App* app = App::Get();
                if (app == nullptr || app->GetMainWnd() == nullptr) {
                    return;
                }
                if (QWidget* w = detail::WidgetOf(app->GetMainWnd()->GetSafeHwnd())) {
                    if (w->isMinimized()) {
                        w->showNormal();
                    }
                    w->raise();
                    w->activateWindow();
                }
            });
        });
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

bool App::CheckSingleInstance(std::string_view message) {
    std::string exe = GetExeFileName();
    pid_t other = FindOtherProcessByExeName(exe);
    if (other == 0) {
        return false;
    }
    std::string caption = exe;
    int dot = pl::str::ReverseFind(caption, '.');
    if (dot > 0) {
        caption.resize(static_cast<std::size_t>(dot));
    }
    MessageBox(Hwnd::Null, message, std::string_view(caption), MB_OK);
    InstanceBeacon::Knock(other, exe);
    return true;
}

void App::SetDialogBaseUnits(int x, int y) {
    PinDialogBaseUnits(DialogBaseUnits{x, y});
}

}  // namespace pl::ui
