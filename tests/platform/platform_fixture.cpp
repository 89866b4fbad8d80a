#include "platform_fixture.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/logfile.h"
#include "pl/secrets.h"
#include "platform/httppostbycurl.h"
#include "qvtest/files.h"
#include "settings/stationini.h"

namespace platformtest {

std::string SecretsText(std::string_view signKey, std::string_view toolId, std::string_view user,
                        std::string_view password) {
    std::string text = "[Secrets]\n";
    auto add = [&text](const char* name, std::string_view value) {
        if (value != "<none>") {
            text += std::string(name) + "=" + std::string(value) + "\n";
        }
    };
    add("PlatformSignKey", signKey);
    add("PlatformToolId", toolId);
    add("PlatformHttpUser", user);
    add("PlatformHttpPassword", password);
    return text;
}

void PlatformTest::SetUp() {
    std::filesystem::create_directories(tmp_.Path("sim"));
    cfg::test::SetProgramFolder(tmp_.path());
    SetLogDir(tmp_.Path("log"));
    pl::SetSecretsFilePath(tmp_.Path("station-secrets.ini"));
    WriteSecrets(SecretsText());
    WriteStation("[IPCChecParam]\r\nbRecordIDBelong=true\r\n");
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 3000;
    budgets.sendMs = 3000;
    budgets.receiveMs = 3000;
    qvplatform::test::SetPlatformBudgets(budgets);
    sim_ = std::make_unique<PlatformSim>(tmp_.Path("sim"));
    ASSERT_TRUE(sim_->Ok()) << sim_->Error();
    TrustCa(sim_->Certs().ca);
}

void PlatformTest::TearDown() {
    sim_.reset();
    qvplatform::test::ResetPlatformBudgets();
    pl::SetSecretsFilePath("");
    cfg::test::SetProgramFolder("");
}

void PlatformTest::WriteSecrets(const std::string& text) {
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("station-secrets.ini"), text));
    ::chmod(tmp_.Path("station-secrets.ini").c_str(), 0600);
}

void PlatformTest::WriteStation(const std::string& text) {
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("Quorvex.ini"), text));
}

void PlatformTest::TrustCa(const std::string& caFile) {
    ASSERT_TRUE(
        qvtest::WriteFile(tmp_.Path("cacert.pem"), qvtest::ReadFile(caFile).value_or("missing")));
}

std::string PlatformTest::Logs() const {
    return qvtest::AllFilesBelow(tmp_.Path("log"));
}

}  // namespace platformtest
