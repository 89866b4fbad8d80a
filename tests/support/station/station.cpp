// The station harness (see qvtest/station.h).
#include "qvtest/station.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "camsim/factory.h"
#include "common/base64.h"
#include "common/camerarequest.h"
#include "common/devsearchinfo.h"
#include "common/httpauth.h"
#include "common/logfile.h"
#include "common/netnsguard.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "pl/usermessage.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "qvtest/files.h"
#include "qvtest/programs.h"
#include "session/moduletestsprovider.h"
#include "session/productionprovider.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"

namespace qvtest {
namespace {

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
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

void StationCell::AddOverlayText(std::string_view text, int kind) {
    Add("Text:" + std::string(text) + ":" + std::to_string(kind));
}

void StationCell::AddOverlayResult(std::string_view text, int code) {
    Add("Result:" + std::string(text) + ":" + std::to_string(code));
}

void StationCell::StartSessionTimer(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.insert(id);
}

void StationCell::KillSessionTimer(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.erase(id);
}

bool StationCell::IsTestRunning() {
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

void StationCell::StartFactoryResetThread() {
    if (session) {
        session->StartFactoryResetThread();
    }
}

int StationCell::StartSwitchLensTask() {
    return session ? session->StartSwitchLensTask() : 0;
}

std::vector<std::string> StationCell::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

namespace {
std::vector<std::string> Select(const std::vector<std::string>& events, const std::string& head,
                                int code) {
    const std::string tail = ":" + std::to_string(code);
    std::vector<std::string> out;
    for (const std::string& e : events) {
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

std::set<int> StationCell::Timers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_;
}

void StationCell::TickTimers() {
    for (int id : Timers()) {
        if (session) {
            session->OnCountdownTimer(id);
        }
    }
}

// --- the fixture
// -----------------------------------------------------------------------------------

void StationTest::SetUp() {
    work_ = tmp_.Path("work");
    ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp_.Path("secrets").c_str(), 0700), 0);
    char cwd[PATH_MAX] = {};
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(::chdir(work_.c_str()), 0);
    pl::test::SetModuleFileName(work_ + "/Quorvex");
    SetLogDir(Work("logs"));
    pl::SetDataKeyPath(tmp_.Path("account/datakey"));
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
    ASSERT_TRUE(pl::SetSecret("PassCheckCode", pl::HashSecret(kStationCheckCode, 1000)));
    cfg::SetLogSink([](std::string_view line) { WriteLog(line); });
    pl::SetUserMessageHandler(
        [](std::string_view, std::string_view, unsigned) { return pl::IDOK; });
    // 200 ms budgets; sanitizer builds run several times slower, and no
    // harness test waits for a budget to run out.
    qvcommon::CameraHttpTuning tuning;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t kBudgetMs = 2000;
#else
    constexpr std::uint32_t kBudgetMs = 200;
#endif
    tuning.budgets.connectMs = kBudgetMs;
    tuning.budgets.sendMs = kBudgetMs;
    tuning.budgets.receiveMs = kBudgetMs;
    qvcommon::SetCameraHttpTuning(tuning);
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
        // The gateway's device information, from the same identity.
        camsim::Route gateway;
        gateway.method = "GET";
        gateway.path = "/netsdk/Stat/DeviceInfo";
        gateway.handler = [](const camsim::Request&, camsim::CameraState& state) {
            const camsim::Identity who = state.GetIdentity();
            return camsim::Reply::Json("{\"UID\":\"" + who.deviceId + "\",\"FWVersion\":\"" +
                                       who.firmware + "\",\"DeviceModel\":\"" + who.model + "\"}");
        };
        camera.AddRoute(gateway);
        ASSERT_EQ(camera.Start("127.0.0." + std::to_string(10 + i)), 0);
    }
    ASSERT_EQ(router_.Start("127.0.0.2"), 0);

    SetProductionProvider(&production_);
    SetModuleTestsProvider(&modules_);
    SetFinishHook([this](CDevTestSession& s, bool passed) {
        std::lock_guard<std::mutex> lock(finishMutex_);
        if (s.m_nWndIndex >= 0 && s.m_nWndIndex < 4) {
            finishes_[s.m_nWndIndex].push_back(passed);
        }
    });
    refusalsAtStart_ = NetNamespaceGuardRefusals();
    for (int i = 0; i < 4; ++i) {
        cells_[i].rect =
            pl::RECT{(i % 2) * 960, (i / 2) * 540, (i % 2) * 960 + 960, (i / 2) * 540 + 540};
    }
}

void StationTest::TearDown() {
    for (StationCell& cell : cells_) {
        if (cell.session) {
            cell.session->m_bTestRunning = 0;
            cell.session->StopTest(0, 0);
        }
    }
    for (StationCell& cell : cells_) {
        cell.session.reset();  // waits for the session's threads
    }
    manager_.reset();
    for (camsim::Camera& camera : cameras_) {
        camera.Stop();
    }
    router_.Stop();
    SetFinishHook({});
    SetCheckCodePrompt({});
    SetLabelIdScanPrompt({});
    SetRetestPrompt({});
    SetLabelTipsPrompt({});
    SetSerialEntryPrompt({});
    SetModuleTestsProvider(nullptr);
    SetProductionProvider(nullptr);
    qvproduction::test::ResetSnLog();
    qvproduction::test::ResetIdBelongExport();
    qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});
    SetHttpAuthorization(nullptr);
    pl::SetUserMessageHandler({});
    cfg::SetLogSink(nullptr);
    pl::SetSecretsFilePath("");
    pl::SetDataKeyPath("");
    pl::test::SetModuleFileName("");
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    // No file the station wrote holds a secret.
    const std::string written = AllFilesBelow(work_);
    for (const char* secret : {kSnLogKey, kSnLogWord, kCheckSalt, kHandshake, kStationCheckCode,
                               "Tr1aaaaa", kStationCameraPassword, kRecordServerPassword}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << "a secret in the files";
    }
}

void StationTest::EditOptions(std::function<void(CCheckOptions&)> edit) {
    optionEdits_.push_back(std::move(edit));
}

void StationTest::WriteIni(const std::vector<std::string>& extra) {
    iniExtra_.insert(iniExtra_.end(), extra.begin(), extra.end());
}

CDevTestSession& StationTest::Session(int window) {
    if (!iniWritten_) {
        // The base and the test's lines, one block per section (a later
        // line of a key wins: the reader takes the first, so it replaces).
        std::vector<std::pair<std::string, std::vector<std::string>>> sections;
        auto add = [&sections](const std::string& section, const std::string& line) {
            auto it = std::find_if(sections.begin(), sections.end(),
                                   [&](const auto& s) { return s.first == section; });
            if (it == sections.end()) {
                sections.emplace_back(section, std::vector<std::string>{});
                it = sections.end() - 1;
            }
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
    StationCell& cell = cells_[window];
    if (!cell.session) {
        cell.session = std::make_unique<CDevTestSession>();
        cell.session->SetDevMnger(manager_.get());
        cell.session->Init();  // the window's constructor runs it once more
        cell.session->m_nWndIndex = window;
    }
    return *cell.session;
}

void StationTest::Connect(int window) {
    CDevTestSession& session = Session(window);
    camsim::Camera& camera = cameras_[window];
    const camsim::Identity id = camera.State().GetIdentity();
    auto record = std::make_unique<SDevSearchInfo>();
    *record = SDevSearchInfo{};
    CopySearchField(record->szDeviceType, "IPC");
    CopySearchField(record->szDeviceModel, id.model);
    CopySearchField(record->szCloudId, id.cloudId);
    CopySearchField(record->szIpAddr, camera.Address());
    CopySearchField(record->szHttpPort, camera.PortText());
    CopySearchField(record->szMac, id.mac);
    CopySearchField(record->szSoftwareVersion, id.firmware);
    const SDevSearchInfo copy = *record;
    manager_->SetChannelDevice(window, std::move(record));
    session.StartTest(&copy, 0);
    session.m_bTestStarted = 1;
}

void StationTest::Unplug(int window) {
    CDevTestSession& session = Session(window);
    WriteChannelLog(window, "网络连接断开");
    session.m_bTestStarted = 0;
    session.m_bTestRunning = 0;
    session.StopTest(0, 0);
    manager_->ClearChannel(window);
}

bool StationTest::RunUntil(const std::function<bool()>& done, std::uint64_t virtualLimitMs) {
    const std::uint64_t start = clock_->NowMs();
    std::uint64_t nextTick = start + 1000;
    int idle = 0;
    for (long rounds = 0; rounds < 2000000; ++rounds) {
        if (done()) {
            return true;
        }
        const std::uint64_t now = clock_->NowMs();
        if (now - start >= virtualLimitMs) {
            return done();
        }
        // Threads busy in real work (a request on loopback) are given real
        // time before the clock moves.
        if (clock_->SleeperCount() == 0 && ++idle < 20) {
            ::usleep(500);
            continue;
        }
        idle = 0;
        const std::uint64_t step = std::min<std::uint64_t>(50, nextTick - now);
        clock_->Advance(step);
        if (clock_->NowMs() >= nextTick) {
            nextTick += 1000;
            for (StationCell& cell : cells_) {
                cell.TickTimers();
            }
        }
    }
    ADD_FAILURE() << "RunUntil: the session threads never settled";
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
    for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) {
        ++n;
    }
    return n;
}

int StationTest::IniInt(const char* section, const char* key) const {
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
    for (const auto& e : fs::recursive_directory_iterator(Work("log"), ec)) {
        if (!e.is_regular_file() || e.path().filename().string().rfind("snlog_", 0) != 0) {
            continue;
        }
        const std::string text = ReadFile(e.path().string()).value_or("");
        size_t end = text.size();
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
            --end;
        }
        const size_t begin = text.find_last_of('\n', end == 0 ? 0 : end - 1);
        last = text.substr(begin == std::string::npos ? 0 : begin + 1,
                           end - (begin == std::string::npos ? 0 : begin + 1));
    }
    return last;
}

std::string StationTest::Decrypt(const std::string& line) const {
    // The README's reading of a serial-number log line.
    const ProgramResult key = RunProgram({"sha256sum"}, kSnLogKey);
    const std::string k = key.out.substr(0, 64);
    const ProgramResult plain = RunProgram(
        {"openssl", "enc", "-d", "-aes-256-cbc", "-base64", "-A", "-K", k, "-iv", k.substr(0, 32)},
        line);
    return plain.out;
}

int StationTest::GuardRefusalsSinceSetUp() const {
    return NetNamespaceGuardRefusals() - refusalsAtStart_;
}

}  // namespace qvtest
