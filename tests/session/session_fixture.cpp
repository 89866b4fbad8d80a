// The session tests' fixture (session_fixture.h).
#include "session_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "camsim/factory.h"
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/usermessage.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "qvtest/files.h"
#include "qvtest/program_folder.h"
#include "session/moduletestsprovider.h"
#include "session/productionprovider.h"
#include "settings/checkoptions.h"
#include "settings/stationini.h"

namespace sessiontest {

// Gives a session test its own station: SetUp points process-wide settings (log folder, data key,
// secrets file, message handler, request budgets, check options) at a temporary folder and at
// fakes, and TearDown puts them back before checking the written files for secrets. SetUp enters
// the work folder first, so that relative file names land there. The simulator is optional:
// StartCamera has to run before MakeSession if the session is to get an address. Log helpers read
// today's file from disk, while recorded boxes are shared through a mutex.
void SessionTest::SetUp() {
    work_ = tmp_.Path("work");
    // A fatal failure inside a helper only leaves the helper; this wrapper also ends SetUp, so
    // nothing is written into the caller's real folder.
    ASSERT_NO_FATAL_FAILURE(qvtest::EnterProgramFolder(work_, &oldCwd_));
    ASSERT_EQ(::mkdir(tmp_.Path("secrets").c_str(), 0700), 0);
    SetLogDir(Work("logs"));
    pl::SetDataKeyPath(tmp_.Path("account/datakey"));
    pl::SetSecretsFilePath(tmp_.Path("secrets/station-secrets.ini"));
    WriteSecrets(std::string("SnLogKey=") + kDummyKey + "\nSnLogWord=" + kDummyWord +
                 "\nCheckCodeSalt=" + kDummySalt + "\nFactoryHandshakeConstant=" + kDummyHandshake +
                 "\n");
    cfg::SetLogSink([](std::string_view line) { WriteLog(line); });
    pl::SetUserMessageHandler([this](std::string_view text, std::string_view caption, unsigned) {
        // Boxes() takes the same lock, so a box raised on a session's thread cannot collide with a
        // test reading the list.
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(Box{std::string(text), std::string(caption)});
        return pl::IDOK;
    });
    // No session test waits for a budget to run out; the budgets only have
    // to outlast a loaded machine, where the session's thread or the
    // simulator may not be scheduled for a few hundred milliseconds.
    qvcommon::CameraHttpTuning tuning;
    tuning.budgets.connectMs = 5000;
    tuning.budgets.sendMs = 5000;
    tuning.budgets.receiveMs = 5000;
    qvcommon::SetCameraHttpTuning(tuning);
    *GetCheckOptions() = CCheckOptions(IniPath());
    manager_ = std::make_unique<CDevMnger>(DevMngerDeps{&client_, nullptr, nullptr});
    manager_->SetCellTag({&cells_[0], &cells_[1], &cells_[2], &cells_[3]});
    qvsession::test::ResetKeyOnceFlags();
}

void SessionTest::TearDown() {
    camera_.Stop();
    manager_.reset();
    SetModuleTestsProvider(nullptr);
    SetProductionProvider(nullptr);
    qvsession::test::ForgetTestDeviceLibrary();
    qvproduction::test::ResetSnLog();
    qvproduction::test::ResetIdBelongExport();
    qvcommon::SetCameraHttpTuning(qvcommon::CameraHttpTuning{});
    // The handler captured this, so it must be gone before the fixture is destroyed.
    pl::SetUserMessageHandler({});
    cfg::SetLogSink(nullptr);
    pl::SetSecretsFilePath("");
    pl::SetDataKeyPath("");
    pl::test::SetModuleFileName("");
    EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    // No file the station wrote may hold a secret's value.
    const std::string written = qvtest::AllFilesBelow(work_);
    // The search covers work_ only. The secrets file lies beside it, in tmp_'s secrets folder, so
    // its own values do not trip the check.
    for (const char* secret : {kDummyKey, kDummyWord, kDummySalt, kDummyHandshake}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << "a secret found in the files";
    }
}

void SessionTest::WriteIni(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    ASSERT_TRUE(qvtest::WriteFile(IniPath(), text));
}

void SessionTest::WriteSecrets(std::string_view body) {
    const std::string path = tmp_.Path("secrets/station-secrets.ini");
    // The whole file is replaced: a test that changes one secret must pass the others again if it
    // needs them.
    ASSERT_TRUE(qvtest::WriteFile(path, "[Secrets]\n" + std::string(body)));
    ::chmod(path.c_str(), 0600);
}

std::string SessionTest::MainLog() const {
    return qvtest::ReadFile(Work("logs/") + kToday + ".log").value_or("");
}

int SessionTest::LogCount(std::string_view text) const {
    const std::string log = MainLog();
    int n = 0;
    size_t pos = 0;
    // Counts occurrences without overlap: "aa" is found once in "aaa", and two hits on one line
    // count as 2. The text must not be empty, because pos advances by its length.
    while ((pos = log.find(text, pos)) != std::string::npos) {
        ++n;
        pos += text.size();
    }
    return n;
}

std::vector<Box> SessionTest::Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

void SessionTest::StartCamera() {
    camsim::AddFactoryProfile(camera_);
    ASSERT_EQ(camera_.Start(), 0);
}

std::unique_ptr<CDevTestSession> SessionTest::MakeSession(int window) {
    auto session = std::make_unique<CDevTestSession>();
    // The session gets a plain pointer, so it has to be destroyed before TearDown resets manager_.
    session->SetDevMnger(manager_.get());
    session->m_nWndIndex = window;
    if (camera_.Port() != 0) {
        session->SetDeviceAddress("127.0.0.1", camera_.PortText());
    }
    return session;
}

std::vector<std::string> Targets(camsim::Camera& camera) {
    std::vector<std::string> out;
    for (const camsim::Request& r : camera.Log().Snapshot()) {
        out.push_back(r.method + " " + r.target);
    }
    return out;
}

}  // namespace sessiontest
