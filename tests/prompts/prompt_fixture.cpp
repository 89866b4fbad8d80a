// The prompt tests' station (prompt_fixture.h).
#include "prompt_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "camsim/factory.h"
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "common/ui/newtestmessage.h"
#include "common/ui/parent4tipsdlg.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "prompts/installprompts.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/files.h"
#include "qvtest/program_folder.h"
#include "qvtest/programs.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace prompttest {

using namespace pl;
using namespace pl::ui;

// --- PromptCell ------------------------------------------------------------------------------

void PromptCell::AddOverlayText(std::string_view text, int kind) {
    // Prompts run on threads of their own while the test thread reads the results, so both sides
    // take the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back("Text:" + std::string(text) + ":" + std::to_string(kind));
}

void PromptCell::AddOverlayResult(std::string_view text, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back("Result:" + std::string(text) + ":" + std::to_string(code));
}

RECT PromptCell::ScreenRect() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rect_;
}

void PromptCell::SetRect(const RECT& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    rect_ = r;
}

// Without a session both strings stay as the caller passed them. The pointer is null until
// Station() ties the cell to its session.
void PromptCell::GetDeviceAddress(std::string& ip, std::string& port) {
    if (session != nullptr) {
        session->GetDeviceAddress(ip, port);
    }
}

void PromptCell::SetManualVerdict(std::string_view kind, bool on) {
    if (session != nullptr) {
        session->SetManualVerdict(kind, on);
    }
}

// Returns a copy, so the caller can walk it without holding the lock.
std::vector<std::string> PromptCell::Results() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

// --- the grid's stand-in ---------------------------------------------------------------------

LRESULT GridRecorder::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The two cell messages are stored as their offset from WM_USER and the lParam, for example
    // "380:2", and end here. Other messages go on to the base window.
    if (message == WM_CELL_FULLSCREEN || message == WM_CELL_RESTORE) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::to_string(message - WM_USER) + ":" + std::to_string(lParam) +
                        (wParam != 0 ? ":w" : ""));
        return 0;
    }
    return Wnd::WindowProc(message, wParam, lParam);
}

std::vector<std::string> GridRecorder::Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// --- PromptTest ------------------------------------------------------------------------------

void PromptTest::SetUp() {
    UiTest::SetUp();
    work_ = tmp_.Path("work");
    // A fatal failure inside a helper returns only from that helper, so this wrapper is needed to
    // stop SetUp as well. The folder left behind is kept in oldCwd_ for TearDown.
    ASSERT_NO_FATAL_FAILURE(qvtest::EnterProgramFolder(work_, &oldCwd_));
    SetLogDir(Work("logs"));
    pl::SetDataKeyPath(tmp_.Path("account/datakey"));
    pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("station-secrets.ini"),
                                  "[Secrets]\nSnLogKey=Kq7-dummy#1\nSnLogWord=Wd-dummy-word4\n"));
    ::chmod(tmp_.Path("station-secrets.ini").c_str(), 0600);
    // No prompt test waits for a budget to run out.
    qvcommon::CameraHttpTuning tuning;
    tuning.budgets.connectMs = qvtest::CameraBudgets::kLoadedMachineMs;
    tuning.budgets.sendMs = qvtest::CameraBudgets::kLoadedMachineMs;
    tuning.budgets.receiveMs = qvtest::CameraBudgets::kLoadedMachineMs;
    qvcommon::SetCameraHttpTuning(tuning);
    RegisterNewTestMessage();
    InstallOperatorPrompts();

    tipsParent_ = std::make_unique<CParent4TipsDlg>(nullptr);
    ASSERT_TRUE(tipsParent_->Create());
    // The window handles are published as 32-bit numbers in globals, which TearDown sets back to 0
    // before it destroys the windows.
    g_pTipsParentDlg.store(static_cast<std::uint32_t>(tipsParent_->GetSafeHwnd()));
    grid_ = std::make_unique<GridRecorder>();
    ASSERT_TRUE(grid_->Create("grid", WS_POPUP, RECT{0, 0, 100, 100}, nullptr));
    g_pDisplayArea.store(static_cast<std::uint32_t>(grid_->GetSafeHwnd()));
}

// The order follows who points at whom: the sessions hold a raw pointer to the manager and the
// scoped instance was built on a reference to it, so both go before the manager does.
void PromptTest::TearDown() {
    camera_.Stop();
    for (auto& s : sessions_) {
        s.reset();
    }
    installed_.reset();
    manager_.reset();
    g_pTipsParentDlg.store(0);
    g_pDisplayArea.store(0);
    grid_->DestroyWindow();
    grid_.reset();
    tipsParent_->DestroyWindow();
    tipsParent_.reset();
    // The hooks and settings from here on belong to the process, not to the fixture, and would
    // otherwise reach the next test.
    SetOperatorPrompts({});
    SetLabelIdScanPrompt({});
    qvproduction::test::ResetSnLog();
    qvproduction::test::ResetIdBelongExport();
    qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});
    pl::SetSecretsFilePath("");
    pl::SetDataKeyPath("");
    pl::test::SetModuleFileName("");
    // tmp_ is a member and is destroyed only after TearDown, so the process has left the work
    // folder by then.
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    UiTest::TearDown();
}

// Only stores the lines; the first Station() call writes them. After that call they have no
// effect, and RewriteIni is the way to change the file.
void PromptTest::Ini(std::vector<std::string> lines) {
    ini_ = std::move(lines);
}

// Each line gets its own CRLF, so "[A]" and "x=1" become "[A]\r\nx=1\r\n". An empty list writes an
// empty file, which the tests use for a missing setting.
void PromptTest::RewriteIni(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    ASSERT_TRUE(qvtest::WriteFile(Work("Quorvex.ini"), text));
    // Without this a later read could still be answered from the values cached before the rewrite.
    pl::test::ClearProfileCache();
}

// A second call does nothing, so a test may call it inside a loop and keep its sessions and
// camera.
void PromptTest::Station() {
    if (manager_) {
        return;
    }
    // The file must be in place before the next line builds the check options from it.
    RewriteIni(ini_);
    *GetCheckOptions() = CCheckOptions(Work("Quorvex.ini"));
    camsim::AddFactoryProfile(camera_);
    // The camera starts before the sessions are built, because each of them is given its port
    // below.
    ASSERT_EQ(camera_.Start(), 0);
    manager_ = std::make_unique<CDevMnger>(DevMngerDeps{&client_, nullptr, &ptz_});
    manager_->SetCellTag({&cells_[0], &cells_[1], &cells_[2], &cells_[3]});
    installed_ = std::make_unique<CDevMnger::ScopedTestInstance>(*manager_);
    // Session, cell and window index share the number i, so Session(2), Cell(2) and a broadcast
    // for window 2 mean the same window. Setting m_bTestRunning makes the cell report a running
    // test.
    for (int i = 0; i < 4; ++i) {
        sessions_[i] = std::make_unique<CDevTestSession>();
        sessions_[i]->SetDevMnger(manager_.get());
        sessions_[i]->m_nWndIndex = i;
        sessions_[i]->SetDeviceAddress("127.0.0.1", camera_.PortText());
        sessions_[i]->m_bTestRunning = 1;
        cells_[i].session = sessions_[i].get();
    }
    // Drops whatever was logged during the setup, so Requests() starts with what the test itself
    // causes.
    camera_.Log().Clear();
}

void PromptTest::Route(const char* method, const char* target, std::vector<camsim::Reply> replies) {
    camera_.AddRoute(camsim::Route::Scripted(method, target, std::move(replies)));
}

// A request without a body gets no trailing space, as in "GET /custom/OEM".
std::vector<std::string> PromptTest::Requests() {
    std::vector<std::string> out;
    for (const camsim::Request& r : camera_.Log().Snapshot()) {
        out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
}

std::vector<std::string> PromptTest::GridMessages() {
    return grid_->Seen();
}

std::string PromptTest::MainLog() const {
    return qvtest::AllFilesBelow(Work("logs"));
}

// Counts matches that do not overlap, since the search goes on behind each hit: "aa" is found
// twice in "aaaa". The text must not be empty, or the position would never move.
int PromptTest::LogCount(const std::string& text) const {
    const std::string log = MainLog();
    int n = 0;
    for (std::size_t pos = 0; (pos = log.find(text, pos)) != std::string::npos;
         pos += text.size()) {
        ++n;
    }
    return n;
}

// The window number is ignored; the text is that of all log files together.
std::string PromptTest::ChannelLog(int) const {
    return MainLog();
}

// Returns the program's output as printed, with a newline after each row, so a count of one reads
// "1\n".
std::string PromptTest::Sqlite(const std::string& file, const std::string& sql) const {
    const qvtest::ProgramResult r = qvtest::RunProgram({"sqlite3", Work(file), sql});
    return r.out;
}

void PromptTest::SetWallUtc(std::int64_t seconds) {
    Clock().SetWall(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds)));
}

}  // namespace prompttest
