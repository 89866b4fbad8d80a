// The production-record tests' fixture (records_fixture.h).
#include "records_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "common/logfile.h"
#include "pl/cipher.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/usermessage.h"
#include "production/aescipher.h"
#include "production/idbelongexport.h"
#include "production/snlog.h"
#include "qvtest/files.h"
#include "qvtest/program_folder.h"

namespace records {

// Gives each test its own small station and takes it down again. SetUp redirects process-wide
// settings (clock, log folder, secrets path, message handler) to this fixture's members and
// folders, and TearDown must undo them before those members are destroyed. Message boxes from any
// thread pass through one handler into a list guarded by mu_. The free helpers find sibling
// programs and turn bytes into the forms that outside tools print.
std::string TestProgram(std::string_view name) {
    char buf[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminator and returns -1 on failure. The path is then empty, rfind gives
    // npos, npos + 1 is 0, and the bare name is returned.
    std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/') + 1) + std::string(name);
}

std::string Sha256sum(std::string_view bytes) {
    // sha256sum prints the file name after the digest; 32 bytes make 64 hex digits.
    return RunProgram({"sha256sum"}, bytes).out.substr(0, 64);
}

std::string SqlHex(std::string_view bytes) {
    std::string hex = qvtest::Hex(bytes);
    std::erase(hex, ' ');
    return hex;
}

void RecordsTest::SetUp() {
    pl::SetClock(&clock_);
    work_ = tmp_.Path("work");
    ASSERT_NO_FATAL_FAILURE(qvtest::EnterProgramFolder(work_, &oldCwd_));
    // The secrets lie beside the working folder, not in it, because TearDown searches the whole
    // working folder for their values.
    ASSERT_EQ(::mkdir(tmp_.Path("secrets").c_str(), 0700), 0);
    SetLogDir(Work("logs"));
    pl::SetSecretsFilePath(SecretsPath());
    WriteSecrets(std::string("SnLogKey=") + kDummyKey + "\nSnLogWord=" + kDummyWord +
                 "\nCheckCodeSalt=" + kDummySalt + "\n");
    pl::SetUserMessageHandler(
        [this](std::string_view text, std::string_view caption, unsigned flags) {
            Box box{std::string(text), std::string(caption), flags};
            std::function<void(const Box&)> hook;
            {
                std::lock_guard<std::mutex> lock(mu_);
                boxes_.push_back(box);
                // The hook is copied under the lock but called after its release, since it may
                // block for long or call Boxes(), which takes the same mutex.
                hook = hook_;
            }
            if (hook) {
                hook(box);
            }
            return pl::IDOK;
        });
}

void RecordsTest::TearDown() {
    qvproduction::test::ResetSnLog();
    qvproduction::test::ResetAesCipher();
    qvproduction::test::ResetIdBelongExport();
    pl::test::FailCipherContexts(0);
    // The handler holds this fixture's address, so it must not outlive the test.
    pl::SetUserMessageHandler({});
    pl::SetSecretsFilePath("");
    pl::test::SetModuleFileName("");
    pl::SetClock(nullptr);
    // Empty when SetUp failed before the old folder was noted; TearDown runs even then.
    if (!oldCwd_.empty()) {
        EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    }
    // No file a test wrote may hold a secret's value.
    const std::string written = qvtest::AllFilesBelow(work_);
    for (const char* secret : {kDummyKey, kDummyWord, kDummySalt}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << "secret found in the files";
    }
}

void RecordsTest::WriteSecrets(std::string_view body) {
    const std::string path = SecretsPath();
    ASSERT_TRUE(qvtest::WriteFile(path, "[Secrets]\n" + std::string(body)));
    ::chmod(path.c_str(), 0600);
}

std::string RecordsTest::MainLog(const char* day) const {
    return qvtest::ReadFile(Work("logs/") + day + ".log").value_or("");
}

std::vector<Box> RecordsTest::Boxes() {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy, so the caller can read it while other threads add boxes.
    return boxes_;
}

void RecordsTest::ClearBoxes() {
    std::lock_guard<std::mutex> lock(mu_);
    boxes_.clear();
}

void RecordsTest::OnBox(std::function<void(const Box&)> hook) {
    std::lock_guard<std::mutex> lock(mu_);
    hook_ = std::move(hook);
}

}  // namespace records
