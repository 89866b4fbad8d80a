// pl/ui/app.h: the application object of a window program.
//
// One per GUI process, built on the thread that runs main, which becomes the
// GUI thread. It makes the QApplication (with Qt's scaling switched off, as
// the programs lay out in pixels), installs the font substitutions of the
// Windows dialog faces, the GUI queue's pump, the input pre-translation, the
// message-box service behind pl::ShowUserMessage and, unless switched off,
// the crash handler and the instance beacon.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pl/ui/msg.h"

class QApplication;

namespace pl::ui {

class Wnd;

class App {
  public:
    struct Options {
        bool crashHandler = true;  // pl::InstallCrashHandler(".\\Dump")
        bool beacon = true;        // lets a second copy raise our main window
    };
    App(int& argc, char** argv, std::string_view appName);
    App(int& argc, char** argv, std::string_view appName, Options options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    static App* Get();
    const std::string& Name() const { return name_; }
    QApplication& Qt() { return *qt_; }

    // The application's title (CP936), as the desktop shows it beside the
    // window titles and in its task list; until set, the executable's name.
    void SetTitle(std::string_view title);
    std::string Title() const;

    Wnd* GetMainWnd() const { return mainWnd_; }
    void SetMainWnd(Wnd* wnd) { mainWnd_ = wnd; }

    // When another copy of this program runs: shows `message` (OK, the
    // program's file name without extension as caption), then has the other
    // copy raise its main window without moving it, and returns true.
    bool CheckSingleInstance(std::string_view message);

    // Pins the dialog base units (stable screenshots).
    static void SetDialogBaseUnits(int x, int y);

  private:
    struct Beacon;
    std::string name_;
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<Beacon> beacon_;
    Wnd* mainWnd_ = nullptr;
};

}  // namespace pl::ui
