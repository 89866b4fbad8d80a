// startup/quorvexapp.h - the start and the end of the station program.
//
// QuorvexMain is the program's main (app/main.cpp calls only it):
//   1. "--version" alone prints version and program folder and returns 0:
//      no window, no lock, no log.
//   2. The process-wide objects: the settings layer's log sink (the day's
//      main log), the check options.
//   3. The application object (pl::ui::App): the crash handler (".\Dump"),
//      then the instance beacon.
//   4. NewTestMessage is registered (the start second, taken once).
//   5. CQuorvexApp::InitInstance, which returns false in every case.
//   6. pl::ExitProcess with CQuorvexApp::ExitCode(): worker threads may still
//      run, so static destructors must not.
//
// CQuorvexApp::InitInstance, on the GUI thread:
//   a. The program folder must survive GBK (pl::CheckModulePath); else a box
//      and exit code 1.
//   b. The single-instance rule (pl::ui::App::CheckSingleInstance): another
//      copy runs -> the box "当前程序即将退出：已有同类工具正在运行。", that
//      copy raised, exit code 0. A lock that cannot be made is logged once
//      and counts as "no other copy".
//   c. The settings step, run modally: IDOK goes on; IDABORT (a start that
//      cannot go on, the operator was told) ends with exit code 1; anything
//      else (Cancel, the close box) ends silently with 0.
//   d. CQuorvexDlg without parent, made the App's main window, run modally;
//      its result is not looked at.
//   e. After Escape ended that loop: the main window object is destroyed
//      (its children wait for their threads) and false returned.
// Nothing stands in for the Windows start-up's common controls, control
// hosting, shell manager, registry key and restart-manager registration:
// Linux has none of them.
#pragma once

#include <functional>

#include "pl/win.h"

class CQuorvexApp {
  public:
    // The settings step: runs the settings window modally and returns its
    // result (IDOK, IDCANCEL; IDABORT for a failed start).
    using SettingsStep = std::function<pl::INT_PTR()>;

    static bool InitInstance();
    // 0, or 1 after a start that failed (program folder, settings step).
    static int ExitCode();

    // Replaces the settings step (tests, end-to-end programs); an empty
    // step restores the default (RunSettingsWindow). Set before
    // InitInstance runs. Returns the previous one.
    static SettingsStep SetSettingsStep(SettingsStep step);
};

// The settings step: the settings window CParaSetup without a parent, run
// modally; its result. Its OK leaves the camera credential, the check
// options, the station file and the closing signal behind; Cancel and the
// close box only the closing signal. The window object ends with the step.
pl::INT_PTR RunSettingsWindow();

// The whole program; returns only for "--version".
int QuorvexMain(int argc, char** argv);
// Prints "Quorvex <version>" and "程序目录: <folder>" (UTF-8); returns 0.
int PrintVersionAndFolder();
