// prompt_fixture.h - a station for the prompt tests: four real sessions in
// four recording cells of a test-installed device manager, the tips parent
// and a grid stand-in that records the cell messages, the manual clock,
// recorded message boxes, a program folder of the test's own (Quorvex.ini,
// the logs, the serial-number database) and a camera simulator on loopback
// with the factory profile, whose routes a test may script over.
//
// Prompts run as the sessions run them: through the prompt seam, modally on
// a thread of their own (RunModalOnThread), driven from the test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "common/devmnger.h"
#include "common/previewcell.h"
#include "common/ptzrequests.h"
#include "pl/test/uitest.h"
#include "qvtest/devfakes.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"

namespace prompttest {

// One preview window: its screen rectangle and its session.
class PromptCell : public IPreviewCell {
  public:
    void AudioOn() override {}
    void AudioOff() override {}
    void AddOverlayText(std::string_view text, int kind) override;
    void AddOverlayResult(std::string_view text, int code) override;
    void ClearOverlay() override {}
    void ClearOverlayList() override {}
    pl::RECT ScreenRect() override;
    void StartSessionTimer(int) override {}
    void KillSessionTimer(int) override {}
    bool IsTestRunning() override { return session && session->m_bTestRunning.load() != 0; }
    void SetRouterAddress(std::string_view) override {}
    void GetDeviceAddress(std::string& ip, std::string& port) override;
    void SetPtzTestDone() override {}
    void SetManualVerdict(std::string_view kind, bool on) override;
    void StartFactoryResetThread() override {}
    int StartSwitchLensTask() override { return 1; }

    std::vector<std::string> Results() const;
    void SetRect(const pl::RECT& r);

    CDevTestSession* session = nullptr;

  private:
    mutable std::mutex mutex_;
    pl::RECT rect_{0, 0, 960, 540};
    std::vector<std::string> results_;
};

// The grid's stand-in: a hidden window whose cell messages are recorded.
class GridRecorder : public pl::ui::Wnd {
  public:
    pl::LRESULT WindowProc(pl::UINT message, pl::WPARAM wParam, pl::LPARAM lParam) override;
    std::vector<std::string> Seen();

  private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

class PromptTest : public pl::test::UiTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Quorvex.ini lines (CP936), written before the sessions are built;
    // call before Station().
    void Ini(std::vector<std::string> lines);
    // Replaces Quorvex.ini now (settings the prompts read when they open).
    void RewriteIni(const std::vector<std::string>& lines);
    // Builds the manager, the four sessions and the camera (once).
    void Station();
    CDevTestSession& Session(int window) { return *sessions_[window]; }
    PromptCell& Cell(int window) { return cells_[window]; }
    CDevMnger& Manager() { return *manager_; }
    camsim::Camera& Camera() { return camera_; }
    // A prompt run as the session runs it, modally on a thread of its own.
    std::future<pl::INT_PTR> Open(std::function<int()> body) {
        return RunModalOnThread([body] { return static_cast<pl::INT_PTR>(body()); });
    }
    // The prompt's end code, pumping the GUI while it closes.
    pl::INT_PTR Finish(std::future<pl::INT_PTR>& done) {
        WaitFor(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return done.get();
    }
    void Route(const char* method, const char* target, std::vector<camsim::Reply> replies);
    // "METHOD target body" per request, in order.
    std::vector<std::string> Requests();
    // Cell messages the grid got: "380:<lParam>" / "920:<lParam>".
    std::vector<std::string> GridMessages();

    std::string Work(const std::string& name) const { return work_ + "/" + name; }
    std::string MainLog() const;
    int LogCount(const std::string& text) const;
    std::string ChannelLog(int window) const;
    // Runs `sql` through the sqlite3 program on a file of the work folder.
    std::string Sqlite(const std::string& file, const std::string& sql) const;
    // The wall time of the manual clock, in seconds since 1970 (UTC).
    void SetWallUtc(std::int64_t seconds);

    qvtest::TempDir tmp_;

  private:
    std::string work_;
    std::string oldCwd_;
    std::vector<std::string> ini_;
    devtest::FakeClient client_;
    PtzRequests ptz_;
    std::unique_ptr<CDevMnger> manager_;
    std::unique_ptr<CDevMnger::ScopedTestInstance> installed_;
    PromptCell cells_[4];
    std::unique_ptr<CDevTestSession> sessions_[4];
    camsim::Camera camera_;
    std::unique_ptr<pl::ui::Dialog> tipsParent_;
    std::unique_ptr<GridRecorder> grid_;
};

}  // namespace prompttest
