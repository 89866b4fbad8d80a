// The station harness (see qvtest/station.h).
#include "qvtest/station.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>

#include "camsim/factory.h"
#include "common/base64.h"
#include "common/camerarequest.h"
#include "common/devsearchinfo.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/netnsguard.h"
#include "common/ui/newtestmessage.h"
#include "common/videostate.h"
#include "common/windowmessages.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "pl/ui/paint.h"
#include "pl/ui/services.h"
#include "pl/usermessage.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "qvtest/files.h"
#include "qvtest/program_folder.h"
#include "qvtest/programs.h"
#include "session/moduletestsprovider.h"
#include "session/productionprovider.h"
#include "session/prompts.h"
#include "settings/camerapassword.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"

namespace qvtest {
namespace {

// SetUp writes these strings to the secrets file, and TearDown searches every file below the work
// folder for them. A replacement must therefore be a string that cannot turn up by chance in a log
// or database. kSnLogKey is also the key from which Decrypt reads the serial-number log.
constexpr char kSnLogKey[] = "Kq7-dummy#1";        // 11
constexpr char kSnLogWord[] = "Wd-dummy-word4";    // 14
constexpr char kCheckSalt[] = "Sa-dummy-salt-16";  // 16
constexpr char kHandshake[] = "Hs-dummy-fhc14";    // 14
constexpr char kRecordServerPassword[] = "Rs-dummy-pw";

// Items of the base configuration: the device ID, the LED and the SD card
// (the three steps the whole-camera tests give stand-in bodies).
const char* const kBaseIni[] = {
    "[IPCChecParam]",    "bDevID=true",          "bLabelID=false",   "bEncryptionChip=false",
    "bWIFIModule=false", "bNetWIFIModule=false", "bResetKey=false",  "bCallKey=false",
    "bPrint=false",      "bScanCode=false",      "iShowAreaIndex=1", "iTestMode=0",
    "nTotalNum=0",       "nSuccessNum=0",        "nFailNum=0",       "sBeginTime=2024-06-03",
};

}  // namespace

// --- the cell
// --------------------------------------------------------------------------------------

void StationCell::Add(std::string event) {
    // The same mutex guards the event list and the timer set, and Events and Timers return copies.
    // A session thread can thus append here while the test thread looks at its own snapshot.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

// The kind goes last, after a colon, so Texts can cut it off again even when the text itself has
// colons: the text "a:b" with kind 0 is kept as "Text:a:b:0", and Texts(0) gives back "a:b".
void StationCell::AddOverlayText(std::string_view text, int kind) {
    Add("Text:" + std::string(text) + ":" + std::to_string(kind));
}

// Same layout as the text events with the head "Result:", which Results looks for. Texts and
// results share one list, so Events keeps the order in which they came.
void StationCell::AddOverlayResult(std::string_view text, int code) {
    Add("Result:" + std::string(text) + ":" + std::to_string(code));
}

// The cell's hidden window: owner of the session timers, painter of the
// overlay record.
class StationCell::CellWindow : public pl::ui::Wnd {
  public:
    explicit CellWindow(StationCell& cell) : cell_(cell) {}
    StationCell& cell_;

  protected:
    void OnPaint(pl::ui::DC& dc) override {
        const pl::RECT client = GetClientRect();
        dc.FillSolidRect(client, pl::RGB(32, 32, 32));
        dc.SetBkMode(pl::TRANSPARENT);
        int y = 4;
        // Events returns a copy, so the mutex is not held while the lines are drawn.
        for (const std::string& event : cell_.Events()) {
            // Only a text of kind 0 is drawn in red; "Result:x:0" stays grey because its head
            // differs. The colon in the tail matters: kind 10 ends in ":10" and must not be taken
            // for kind 0.
            const bool failed = event.rfind("Text:", 0) == 0 && event.size() > 2 &&
                                event.compare(event.size() - 2, 2, ":0") == 0;
            dc.SetTextColor(failed ? pl::RGB(255, 80, 80) : pl::RGB(230, 230, 230));
            dc.TextOut(4, y, event);
            y += 16;
        }
    }
};

// Defaulted after CellWindow's definition, because a unique_ptr can destroy that type only where
// it is complete.
StationCell::StationCell() = default;
StationCell::~StationCell() = default;

// Needs the window to exist: SetUp creates it and TearDown resets it, so a call outside that span
// would dereference null.
pl::ui::Wnd& StationCell::Window() {
    return *window_;
}

// A plain callback has no cell to work on, so it finds one through the window handle. The cast
// gives null for a window of another kind, and a cell whose session has not been made yet ignores
// the tick. The timer id is handed on unchanged as the countdown's number.
void StationCell::SessionTimerProc(pl::ui::Hwnd hwnd, pl::UINT, pl::UINT_PTR id, pl::DWORD) {
    if (auto* window = dynamic_cast<CellWindow*>(pl::ui::FromHandle(hwnd))) {
        if (window->cell_.session) {
            window->cell_.session->OnCountdownTimer(static_cast<int>(id));
        }
    }
}

void StationCell::StartSessionTimer(int id) {
    {
        // The id is recorded even when the cell has no window, so Timers tells what the session
        // asked for. The lock ends before SetTimer, which keeps the window call outside the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.insert(id);
    }
    if (window_) {
        window_->SetTimer(static_cast<pl::UINT_PTR>(id), 1000, &StationCell::SessionTimerProc);
    }
}

void StationCell::KillSessionTimer(int id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Erasing an id that is not in the set does nothing, so stopping a timer twice is harmless
        // to the record.
        timers_.erase(id);
    }
    if (window_) {
        window_->KillTimer(static_cast<pl::UINT_PTR>(id));
    }
}

bool StationCell::IsTestRunning() {
    // A cell without a session counts as not running. The calls below follow the same pattern:
    // they pass on to the session when there is one and otherwise do nothing, leaving output
    // arguments as they were.
    return session && session->m_bTestRunning.load() != 0;
}

void StationCell::SetRouterAddress(std::string_view address) {
    if (session) {
        session->SetRouterAddress(address);
    }
}

void StationCell::GetDeviceAddress(std::string& ip, std::string& port) {
    if (session) {
        session->GetDeviceAddress(ip, port);
    }
}

void StationCell::SetPtzTestDone() {
    if (session) {
        session->SetPtzTestDone();
    }
}

void StationCell::SetManualVerdict(std::string_view kind, bool on) {
    if (session) {
        session->SetManualVerdict(kind, on);
    }
}

void StationCell::StartFactoryResetThread() {
    if (session) {
        session->StartFactoryResetThread();
    }
}

int StationCell::StartSwitchLensTask() {
    // Without a session the answer is 0, and no task is started.
    return session ? session->StartSwitchLensTask() : 0;
}

std::vector<std::string> StationCell::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

namespace {
// Returns the middle part of each event that begins with head and ends with the code, in the order
// of recording. With head "Result:" and code 1, "Result:LED:1" gives "LED" and "Result:LED:11" is
// passed over.
std::vector<std::string> Select(const std::vector<std::string>& events, const std::string& head,
                                int code) {
    const std::string tail = ":" + std::to_string(code);
    std::vector<std::string> out;
    for (const std::string& e : events) {
        // The length test keeps head and tail from sharing a colon. "Text:0" begins with "Text:"
        // and ends in ":0", but has 6 characters where 7 are needed; without the test the length
        // given to substr would wrap around.
        if (e.rfind(head, 0) == 0 && e.size() >= head.size() + tail.size() &&
            e.compare(e.size() - tail.size(), tail.size(), tail) == 0) {
            out.push_back(e.substr(head.size(), e.size() - head.size() - tail.size()));
        }
    }
    return out;
}
}  // namespace

std::vector<std::string> StationCell::Results(int code) const {
    return Select(Events(), "Result:", code);
}

std::vector<std::string> StationCell::Texts(int kind) const {
    return Select(Events(), "Text:", kind);
}

void StationCell::ClearEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

std::set<int> StationCell::Timers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_;
}

// --- the grid
// --------------------------------------------------------------------------------------

pl::LRESULT StationGrid::WindowProc(pl::UINT message, pl::WPARAM wParam, pl::LPARAM lParam) {
    // Messages from WM_USER up are recorded as "message:wParam:lParam" and answered with 0,
    // without reaching the base class. NewTestMessages relies on this layout to find the
    // broadcasts again. Lower numbers are ordinary window messages and still need the default
    // handling.
    if (message >= pl::WM_USER) {
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.push_back(std::to_string(message) + ":" + std::to_string(wParam) + ":" +
                         std::to_string(lParam));
        return 0;
    }
    return pl::ui::Wnd::WindowProc(message, wParam, lParam);
}

std::vector<std::string> StationGrid::Posts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
}

// --- the fixture
// -----------------------------------------------------------------------------------

void StationTest::SetUp() {
    pl::test::UiTest::SetUp();
    // A woken thread that does not park again soon (a poller, a socket
    // wait) does not hold Advance for long: RunUntil looks after it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    Clock().SetSettleTimeout(std::chrono::milliseconds(200));
#else
    Clock().SetSettleTimeout(std::chrono::milliseconds(50));
#endif
    work_ = tmp_.Path("work");
    // A fatal assertion in a helper leaves only the helper; the wrapper ends SetUp as well. The
    // folder saved in oldCwd_ is the one TearDown returns to.
    ASSERT_NO_FATAL_FAILURE(qvtest::EnterProgramFolder(work_, &oldCwd_));
    ASSERT_EQ(::mkdir(tmp_.Path("secrets").c_str(), 0700), 0);
    SetLogDir(Work("logs"));
    pl::SetDataKeyPath(tmp_.Path("account/datakey"));
    // The secrets and the data key lie beside the work folder, not in it, because TearDown's
    // search for leaked secrets covers everything below work_ and would otherwise find the secrets
    // file itself.
    const std::string secrets = tmp_.Path("secrets/station-secrets.ini");
    pl::SetSecretsFilePath(secrets);
    ASSERT_TRUE(WriteFile(
        secrets, std::string("[Secrets]\nSnLogKey=") + kSnLogKey + "\nSnLogWord=" + kSnLogWord +
                     "\nCheckCodeSalt=" + kCheckSalt + "\nFactoryHandshakeConstant=" + kHandshake +
                     "\nTelnetRootPassword1=Tr1aaaaa\nTelnetRootPassword2=" +
                     "Tr2bbbbb\nTelnetRootPassword3=Tr3ccccc\n" +
                     "RecordServerUser=" + kStationRecordServerUser +
                     "\nRecordServerPassword=" + kRecordServerPassword + "\n"));
    ::chmod(secrets.c_str(), 0600);
    // Stored after the file has been written, so that the entry is added to the finished file.
    // Unlike the plain entries above, the check code goes in as a hash.
    ASSERT_TRUE(pl::SetSecret("PassCheckCode", pl::HashSecret(kStationCheckCode, 1000)));
    cfg::SetLogSink([](std::string_view line) { WriteLog(line); });
    // The session's boxes (pl::ShowUserMessage) are message boxes: Boxes().
    pl::SetUserMessageHandler([](std::string_view text, std::string_view caption, unsigned flags) {
        return pl::ui::MessageBox(nullptr, text, caption, flags);
    });
    // No harness test waits for a budget to run out, so the budgets only
    // have to outlast a loaded machine: a session thread or the simulator
    // that is not scheduled for a few hundred milliseconds (sanitizer
    // builds, a busy 2-core runner) must not fail a request.
    qvcommon::CameraHttpTuning tuning;
    constexpr std::uint32_t kBudgetMs = 5000;
    tuning.budgets.connectMs = kBudgetMs;
    tuning.budgets.sendMs = kBudgetMs;
    tuning.budgets.receiveMs = kBudgetMs;
    qvcommon::SetCameraHttpTuning(tuning);
    // The requests carry the same user and password that each camera is told to require below; a
    // change to one side alone would have the cameras refuse them.
    SetHttpAuthorization(Base64Encode(std::string("admin:") + kStationCameraPassword).c_str());

    for (int i = 0; i < 4; ++i) {
        camsim::Camera& camera = cameras_[i];
        camsim::AddFactoryProfile(camera);
        camera.AddDeviceInfoRoute();
        camera.SetAuth(camsim::AuthPolicy::Require("admin", kStationCameraPassword));
        camsim::Identity id;
        id.deviceId = "VRN1000000000" + std::to_string(i + 1);
        id.cloudId = "QVC00000" + std::to_string(i + 1);
        id.model = "QV-SIM" + std::to_string(i + 1);
        id.mac = "00:11:22:33:44:5" + std::to_string(i);
        id.firmware = "V3.2.1." + std::to_string(i + 1);
        camera.State().SetIdentity(id);
        ASSERT_EQ(camera.Start("127.0.0." + std::to_string(10 + i)), 0);
    }
    ASSERT_EQ(router_.Start("127.0.0.2"), 0);

    SetProductionProvider(&production_);
    SetModuleTestsProvider(&modules_);
    // The hook captures the fixture, so TearDown must remove it before the fixture goes.
    // finishMutex_ lets sessions report from their own threads while the test reads the results. A
    // session whose index is outside 0 to 3 is not recorded, which also keeps the array access in
    // range.
    SetFinishHook([this](CDevTestSession& s, bool passed) {
        std::lock_guard<std::mutex> lock(finishMutex_);
        if (s.m_nWndIndex >= 0 && s.m_nWndIndex < 4) {
            finishes_[s.m_nWndIndex].push_back(passed);
        }
    });
    // The guard's count is taken as a baseline, so GuardRefusalsSinceSetUp reports the difference
    // for this test alone.
    refusalsAtStart_ = NetNamespaceGuardRefusals();
    // The windows, on this (the GUI) thread: four cells two by two on a
    // 1920 x 1080 desktop, the tips parent, the grid.
    RegisterNewTestMessage();
    for (int i = 0; i < 4; ++i) {
        StationCell& cell = cells_[i];
        // The column comes from i % 2 and the row from i / 2: cell 3 gets {960, 540, 1920, 1080}.
        // The hidden window made below is only 480 by 270 and does not use this rectangle.
        cell.rect =
            pl::RECT{(i % 2) * 960, (i / 2) * 540, (i % 2) * 960 + 960, (i / 2) * 540 + 540};
        cell.window_ = std::make_unique<StationCell::CellWindow>(cell);
        ASSERT_TRUE(cell.window_->Create("Cell" + std::to_string(i + 1), pl::WS_POPUP,
                                         pl::RECT{0, 0, 480, 270}, nullptr));
    }
    ASSERT_TRUE(grid_.Create("Grid", pl::WS_POPUP, pl::RECT{0, 0, 1920, 1080}, nullptr));
    // The grid's handle is published in a global, as is the tips parent's below. Both are set only
    // after the window was created, and TearDown zeroes them before it destroys the windows.
    g_pDisplayArea.store(static_cast<std::uint32_t>(grid_.GetSafeHwnd()));
    tipsParent_ = std::make_unique<CParent4TipsDlg>(nullptr);
    ASSERT_TRUE(tipsParent_->Create(nullptr));
    tipsParent_->ShowWindow(pl::SW_HIDE);
    g_pTipsParentDlg.store(static_cast<std::uint32_t>(tipsParent_->GetSafeHwnd()));
}

void StationTest::StopStreams() {
    // They park on the clock, which this thread moves while it waits.
    stopStreams_ = true;
    // Joining at once would deadlock: a stream asleep on the clock wakes only when this thread
    // moves time. Each pass moves it by 10 ms until every stream has seen the stop flag and
    // counted itself out, and only then are the threads joined.
    while (liveStreams_.load() > 0) {
        pl::Sleep(10);
        ::usleep(200);
    }
    for (std::thread& stream : streamThreads_) {
        stream.join();
    }
    streamThreads_.clear();
}

void StationTest::TearDown() {
    // The stream threads first.
    StopStreams();
    // All sessions are told to stop before the first one is destroyed, because a destructor waits
    // for its threads and the other sessions would go on testing meanwhile.
    for (StationCell& cell : cells_) {
        if (cell.session) {
            cell.session->m_bTestRunning = 0;
            cell.session->StopTest(0, 0);
        }
    }
    for (StationCell& cell : cells_) {
        cell.session.reset();  // waits for the session's threads
    }
    // Goes after the sessions, since each was given a raw pointer to the manager, and before the
    // cells' windows, since the manager was given pointers to the cells.
    manager_.reset();
    for (StationCell& cell : cells_) {
        if (cell.window_) {
            cell.window_->DestroyWindow();
            cell.window_.reset();
        }
    }
    g_pTipsParentDlg.store(0);
    g_pDisplayArea.store(0);
    if (tipsParent_) {
        tipsParent_->DestroyWindow();
        tipsParent_.reset();
    }
    grid_.DestroyWindow();
    for (camsim::Camera& camera : cameras_) {
        camera.Stop();
    }
    router_.Stop();
    // The hooks, providers and settings from here on are process-wide. Each is put back so that
    // the next test in the same program does not meet a callback or provider belonging to a
    // destroyed fixture.
    SetFinishHook({});
    SetCheckCodePrompt({});
    SetLabelIdScanPrompt({});
    SetOperatorPrompts({});
    SetModuleTestsProvider(nullptr);
    SetProductionProvider(nullptr);
    qvproduction::test::ResetSnLog();
    qvproduction::test::ResetIdBelongExport();
    qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});
    SetHttpAuthorization(nullptr);
    cfg::SetLogSink(nullptr);
    pl::SetSecretsFilePath("");
    pl::SetDataKeyPath("");
    pl::test::SetModuleFileName("");
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    // No file the station wrote holds a secret.
    const std::string written = AllFilesBelow(work_);
    // Runs after the sessions, cameras and log sink are gone, so late writes are covered too. The
    // failure text does not name the secret, which keeps the value out of the message.
    for (const char* secret : {kSnLogKey, kSnLogWord, kCheckSalt, kHandshake, kStationCheckCode,
                               "Tr1aaaaa", kStationCameraPassword, kRecordServerPassword}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << "a secret in the files";
    }
    pl::test::UiTest::TearDown();
}

// The edit is only queued here. PrepareStation applies the queue once, so this must be called
// before the first Session, Connect or other call that prepares the station.
void StationTest::EditOptions(std::function<void(CCheckOptions&)> edit) {
    optionEdits_.push_back(std::move(edit));
}

// Lines are queued for PrepareStation, so the same order holds as for EditOptions. A line belongs
// to the last section header before it: with no header of its own, "bPrint=true" falls under the
// base's [IPCChecParam] and replaces "bPrint=false" there.
void StationTest::WriteIni(const std::vector<std::string>& extra) {
    iniExtra_.insert(iniExtra_.end(), extra.begin(), extra.end());
}

// Makes the session on first use and returns the same one afterwards; window must be 0 to 3, as it
// indexes the cells directly. The station is prepared first because the manager handed to the
// session is created there.
CDevTestSession& StationTest::Session(int window) {
    PrepareStation();
    StationCell& cell = cells_[window];
    if (!cell.session) {
        cell.session = std::make_unique<CDevTestSession>();
        cell.session->SetDevMnger(manager_.get());
        cell.session->Init();  // the window's constructor runs it once more
        cell.session->m_nWndIndex = window;
    }
    return *cell.session;
}

// Does its work once, guarded by iniWritten_. The order matters: the ini file must be on disk
// before the options are read from it, and the test's edits come after both the file and the fixed
// switches so that they have the last word.
void StationTest::PrepareStation() {
    if (!iniWritten_) {
        // The base and the test's lines, one block per section (a later
        // line of a key wins: the reader takes the first, so it replaces).
        std::vector<std::pair<std::string, std::vector<std::string>>> sections;
        // Sections and lines stay in the order of their first appearance, and a replaced line
        // keeps its place. A section named twice is merged into one block.
        auto add = [&sections](const std::string& section, const std::string& line) {
            auto it = std::find_if(sections.begin(), sections.end(),
                                   [&](const auto& s) { return s.first == section; });
            if (it == sections.end()) {
                sections.emplace_back(section, std::vector<std::string>{});
                it = sections.end() - 1;
            }
            // The key is compared with its equals sign, so "iTestMode=" cannot match a longer key
            // that merely begins the same way.
            const std::string key = line.substr(0, line.find('=') + 1);
            for (std::string& existing : it->second) {
                if (existing.rfind(key, 0) == 0) {
                    existing = line;
                    return;
                }
            }
            it->second.push_back(line);
        };
        std::string section;
        std::vector<std::string> all(std::begin(kBaseIni), std::end(kBaseIni));
        all.insert(all.end(), iniExtra_.begin(), iniExtra_.end());
        for (const std::string& line : all) {
            if (!line.empty() && line[0] == '[') {
                // The header is kept with its brackets, which is why it can be written back below
                // unchanged.
                section = line;
            } else {
                add(section, line);
            }
        }
        std::string text;
        for (const auto& [name, lines] : sections) {
            text += name + "\r\n";
            for (const std::string& line : lines) {
                text += line + "\r\n";
            }
        }
        EXPECT_TRUE(WriteFile(Work("Quorvex.ini"), text));
        // The settings window's confirmation stores the camera password
        // protected (the account's data key lives in the test's folder).
        EXPECT_EQ(cfg::WriteCameraPassword(kStationCameraPassword), cfg::kPasswordOk);
        *GetCheckOptions() = CCheckOptions(Work("Quorvex.ini"));
        // The settings window's OK fills the other switches.
        GetCheckOptions()->bLed = 1;
        GetCheckOptions()->bSDCard = 1;
        for (const auto& edit : optionEdits_) {
            edit(*GetCheckOptions());
        }
        manager_ = std::make_unique<CDevMnger>(DevMngerDeps{&client_, nullptr, &ptz_});
        manager_->SetCellTag({&cells_[0], &cells_[1], &cells_[2], &cells_[3]});
        iniWritten_ = true;
    }
}

void StationTest::PassLedAndSdCard(CDevTestSession& s) {
    using Result = CDevTestSession::Flag CDevTestSession::*;
    const std::pair<int, Result> items[] = {{17, &CDevTestSession::m_nLedResult},
                                            {41, &CDevTestSession::m_nSDCardResult}};
    for (const auto& [step, result] : items) {
        // Replaces the body of steps 17 and 41 with one that sets the step's result to 0 and
        // reports Done without asking the camera. The member pointer is captured by value, because
        // the table is gone by the time the step runs.
        s.SetStepBody(step, [result](CDevTestSession& session) {
            session.*result = 0;
            return StepEnd::Done;
        });
    }
}

// Builds the search record a discovered camera would have from the simulator's own identity and
// address, gives it to the manager and starts the session with it. Window picks both the camera
// and the session.
void StationTest::Connect(int window, std::string_view deviceType) {
    CDevTestSession& session = Session(window);
    camsim::Camera& camera = cameras_[window];
    const camsim::Identity id = camera.State().GetIdentity();
    auto record = std::make_unique<SDevSearchInfo>();
    *record = SDevSearchInfo{};
    CopySearchField(record->szDeviceType, std::string(deviceType));
    CopySearchField(record->szDeviceModel, id.model);
    CopySearchField(record->szCloudId, id.cloudId);
    CopySearchField(record->szIpAddr, camera.Address());
    CopySearchField(record->szHttpPort, camera.PortText());
    CopySearchField(record->szMac, id.mac);
    CopySearchField(record->szSoftwareVersion, id.firmware);
    // The record is moved into the manager on the next line, so StartTest gets this copy instead.
    const SDevSearchInfo copy = *record;
    manager_->SetChannelDevice(window, std::move(record));
    // Marked before the start, as the connection thread does.
    session.m_bTestStarted = 1;
    {
        // The window's critical section, as the connection thread holds it.
        std::lock_guard<std::mutex> lock(windowLocks_[window]);
        session.StartTest(&copy, 0);
    }
    BroadcastNewTestMessage(window);
}

// Undoes Connect in order: the flags are cleared before StopTest, the broadcast follows, and the
// manager forgets the device last. The simulated camera itself keeps running, so the window can be
// connected again.
void StationTest::Unplug(int window) {
    CDevTestSession& session = Session(window);
    WriteChannelLog(window, "网络连接断开");
    session.m_bTestStarted = 0;
    session.m_bTestRunning = 0;
    session.StopTest(0, 0);
    BroadcastNewTestMessage(window);
    manager_->ClearChannel(window);
}

void StationTest::StartPirEvents(int window, int count, int everyMs, int afterMs) {
    StartPirEvents(Session(window), count, everyMs, afterMs);
}

// Fires count events from a separate thread, timed on the virtual clock: count 3, everyMs 1000 and
// afterMs 500 give events at about 500, 1500 and 2500 ms. The thread holds a plain pointer, so the
// session must outlive it; TearDown stops the streams before it destroys the sessions.
void StationTest::StartPirEvents(CDevTestSession& target, int count, int everyMs, int afterMs) {
    CDevTestSession* session = &target;
    // Counted before the thread exists; otherwise StopStreams could see zero while a stream is
    // still starting and go to join it while it sleeps on the clock.
    liveStreams_.fetch_add(1);
    streamThreads_.emplace_back([this, session, count, everyMs, afterMs] {
        pthread_setname_np(pthread_self(), "StreamThread");
        if (afterMs > 0 && !stopStreams_.load()) {
            pl::Sleep(static_cast<pl::DWORD>(afterMs));
        }
        for (int i = 0; i < count && !stopStreams_.load(); ++i) {
            if (i > 0) {
                pl::Sleep(static_cast<pl::DWORD>(everyMs));
            }
            // Asked again because the stop may have come during the sleep.
            if (!stopStreams_.load()) {
                session->OnPirTriggered();
            }
        }
        liveStreams_.fetch_sub(1);
    });
}

namespace {

// The calling process's threads as /proc shows them: name, whether the
// thread waits on a futex (a park on the clock, a lock, a condition), and
// how often it has been switched out so far.
struct ThreadSample {
    std::string name;
    bool parked = false;              // in a futex wait: the clock or a lock
    bool running = false;             // on a CPU or waiting for one
    unsigned long long switches = 0;  // voluntary: each is a wait that ended
};

std::string ReadSmall(const std::string& path) {
    // A thread can end between listing and reading, so a file that cannot be read counts as empty
    // instead of failing.
    return ReadFile(path).value_or("");
}

#if defined(__x86_64__)
// Number of the futex system call, which differs by processor. SampleThreads compares it with the
// first field of a thread's syscall file.
constexpr long kFutexCall = 202;
#elif defined(__aarch64__)
constexpr long kFutexCall = 98;
#else
constexpr long kFutexCall = -1;
#endif

std::map<long, ThreadSample> SampleThreads() {
    std::map<long, ThreadSample> out;
    const long self = static_cast<long>(::getpid());
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) {
        return out;
    }
    const std::string mainName = ReadSmall("/proc/self/comm");
    while (dirent* entry = ::readdir(dir)) {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        // The entries "." and ".." convert to 0 and are dropped here. The main thread's id equals
        // the process id, so this leaves out the test's thread only as long as the fixture runs on
        // the main thread.
        if (tid <= 0 || tid == self) {
            continue;  // the test's own (GUI) thread
        }
        const std::string base = "/proc/self/task/" + std::string(entry->d_name) + "/";
        ThreadSample sample;
        sample.name = ReadSmall(base + "comm");
        while (!sample.name.empty() && sample.name.back() == '\n') {
            sample.name.pop_back();
        }
        // Threads the session did not start: the simulators' (they keep
        // the program's name), Qt's and the desktop libraries'.
        bool foreign = sample.name + "\n" == mainName;
        for (const char* prefix : {"QXcb", "QDBus", "QThread", "Qt", "QFileInfo", "gmain", "gdbus",
                                   "dconf", "Thread (pooled)"}) {
            foreign = foreign || sample.name.rfind(prefix, 0) == 0;
        }
        if (foreign) {
            continue;
        }
        const std::string call = ReadSmall(base + "syscall");
        // The file holds the word "running" for a thread that is not blocked, and otherwise starts
        // with the number of the system call it waits in. An empty read makes the thread neither
        // running nor parked, so StuckThreads judges it by its switches.
        sample.running = call == "running\n";
        sample.parked = !call.empty() && !sample.running &&
                        std::strtol(call.c_str(), nullptr, 10) == kFutexCall;
        // Preemptions (the non-voluntary count) are no progress: a thread
        // that computes on a loaded machine collects them while it works.
        const std::string status = ReadSmall(base + "status");
        // The leading newline is needed: without it the search could also hit the tail of
        // "nonvoluntary_ctxt_switches:".
        const char* key = "\nvoluntary_ctxt_switches:";
        const size_t at = status.find(key);
        if (at != std::string::npos) {
            sample.switches = std::strtoull(status.c_str() + at + std::strlen(key), nullptr, 10);
        }
        out[tid] = sample;
    }
    ::closedir(dir);
    return out;
}

}  // namespace

// Takes two samples 2 ms apart and names the threads that hold time back. A thread in a socket
// wait with 40 switches in both samples is stuck; one that went from 40 to 43 is polling and is
// left out. An empty result lets RunUntil move the clock.
std::vector<std::string> StationTest::StuckThreads() {
    // A thread that is not parked is working (on a CPU, or runnable and
    // waiting for one), polling (it makes progress: each poll is a wait
    // that ends) or waiting in one socket wait (it does not). Work and the
    // one wait hold the clock back: time moves on only when every thread
    // waits for it or polls.
    const std::map<long, ThreadSample> before = SampleThreads();
    bool anyBusy = false;
    for (const auto& [tid, sample] : before) {
        anyBusy = anyBusy || !sample.parked;
    }
    if (!anyBusy) {
        return {};
    }
    ::usleep(2000);
    std::vector<std::string> stuck;
    for (const auto& [tid, sample] : SampleThreads()) {
        const auto was = before.find(tid);
        // A thread that appeared between the samples has nothing to be compared with, so it is
        // left for the next call to judge.
        if (sample.parked || was == before.end()) {
            continue;
        }
        if (sample.running || sample.switches == was->second.switches) {
            stuck.push_back(sample.name + " (" + std::to_string(tid) + ")");
        }
    }
    return stuck;
}

// Leaves out the threads StartPirEvents made, known by the name they give themselves, so the list
// can be used to check that the sessions' own threads have ended.
std::vector<std::string> StationTest::SessionThreads() const {
    std::vector<std::string> names;
    for (const auto& [tid, sample] : SampleThreads()) {
        if (sample.name != "StreamThread") {
            names.push_back(sample.name);
        }
    }
    return names;
}

// Alternates between letting the threads settle, asking done and moving the virtual clock, which
// never moves while StuckThreads names a thread. Running out of virtual time returns false without
// a test failure, so the caller must check the result; running out of real time also records a
// failure.
bool StationTest::RunUntil(const std::function<bool()>& done, std::uint64_t virtualLimitMs) {
    const std::uint64_t start = Clock().NowMs();
    // Real time, through <condition_variable>'s clocks (no <chrono> here).
    const auto realStart = std::chrono::steady_clock::now();
    std::vector<std::string> stuck;
    for (;;) {
        Settle();
        if (done()) {
            return true;
        }
        const std::uint64_t now = Clock().NowMs();
        if (now - start >= virtualLimitMs) {
            return done();
        }
        stuck = StuckThreads();
        if (!stuck.empty()) {
            // Real time is measured from the start of RunUntil, not from when the thread became
            // busy, and is looked at only while something is stuck. Otherwise the pass repeats
            // without moving the clock.
            if (std::chrono::steady_clock::now() - realStart >
                std::chrono::milliseconds(realCapMs_)) {
                break;
            }
            ::usleep(500);
            continue;
        }
        // The last step is shortened so that the limit is not overshot: with a limit of 250 the
        // clock moves by 100, 100 and 50, and done is asked after each.
        AdvanceTime(
            static_cast<pl::DWORD>(std::min<std::uint64_t>(100, virtualLimitMs - (now - start))));
    }
    std::string names;
    for (const std::string& name : stuck) {
        names += " " + name;
    }
    ADD_FAILURE() << "RunUntil: the session threads never settled; busy:" << names;
    return false;
}

bool StationTest::RunUntilIdle(int window, std::uint64_t virtualLimitMs) {
    CDevTestSession& session = Session(window);
    return RunUntil([&] { return session.m_bHaveTestFuncRun.load() == 0; }, virtualLimitMs);
}

int StationTest::Finishes(int window) const {
    std::lock_guard<std::mutex> lock(finishMutex_);
    return static_cast<int>(finishes_[window].size());
}

bool StationTest::EachWindowFinished(int count) const {
    for (int w = 0; w < 4; ++w) {
        // The count must match exactly, so a window that finished once too often fails as well.
        if (Finishes(w) != count) {
            return false;
        }
    }
    return true;
}

std::vector<bool> StationTest::FinishResults(int window) const {
    std::lock_guard<std::mutex> lock(finishMutex_);
    return finishes_[window];
}

std::string StationTest::MainLog() const {
    return ReadFile(Work("logs/2024-06-03.log")).value_or("");
}

int StationTest::LogCount(std::string_view text) const {
    const std::string log = MainLog();
    int n = 0;
    // The search resumes one character further on, so overlapping hits count: "aa" is found twice
    // in "aaa".
    for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) {
        ++n;
    }
    return n;
}

int StationTest::IniInt(const char* section, const char* key) const {
    // A missing key reads as -1, which cannot be told from a stored -1.
    return static_cast<int>(
        pl::GetPrivateProfileInt(section, key, -1, Work("Quorvex.ini").c_str()));
}

std::string StationTest::Sql(const std::string& database, const std::string& query) const {
    return Sqlite3(Work(database), query);
}

std::string StationTest::LastSnLogLine() const {
    namespace fs = std::filesystem;
    std::string last;
    std::error_code ec;
    // With the error code a missing folder gives no entries instead of an exception, and the
    // result is empty. A test should have a single snlog_ file, because with several the one
    // visited last wins and the order is unspecified.
    for (const auto& e : fs::recursive_directory_iterator(Work("log"), ec)) {
        if (!e.is_regular_file() || e.path().filename().string().rfind("snlog_", 0) != 0) {
            continue;
        }
        const std::string text = ReadFile(e.path().string()).value_or("");
        size_t end = text.size();
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
            --end;
        }
        // Line ends at the end of the file were skipped above, so this finds the break before the
        // last line. For "a\r\nb\r\n" end is 4, the break is at 2 and the result is "b". Without a
        // break the whole text is the line.
        const size_t begin = text.find_last_of('\n', end == 0 ? 0 : end - 1);
        last = text.substr(begin == std::string::npos ? 0 : begin + 1,
                           end - (begin == std::string::npos ? 0 : begin + 1));
    }
    return last;
}

std::string StationTest::Decrypt(const std::string& line) const {
    // The README's reading of a serial-number log line.
    const ProgramResult key = RunProgram({"sha256sum"}, kSnLogKey);
    // sha256sum prints 64 hex digits and then a file name, which is cut off. All 64 digits form
    // the AES-256 key, and the first 32 of them serve as the initialisation vector.
    const std::string k = key.out.substr(0, 64);
    const ProgramResult plain = RunProgram(
        {"openssl", "enc", "-d", "-aes-256-cbc", "-base64", "-A", "-K", k, "-iv", k.substr(0, 32)},
        line);
    return plain.out;
}

std::vector<int> StationTest::NewTestMessages() const {
    // The grid is a top-level window: it hears every broadcast once.
    const std::string head = std::to_string(GetNewTestMessage()) + ":";
    std::vector<int> out;
    for (const std::string& post : grid_.Posts()) {
        // The head includes the colon, so a message number that merely begins with the same digits
        // does not match. atoi then reads the wParam and stops at the next colon.
        if (post.rfind(head, 0) == 0) {
            out.push_back(std::atoi(post.c_str() + head.size()));
        }
    }
    return out;
}

std::string StationTest::SaveCellPng(int window, std::string_view name) {
    pl::ui::Wnd& wnd = cells_[window].Window();
    // Marks the window for repainting so that the picture shows the events recorded up to now.
    wnd.Invalidate();
    return SavePng(wnd.GetSafeHwnd(), name);
}

int StationTest::GuardRefusalsSinceSetUp() const {
    return NetNamespaceGuardRefusals() - refusalsAtStart_;
}

}  // namespace qvtest
