// pl/ui/app.h: the application object of a window program.
//
// One per GUI process, built on the thread that runs main, which becomes the
// GUI thread. It makes the QApplication (with Qt's scaling switched off, as
// the programs lay out in pixels), installs the font substitutions of the
// Windows dialog faces, the GUI queue's pump, the input pre-translation, the
// message-box service behind pl::ShowUserMessage and, unless switched off,
// the crash handler and the instance beacon. A knock on the beacon raises
// the main window, or the first visible top-level window while there is no
// main window yet (a settings window that runs before it), without moving
// or resizing it.
#pragma once

#include <functional>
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

    // The single-instance rule. The instance lock (pl::InstanceLock on the
    // executable's file name, held until the App goes) decides whether
    // another copy runs; a lock that cannot be made counts as "no other
    // copy" and its reason goes to `lockFailure`. When another copy runs:
    // shows `message` (OK, the program's file name without extension as
    // caption), waits for it, then knocks on that copy's beacon (its pid from
    // the walk of /proc), and returns true. false: this copy runs (also on
    // every later call once it holds the lock).
    bool CheckSingleInstance(std::string_view message, std::string* lockFailure = nullptr);

    // Runs on the GUI thread after a knock on this copy's beacon, with the
    // window it raised (Hwnd::Null when it had none). For the station's
    // start-up tests and diagnostics; set before the knocks come.
    void SetRaiseObserver(std::function<void(Hwnd raised)> observer);

    // Pins the dialog base units (stable screenshots).
    static void SetDialogBaseUnits(int x, int y);

  private:
    struct Beacon;
    struct Instance;
    void RaiseOnKnock();
    std::string name_;
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<Beacon> beacon_;
    std::unique_ptr<Instance> instance_;
    Wnd* mainWnd_ = nullptr;
};

}  // namespace pl::ui
