// qvtest/station.h - the station harness: four real test sessions in four
// recording preview cells, simulated cameras on loopback, the manual clock,
// scripted prompts and providers, real INI, SQLite and log files, under
// Qt's offscreen platform.
//
//   class MyTest : public qvtest::StationTest {};
//   TEST_F(MyTest, OneCameraPasses) {
//       Session(0).SetStepBody(1, [](CDevTestSession& s) { ...; return StepEnd::Done; });
//       Connect(0);
//       ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
//   }
//
// The fixture is a pl::test::UiTest: the test's thread is the GUI thread
// and drives the manual clock (Clock(), AdvanceTime, Settle, WaitFor);
// message boxes, also those of pl::ShowUserMessage on a session thread, go
// to Boxes() (an unscripted box fails the test and answers Cancel);
// When(ByTemplate(id), ...) answers dialogs; SavePng pictures a window.
//
// Set-up (before any thread starts): a program folder that is also the
// working folder (the stores' files land there), Quorvex.ini in CR LF from a
// base plus per-test lines (WriteIni before the first Session call), a
// secrets file at 0600 with dummy values (PassCheckCode hashed with few
// iterations), the logs, camera budgets that outlast a loaded machine (5 s), the camera
// credential, four cameras on 127.0.0.10-13 (factory profile with the
// gateway document, device information, Basic authorisation, each its own
// identity) and a fifth on 127.0.0.2 as the test router, a device manager
// over the fake discovery client with the real pan/tilt requests, and fake
// providers. Windows: each cell owns a hidden window whose 1000 ms session
// timers run SessionTimerProc on the GUI thread; a hidden tips parent
// (CParent4TipsDlg, in g_pTipsParentDlg) and a grid window that records the
// messages posted to it (g_pDisplayArea). NewTestMessage is registered;
// Connect and Unplug broadcast it as the connection thread does.
//
// Threads: RunUntil advances the clock in steps while the session threads
// park (a thread counts as parked while it waits in the clock or on a
// lock); it waits for a thread in a socket wait, lets threads that poll
// without a pause go on, and names the busy threads when its real-time cap
// runs out.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camsim/camera.h"
#include "common/devmnger.h"
#include "common/ptzrequests.h"
#include "common/ui/parent4tipsdlg.h"
#include "pl/test/uitest.h"
#include "pl/ui/wnd.h"
#include "qvtest/devfakes.h"
#include "qvtest/sessionfakes.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"
#include "settings/checkoptions.h"

namespace qvtest {

inline constexpr char kStationCameraPassword[] = "cam-dummy-pw";
inline constexpr char kStationCheckCode[] = "CHECK-CODE-12";
inline constexpr char kStationRecordServerUser[] = "rs-user";

// One preview window: records what the session shows, owns its session.
class StationCell : public IPreviewCell {
  public:
    StationCell();
    ~StationCell() override;
    void AudioOn() override {}
    void AudioOff() override {}
    void AddOverlayText(std::string_view text, int kind) override;
    void AddOverlayResult(std::string_view text, int code) override;
    void ClearOverlay() override { Add("ClearOverlay"); }
    void ClearOverlayList() override { Add("ClearOverlayList"); }
    void SetRenderText(bool on, std::string_view text) override {
        Add("Caption:" + std::string(text) + (on ? ":1" : ":0"));
    }
    pl::RECT ScreenRect() override { return rect; }
    void StartSessionTimer(int id) override;
    void KillSessionTimer(int id) override;
    bool IsTestRunning() override;
    void SetRouterAddress(std::string_view address) override;
    void GetDeviceAddress(std::string& ip, std::string& port) override;
    void SetPtzTestDone() override;
    void SetManualVerdict(std::string_view kind, bool on) override;
    void StartFactoryResetThread() override;
    int StartSwitchLensTask() override;

    // "Text:<text>:<kind>", "Result:<text>:<code>", "Caption:<text>:<on>",
    // in order.
    std::vector<std::string> Events() const;
    std::vector<std::string> Results(int code) const;  // texts with that code
    std::vector<std::string> Texts(int kind) const;    // list lines of that kind
    std::set<int> Timers() const;
    void ClearEvents();
    // The cell's window (GUI thread): its session timers, its picture.
    pl::ui::Wnd& Window();
    // The window timer's procedure: the session's countdown tick.
    static void SessionTimerProc(pl::ui::Hwnd hwnd, pl::UINT, pl::UINT_PTR id, pl::DWORD);

    std::unique_ptr<CDevTestSession> session;
    pl::RECT rect{};

  private:
    friend class StationTest;
    class CellWindow;
    void Add(std::string event);
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::set<int> timers_;
    std::unique_ptr<CellWindow> window_;
};

// The device grid's stand-in: records what is posted or broadcast to it
// (messages from WM_USER on).
class StationGrid : public pl::ui::Wnd {
  public:
    pl::LRESULT WindowProc(pl::UINT message, pl::WPARAM wParam, pl::LPARAM lParam) override;
    // "<message>:<wParam>:<lParam>", in order.
    std::vector<std::string> Posts() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> posts_;
};

class StationTest : public pl::test::UiTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Quorvex.ini: the base lines plus `extra` (CP936 lines, "[Section]"
    // opening a section); call before the first Session().
    void WriteIni(const std::vector<std::string>& extra);
    // Changes the check options (the settings window's record) before the
    // first Session(); the base has the device ID, LED and SD card on.
    void EditOptions(std::function<void(CCheckOptions&)> edit);
    CDevTestSession& Session(int window);
    // Writes Quorvex.ini and the check options and makes the device manager,
    // once (Session does it first).
    void PrepareStation();
    // Stand-in bodies of the base configuration's LED (step 17) and SD card
    // (step 41) items: both pass at once.
    static void PassLedAndSdCard(CDevTestSession& s);
    StationCell& Cell(int window) { return cells_[window]; }
    camsim::Camera& Camera(int window) { return cameras_[window]; }

    // The connection thread's start and loss of a camera; `deviceType` is
    // the search record's device type ("GATEWAY" for a gateway).
    void Connect(int window, std::string_view deviceType = "IPC");
    void Unplug(int window);
    // The window's stream thread reporting the camera's motion-sensor
    // events: after `afterMs` of clock time it calls the session's
    // OnPirTriggered `count` times, one every `everyMs`. Ends on its own, or
    // at TearDown.
    void StartPirEvents(int window, int count, int everyMs, int afterMs = 0);
    // The same for any session of the station (the main window's flow).
    void StartPirEvents(CDevTestSession& session, int count, int everyMs, int afterMs = 0);
    // Ends the stream threads now (TearDown does it too; a fixture whose
    // own session gets events stops them before that session goes).
    void StopStreams();

    // Drives the clock until `done` holds or `virtualLimitMs` pass; false
    // (with a failure naming the busy threads) when the session threads do
    // not settle within the real-time cap.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t virtualLimitMs);
    // The real-time cap of RunUntil (30 s, 120 s in sanitizer builds).
    void SetRunUntilRealCap(int ms) { realCapMs_ = ms; }
    // Waits (advancing the clock) until the window's test thread has ended.
    bool RunUntilIdle(int window, std::uint64_t virtualLimitMs = 60000);
    // The names of the threads the sessions (and the fakes) started that
    // still run; the harness's stream threads are not among them.
    std::vector<std::string> SessionThreads() const;

    // Readers.
    int Finishes(int window) const;
    // Whether each of the four windows has ended exactly `count` cameras.
    bool EachWindowFinished(int count) const;
    std::vector<bool> FinishResults(int window) const;
    std::string MainLog() const;
    int LogCount(std::string_view text) const;
    int IniInt(const char* section, const char* key) const;
    std::string Sql(const std::string& database, const std::string& query) const;
    std::string LastSnLogLine() const;
    std::string Decrypt(const std::string& line) const;
    std::string Work(std::string_view name) const { return work_ + "/" + std::string(name); }
    int GuardRefusalsSinceSetUp() const;
    // Window indexes of the NewTestMessage broadcasts, in order.
    std::vector<int> NewTestMessages() const;
    // Writes a picture of the cell's overlay (<build>/test-output/<name>).
    std::string SaveCellPng(int window, std::string_view name);
    StationGrid& Grid() { return grid_; }
    CParent4TipsDlg& TipsParent() { return *tipsParent_; }

    TempDir tmp_;
    devtest::FakeClient client_;
    PtzRequests ptz_;
    sessiontest::FakeModuleTests modules_;
    sessiontest::FakeProduction production_;
    std::unique_ptr<CDevMnger> manager_;
    StationCell cells_[4];
    camsim::Camera cameras_[4];
    camsim::Camera router_;

  private:
    std::string work_;
    std::string oldCwd_;
    std::vector<std::string> iniExtra_;
    std::vector<std::function<void(CCheckOptions&)>> optionEdits_;
    bool iniWritten_ = false;
    int refusalsAtStart_ = 0;
    mutable std::mutex finishMutex_;
    std::vector<bool> finishes_[4];
    int realCapMs_ = kDefaultRealCapMs;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    static constexpr int kDefaultRealCapMs = 120000;
#else
    static constexpr int kDefaultRealCapMs = 30000;
#endif
    std::mutex windowLocks_[4];  // the windows' critical sections
    std::vector<std::thread> streamThreads_;
    std::atomic<bool> stopStreams_{false};
    std::atomic<int> liveStreams_{0};
    StationGrid grid_;
    std::unique_ptr<CParent4TipsDlg> tipsParent_;
    // The session threads that are neither parked nor polling (names).
    std::vector<std::string> StuckThreads();
};

}  // namespace qvtest
