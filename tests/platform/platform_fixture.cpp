/*
 * Gives each platform test a temporary program folder with a station file, a secrets file, a CA
 * certificate and a running simulator. SetUp points the program at the folder and then starts the
 * peer; TearDown stops the peer before the folder setting is cleared. The peer's steps are free
 * functions, so a fixture that does not derive from PlatformTest can use them too. Program folder,
 * secrets path and budgets are set outside the test object and would outlive it, so they are put
 * back after each test.
 */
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
        // The marker checked here drops the line, which differs from an empty value: the default
        // password gives PlatformHttpPassword= with nothing after it.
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

void StartPlatformPeer(const qvtest::TempDir& tmp, std::unique_ptr<PlatformSim>& sim) {
    pl::SetSecretsFilePath(tmp.Path("station-secrets.ini"));
    WriteSecretsFile(tmp, SecretsText());
    qvcommon::HttpBudgets budgets;
    budgets.connectMs = 3000;
    budgets.sendMs = 3000;
    budgets.receiveMs = 3000;
    qvplatform::test::SetPlatformBudgets(budgets);
    std::filesystem::create_directories(tmp.Path("sim"));
    sim = std::make_unique<PlatformSim>(tmp.Path("sim"));
    // The constructor makes the certificates, so its result is checked before the CA path is used.
    // The ASSERT returns only from this function, hence the caller's ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(sim->Ok()) << sim->Error();
    TrustCaFile(tmp, sim->Certs().ca);
}

void StopPlatformPeer(std::unique_ptr<PlatformSim>& sim) {
    sim.reset();
    qvplatform::test::ResetPlatformBudgets();
    pl::SetSecretsFilePath("");
}

void WriteSecretsFile(const qvtest::TempDir& tmp, const std::string& text) {
    ASSERT_TRUE(qvtest::WriteFile(tmp.Path("station-secrets.ini"), text));
    ::chmod(tmp.Path("station-secrets.ini").c_str(), 0600);
}

void TrustCaFile(const qvtest::TempDir& tmp, const std::string& caFile) {
    ASSERT_TRUE(
        qvtest::WriteFile(tmp.Path("cacert.pem"), qvtest::ReadFile(caFile).value_or("missing")));
}

void PlatformTest::SetUp() {
    cfg::test::SetProgramFolder(tmp_.path());
    SetLogDir(tmp_.Path("log"));
    WriteStation("[IPCChecParam]\r\nbRecordIDBelong=true\r\n");
    ASSERT_NO_FATAL_FAILURE(StartPlatformPeer(tmp_, sim_));
}

void PlatformTest::TearDown() {
    StopPlatformPeer(sim_);
    cfg::test::SetProgramFolder("");
}

void PlatformTest::WriteSecrets(const std::string& text) {
    WriteSecretsFile(tmp_, text);
}

void PlatformTest::WriteStation(const std::string& text) {
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("Quorvex.ini"), text));
}

void PlatformTest::TrustCa(const std::string& caFile) {
    TrustCaFile(tmp_, caFile);
}

std::string PlatformTest::Logs() const {
    return qvtest::AllFilesBelow(tmp_.Path("log"));
}

}  // namespace platformtest
