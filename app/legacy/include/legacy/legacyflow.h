// legacy/legacyflow.h - LegacyFlow, the main window's own single-camera test
// flow, owned by the main window (through CQuorvexLegacy) for its whole life.
//
// The flow is the preview windows' test session run in main-window mode
// (SessionMode::MainWindow), never a second copy of it: its requests,
// valid-area operations and ownership settings are the session's, with the
// main window's differences switched inside the session. This class holds
// what has no session counterpart: the main window's sink, the start entry,
// its handlers (status append, countdown timers, hidden buttons) and the
// process-wide settings-opened flag.
//
// Nothing in the program starts the flow: the start message only answers
// (OnStartDeviceTest). Tests reach a run through legacy::test, which starts
// the flow's test thread (DlgTestThreadProc) as the main window would: it
// runs the session's RunDeviceTest in main-window mode, which reaches the
// main window through this class (IMainWindowFlow).
//
// Threads and invariants:
//  (1) The status box (1014) is written only on the GUI thread: other
//      threads post each line as one owned text (WM_APPEND_STATUS), so one
//      line is appended whole, in the order each thread sent them.
//  (2) The camera-connected flag is the flow session's m_bTestRunning (one
//      flow per process): set when a run starts, cleared by a refused pass
//      check and by the main window's close.
//  (3) The settings-opened flag is process-wide and atomic: set when the
//      main window opens the settings, never cleared.
//  (4) Attach, the handlers and the button operations run on the GUI thread.
//
// Results:
//   OnStartDeviceTest   -1 while the settings-opened flag is set, else 0.
//   ApplyValidArea      SetValidAreaParams' result (0 written and verified,
//                       -1/-2 not verified, a request's failure).
//   CenterValidArea     0.
//   FinishFailed, FinishPassed  true. Until the records of the finish are
//                       built they write "检测失败" or "检测合格" into the
//                       result box, set the result state (1 failed, 2
//                       passed), enable the settings and retest buttons and
//                       note the finish (Finishes).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "pl/sync.h"
#include "pl/ui/msg.h"
#include "session/devtestsession.h"
#include "session/mainwindowflow.h"

// What the flow reaches of the main window besides its controls: the device
// grid's forwards. The main window implements it.
class ILegacyHost {
  public:
    virtual ~ILegacyHost() = default;
    virtual void SetValidArea(int x, int y, int radius) = 0;
    virtual void CenterValidArea() = 0;
    // LayoutChildren(0), then the grid's relayout.
    virtual void RelayoutAll() = 0;
    virtual void SetRenderText(bool on, std::string_view text) = 0;
    virtual void SetPreviewMode(int mode) = 0;
    virtual void StopAllPlayers() = 0;
    virtual void StartTypeCheck() = 0;
    // The main window's 1000 ms countdown timer `id` (0-2) on or off.
    virtual void SetCountdownTimer(int id, bool on) = 0;
};

class MainWindowOutput;
class CBatteryTest;
struct BatteryShared;

class LegacyFlow : public IMainWindowFlow {
  public:
    LegacyFlow();
    ~LegacyFlow();
    LegacyFlow(const LegacyFlow&) = delete;
    LegacyFlow& operator=(const LegacyFlow&) = delete;

    // The main window and its grid forwards, once the window exists (GUI
    // thread, before any flow thread starts). A null handle detaches.
    void Attach(pl::ui::Hwnd mainWindow, ILegacyHost* host);
    pl::ui::Hwnd MainWindow() const { return m_hMainWnd.load(); }
    ILegacyHost* Host() const { return m_pHost.load(); }

    CDevTestSession& Session() { return *m_session; }
    const CDevTestSession& Session() const { return *m_session; }

    // Invariant 2.
    bool Connected() const { return m_session->m_bTestRunning.load() != 0; }
    void SetConnected(bool on) { m_session->m_bTestRunning = on ? 1 : 0; }
    // Invariant 3.
    static std::atomic<int>& SettingsOpened();

    // --- handlers of the main window (GUI thread) --------------------------------------------
    int OnStartDeviceTest() const;
    // Appends `text` and "\r\n" at the end of the status box: caret at the
    // end, the empty selection replaced, no undo.
    void AppendStatus(std::string_view text);
    // Timers 0-2: while the countdown is not negative, "剩余 %2d 秒"
    // replaces the last line of the status box and the countdown goes down
    // by one; the timer dies when the countdown is negative or the camera
    // is no longer connected.
    void OnCountdownTimer(int id);
    // The window closes: the camera is no longer connected.
    void OnMainWindowClose() { SetConnected(false); }

    // --- the main window's live operations ------------------------------------------------
    int ApplyValidArea();   // button 1054 "生效"
    int CenterValidArea();  // button 1053 "默认有效区域"
    // The size handler's relayout: only while the camera is connected.
    void RelayoutIfConnected();
    // The session's ownership settings, then the maker and dealer texts
    // "name ( code )" in 1305 and 1306 (empty when recording is off).
    void LoadIdBelongSettings();
    void RecordMakerDealerChange();

    // --- the run's window side (IMainWindowFlow; the flow's threads) ----------------------
    void SetResult(std::string_view text, int state) override;
    void EnableValidAreaControls(bool on) override;
    void ShowCurrentAddress(std::string_view text) override;
    void ClearRunDisplay() override;
    void ReloadTestConfig() override;
    // The failed finish: the passed and failed lists of the switched-on
    // items, "检测失败", result state 1, the "fail" record, the failure
    // counter, buttons 1060 and 1081 enabled. True.
    bool FinishFailed() override;
    // The passed finish: the label, the label-ID check (a failure ends in
    // FinishFailed and nothing else), "检测合格", result state 2, the
    // "success" record, the day's pass count into 1308, the ID collection,
    // the pass counter, 1060 (and 1081 with bAllowSucReTest) enabled. True
    // when the camera ended passed.
    bool FinishPassed() override;
    // The run's ID file and serial registration before the passed finish:
    // the device ID into the day's ID file (" 成功"/" 失败" shown), then with
    // [NewParam] bDov on the session's serial registration. False when the
    // registration failed (the camera was finished failed).
    bool SaveIdAndRegisterSerial() override;
    // The check options into the flow's fields (bPrint, iDeviceTypeIndex,
    // the label layout and the item switches): the main window has no
    // test-item list, so the copy is the whole job.
    void InitTestItemList();

    // The result state the main window colours its result box by (0 running,
    // 1 failed, 2 passed).
    int ResultState() const { return m_session->m_nResultState.load(); }
    void SetResultState(int state) { m_session->m_nResultState = state; }
    // Each finish of this flow so far, in order (true: passed).
    std::vector<bool> Finishes() const;
    // A test thread of this flow is running.
    bool TestThreadRunning() const { return m_nTestThreads.load() != 0; }
    // The result of the last test thread that ended (-1 before any).
    int LastRunResult() const { return m_nLastRunResult.load(); }
    // The two finish lists of the main window's items, built from the
    // session's switches and verdicts (pure; the finishes show them).
    static void BuildFailedLists(const CDevTestSession& s, const std::string& wiredBeginMac,
                                 std::string& passed, std::string& failed);
    static std::string BuildPassedList(const CDevTestSession& s, const std::string& wiredBeginMac);

  private:
    friend struct LegacyTestThread;
    void ShowMakerDealer();
    void NoteFinish(bool passed);

    std::atomic<pl::ui::Hwnd> m_hMainWnd{pl::ui::Hwnd::Null};
    std::atomic<ILegacyHost*> m_pHost{nullptr};
    std::unique_ptr<CDevTestSession> m_session;
    std::unique_ptr<MainWindowOutput> m_output;
    std::atomic<int> m_nTestThreads{0};
    std::atomic<int> m_nLastRunResult{-1};
    mutable pl::CriticalSection m_finishLock;
    std::vector<bool> m_finishes;  // m_finishLock

  public:
    // --- lens, stitching, picture test, reset and module tests (legacyoperations.cpp,
    // legacymodules.cpp) ----------------------------------------------------------------
    // [NewParam] deviceSonType into the session, once when the main window
    // starts (the main window writes "0" back at its close).
    void LoadDeviceSonType();
    // The session's valid-area derivation; the derived circle goes to the
    // grid. Nothing in the program calls it.
    void DeriveValidArea();
    // Button 1157 (GUI thread): the stitching wait and the lens write.
    void RunImageStitching();
    // True while a top-level window titled "Two Fisheye panorama Stitch" exists.
    static bool IsStitchWindowOpen();
    // The run's stitching row (IMainWindowFlow): the grid's preview mode and
    // players through the host, the stitch window as above.
    void SetGridPreviewMode(int mode) override;
    void StopGridPlayers() override;
    bool StitchWindowOpen() override { return IsStitchWindowOpen(); }
    // Button 1164: the picture test on its own thread; nothing happens when
    // the thread cannot start.
    void OnPictureTestButton();
    // Button 1163 (GUI thread): the doorbell battery, then the factory
    // reset. The reset's result: 0 done.
    int RunFactoryReset();
    // Button 1081: the retest on its own thread; 1 started, 0 not (also
    // while a retest of this flow still runs).
    int StartRetestThread();
    // The older Bluetooth test on the flow's test thread: the tool window
    // through the main window, then its verdict; `verdict` gets 1 on a
    // failure, and a camera lost meanwhile is finished failed here.
    // Returns without a test while [Bluetooth] bTestBluetooth is 0.
    void TestBluetoothByDialog(CDevTestSession::Flag& verdict);
    // The same test as the run's Bluetooth row takes it (IMainWindowFlow):
    // a lost camera is left to the run, which finishes it once.
    int TestBluetoothByDialog() override;
    // WM_LEGACY_BLUETOOTH_TOOL (GUI thread): the tool window for "IPC" and
    // the device ID, notifying the main window; returns when it has closed.
    void RunBluetoothTool();
    // WM_BLUETOOTH_RESULT: 0 passed, 1 failed.
    void OnBluetoothVerdict(int verdict) { m_nBluetoothVerdict.store(verdict); }
    // WM_SHOW_NOTE: static 1178 shown with the text, or hidden.
    void OnShowNote(bool show, std::string_view text);

    // The battery-chip window (legacybattery.cpp). OpenBatteryWindow (the
    // flow's test thread) asks the main window by WM_LEGACY_BATTERY_WINDOW,
    // whose handler ShowBatteryWindow closes the previous window, clears the
    // battery verdict and shows a new one, modeless, owned by the main
    // window, with the flow's session (its answer is the verdict) and no
    // window index. CloseBatteryWindow (any thread) ends the shown one
    // without a verdict. True when a window is shown.
    bool OpenBatteryWindow() override;
    void CloseBatteryWindow() override;
    bool ShowBatteryWindow();
    // The shown battery window's handle (Null when none).
    pl::ui::Hwnd BatteryWindow() const;

    // The stitching step runs (from the start of its wait until it ends).
    std::atomic<int> m_bStitchRunning{0};
    // The tool window's Bluetooth verdict: -1 none yet, 0 passed, 1 failed.
    std::atomic<int> m_nBluetoothVerdict{-1};
    // Threads of the flow started here and still running (the retest; at
    // most one).
    std::atomic<int> m_nOwnThreads{0};

  private:
    void DestroyBatteryWindow();
    std::unique_ptr<CBatteryTest> m_batteryWindow;  // GUI thread only
    mutable pl::CriticalSection m_batteryLock;
    std::shared_ptr<BatteryShared> m_batteryShared;  // m_batteryLock
};

struct SDevSearchInfo;

namespace legacy::test {
// Clears the process-wide settings-opened flag (tests only).
void ResetSettingsOpened();
// Starts the flow's test thread (DlgTestThreadProc) for the camera of
// `record`, with `port` as the main window's port text (which nothing in
// the program assigns; empty is the default HTTP port). False when the
// thread could not be created. The thread runs RunDeviceTest and keeps
// its result (LastRunResult); the flow waits for it when it goes.
bool StartDeviceTest(LegacyFlow& flow, const SDevSearchInfo& record, std::string_view port);
}  // namespace legacy::test
