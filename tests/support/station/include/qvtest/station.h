// qvtest/station.h - the station harness: four real test sessions in four
// recording preview cells, simulated cameras on loopback, the manual clock,
// scripted prompts and providers, real INI, SQLite and log files.
//
//   class MyTest : public qvtest::StationTest {};
//   TEST_F(MyTest, OneCameraPasses) {
//       Session(0).SetStepBody(1, [](CDevTestSession& s) { ...; return StepEnd::Done; });
//       Connect(0);
//       ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 30000));
//   }
//
// Set-up (before any thread starts): a program folder that is also the
// working folder (the stores' files land there), Quorvex.ini in CR LF from a
// base plus per-test lines (WriteIni before the first Session call), a
// secrets file at 0600 with dummy values (PassCheckCode hashed with few
// iterations), the logs, short camera budgets (200 ms), the camera
// credential, four cameras on 127.0.0.10-13 (factory profile, device
// information, Basic authorisation, each its own identity) and a fifth on
// 127.0.0.2 as the test router, a device manager over the fake discovery
// client with the real pan/tilt requests, and fake providers.
//
// Threads: the test's thread drives the manual clock. RunUntil advances it
// deadline by deadline while the session threads park, ticking the cells'
// session timers once per virtual second as the window timers would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "common/devmnger.h"
#include "common/ptzrequests.h"
#include "qvtest/devfakes.h"
#include "qvtest/manual_clock.h"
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
    void AudioOn() override {}
    void AudioOff() override {}
    void AddOverlayText(std::string_view text, int kind) override;
    void AddOverlayResult(std::string_view text, int code) override;
    void ClearOverlay() override { Add("ClearOverlay"); }
    void ClearOverlayList() override { Add("ClearOverlayList"); }
    pl::RECT ScreenRect() override { return rect; }
    void StartSessionTimer(int id) override;
    void KillSessionTimer(int id) override;
    bool IsTestRunning() override;
    void SetRouterAddress(std::string_view address) override;
    void GetDeviceAddress(std::string& ip, std::string& port) override;
    void SetPtzTestDone() override;
    void StartFactoryResetThread() override;
    int StartSwitchLensTask() override;

    // "Text:<text>:<kind>", "Result:<text>:<code>", in order.
    std::vector<std::string> Events() const;
    std::vector<std::string> Results(int code) const;  // texts with that code
    std::vector<std::string> Texts(int kind) const;    // list lines of that kind
    std::set<int> Timers() const;
    // One tick of every running timer, as SessionTimerProc would.
    void TickTimers();

    std::unique_ptr<CDevTestSession> session;
    pl::RECT rect{};

  private:
    void Add(std::string event);
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::set<int> timers_;
};

class StationTest : public ::testing::Test {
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
    StationCell& Cell(int window) { return cells_[window]; }
    camsim::Camera& Camera(int window) { return cameras_[window]; }

    // The connection thread's start and loss of a camera.
    void Connect(int window);
    void Unplug(int window);

    // Drives the clock until `done` holds or `virtualLimitMs` pass.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t virtualLimitMs);
    // Waits (advancing the clock) until the window's test thread has ended.
    bool RunUntilIdle(int window, std::uint64_t virtualLimitMs = 60000);

    // Readers.
    int Finishes(int window) const;
    std::vector<bool> FinishResults(int window) const;
    std::string MainLog() const;
    int LogCount(std::string_view text) const;
    int IniInt(const char* section, const char* key) const;
    std::string Sql(const std::string& database, const std::string& query) const;
    std::string LastSnLogLine() const;
    std::string Decrypt(const std::string& line) const;
    std::string Work(std::string_view name) const { return work_ + "/" + std::string(name); }
    int GuardRefusalsSinceSetUp() const;

    TempDir tmp_;
    ScopedManualClock clock_;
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
};

}  // namespace qvtest
