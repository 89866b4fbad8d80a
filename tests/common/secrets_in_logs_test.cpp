// No secret may reach a log: the accessor's successes and failures, with
// the log writers in use, leave the dummy values out of every log file and
// out of stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/logfile.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"

namespace {

constexpr char kDummyPassword[] = "dummy-pass-7c1d";
constexpr char kDummyCandidate[] = "dummy-guess-0a9e";

TEST(SecretsInLogs, NoDummySecretInAnyLogFile) {
    qvtest::TempDir tmp;
    SetLogDir(tmp.Path("logs"));
    const std::string secrets = tmp.Path("station-secrets.ini");
    pl::SetSecretsFilePath(secrets);
    ASSERT_TRUE(pl::SetSecret("RouterPassword", kDummyPassword));
    ASSERT_TRUE(pl::SetSecret("Unlock", pl::HashSecret(kDummyPassword, 1000)));

    testing::internal::CaptureStderr();
    WriteLog("router login");
    std::optional<std::string> value = pl::Secret("RouterPassword");
    WriteLogPairText("router password", value ? "present" : "missing");
    pl::VerifyResult r = pl::VerifySecret("Unlock", kDummyCandidate);
    WriteLogPairInt("unlock", static_cast<int>(r));
    pl::VerifySecret("RouterPassword", kDummyCandidate);  // not a hash: reported
    pl::Secret("Missing");
    ASSERT_TRUE(
        qvtest::WriteFile(secrets, "[Secrets]\nRouterPassword=" + std::string(kDummyPassword)));
    ::chmod(pl::NativePath(secrets).c_str(), 0666);
    pl::Secret("RouterPassword");
    WriteCollectLog("done");
    std::string err = testing::internal::GetCapturedStderr();
    pl::SetSecretsFilePath("");

    const std::string logs = qvtest::AllFilesBelow(tmp.Path("logs"));
    ASSERT_FALSE(logs.empty());
    for (const char* dummy : {kDummyPassword, kDummyCandidate}) {
        EXPECT_EQ(logs.find(dummy), std::string::npos) << dummy;
        EXPECT_EQ(err.find(dummy), std::string::npos) << dummy;
    }
    EXPECT_EQ(r, pl::VerifyResult::Mismatch);
}

}  // namespace
