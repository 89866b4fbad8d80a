// What the employee-login tests share: a program folder of their own
// (Quorvex.ini naming the factory simulator as [FactoryTestServer] Host, a
// secrets file with a dummy factory account, the log folder), the factory
// simulator on loopback, and plain-request budgets of 300 ms.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/base64.h"
#include "common/logfile.h"
#include "common/plainrequest.h"
#include "factorysim/server.h"
#include "pl/profile.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "settings/stationini.h"

namespace logintest {

// Dummy values that must never reach a log, a box or captured output.
inline constexpr const char* kFactoryUser = "fact-user-dummy";
inline constexpr const char* kFactoryPassword = "fact-pw-dummy-47";
inline constexpr const char* kEmployee = "E-4711&x=1";

class EmpLoginEnv {
  public:
    // Call from the fixture's SetUp (ASSERTs inside).
    void SetUp() {
        cfg::test::SetProgramFolder(tmp.path());
        SetLogDir(tmp.Path("log"));
        pl::SetSecretsFilePath(tmp.Path("station-secrets.ini"));
        ASSERT_TRUE(qvtest::WriteFile(tmp.Path("station-secrets.ini"),
                                      std::string("[Secrets]\nFactoryServerUser=") + kFactoryUser +
                                          "\nFactoryServerPassword=" + kFactoryPassword + "\n"));
        ::chmod(tmp.Path("station-secrets.ini").c_str(), 0600);
        ASSERT_TRUE(qvtest::WriteFile(tmp.Path("Quorvex.ini"), "[IPCChecParam]\r\n"));
        budgets.connectMs = 300;
        budgets.sendMs = 300;
        budgets.receiveMs = 300;
        qvcommon::test::SetPlainRequestBudgets(&budgets);
        ASSERT_EQ(server.Start("127.0.0.1", 0), 0);
        SetHost(HostText());
    }
    void TearDown() {
        server.Stop();
        qvcommon::test::SetPlainRequestBudgets(nullptr);
        pl::SetSecretsFilePath("");
        cfg::test::SetProgramFolder("");
    }

    std::string HostText() const { return "127.0.0.1:" + std::to_string(server.Port()); }
    std::string IniPath() const { return tmp.Path("Quorvex.ini"); }
    void SetHost(const std::string& host) {
        ASSERT_TRUE(pl::WriteProfileString(IniPath(), "FactoryTestServer", "Host", host));
    }
    std::string Logs() const { return qvtest::AllFilesBelow(tmp.Path("log")); }
    static std::string Authorization() {
        return "Basic " + Base64Encode(std::string(kFactoryUser) + ":" + kFactoryPassword);
    }

    qvtest::TempDir tmp;
    qvcommon::HttpBudgets budgets;
    factorysim::Server server;
};

}  // namespace logintest
