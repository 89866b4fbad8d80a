// session/mainwindowflow.h - IMainWindowFlow, what a session in main-window
// mode (SessionMode::MainWindow) reaches of the main window besides its
// sink (session/sessionoutput.h): the result box and its state, the flow's
// buttons and texts, the reload of the test configuration, and the finish.
//
// The main window's flow (app/legacy) implements it and hands it to its
// session (SetMainWindowFlow) before any flow thread starts. Calls come from
// the flow's test thread; an implementation marshals to its window.
#pragma once

#include <string_view>

class IMainWindowFlow {
  public:
    virtual ~IMainWindowFlow() = default;
    // Result box 1041 and the result state (0 running, 1 failed, 2 passed)
    // by which the main window colours it.
    virtual void SetResult(std::string_view text, int state) = 0;
    // The valid-area controls 1058, 1055, 1053 and 1054 on or off.
    virtual void EnableValidAreaControls(bool on) = 0;
    // The current-address text 1204.
    virtual void ShowCurrentAddress(std::string_view text) = 0;
    // A run starts: the status box emptied, "PIR:" in 1227.
    virtual void ClearRunDisplay() = 0;
    // The main window's InitTestItemList, then its reload of the test
    // configuration (WM_RELOAD_TEST_CONFIG with wParam 1, sent: it has run
    // when this returns).
    virtual void ReloadTestConfig() = 0;
    // The main window's finish of the camera (true: as CDevTestSession's).
    virtual bool FinishFailed() = 0;
    virtual bool FinishPassed() = 0;
    // Before the passed finish: the ID file and the serial registration;
    // false when the registration failed and finished the camera failed.
    virtual bool SaveIdAndRegisterSerial() = 0;
    // The battery-chip window of the camera, modeless and owned by the main
    // window (the call returns once it is shown); the operator's answer
    // reaches the session's battery verdict. False when it could not be
    // shown.
    virtual bool OpenBatteryWindow() { return false; }
    // Ends that window without a verdict (the camera was lost).
    virtual void CloseBatteryWindow() {}
    // The Bluetooth row: the operator judges the camera's Bluetooth in the
    // main window's Bluetooth tool window (texts shown there and here).
    // 0 passed, 1 failed, -1 the camera was lost meanwhile (nothing shown or
    // finished: the run ends it), -2 not tested ([Bluetooth] bTestBluetooth
    // 0). A main window without the tool window fails the item.
    virtual int TestBluetoothByDialog() { return 1; }
    // The stitching row: the grid switched to preview mode 1 before its
    // wait, the grid's players stopped after its verdict, and whether the
    // stitch window is still open (its wait lasts while it is).
    virtual void SetGridPreviewMode(int) {}
    virtual void StopGridPlayers() {}
    virtual bool StitchWindowOpen() { return false; }
};
