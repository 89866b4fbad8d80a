#include "platform_fixture_win.h"

#include <sys/stat.h>

#include <filesystem>

#include "pl/secrets.h"
#include "platform/httppostbycurl.h"
#include "qvtest/files.h"

namespace settingswin {

void PlatformWindowTest::SetUp() {
    SettingsWindowTest::SetUp();
    UseRealClock();  // the simulator answers in real time
    std::filesystem::create_directories(tmp_.Path("sim"));
    const std::string secrets = tmp_.Path("station-secrets.ini");
    ASSERT_TRUE(qvtest::WriteFile(
        secrets, std::string("[Secrets]\nPlatformSignKey=") + platformtest::kSignKey +
                     "\nPlatformToolId=" + platformtest::kToolId +
                     "\nPlatformHttpUser=admin\nPlatformHttpPassword=\n"));
    ::chmod(secrets.c_str(), 0600);
    pl::SetSecretsFilePath(secrets);
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 3000;
    budgets.sendMs = 3000;
    budgets.receiveMs = 3000;
    qvplatform::test::SetPlatformBudgets(budgets);
    sim_ = std::make_unique<platformtest::PlatformSim>(tmp_.Path("sim"));
    ASSERT_TRUE(sim_->Ok()) << sim_->Error();
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("cacert.pem"),
                                  qvtest::ReadFile(sim_->Certs().ca).value_or("")));
}

void PlatformWindowTest::TearDown() {
    sim_.reset();
    qvplatform::test::ResetPlatformBudgets();
    pl::SetSecretsFilePath("");
    SettingsWindowTest::TearDown();
}

}  // namespace settingswin
