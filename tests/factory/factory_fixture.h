// factory_fixture.h - what the factory tests share: the record tests'
// program folder (Quorvex.ini, the day's log, a secrets file with the
// factory account, scripted boxes, the manual clock), a fake session, a
// factory-server simulator on loopback named by [FactoryServer] Host, and
// client budgets short enough that a silent server costs milliseconds.
#pragma once

#include <string>

#include "factorysim/server.h"
#include "pl/profile.h"
#include "production/factory.h"
#include "qvtest/fakeproductionsession.h"
#include "records_fixture.h"

namespace factorytest {

class FactoryTest : public records::RecordsTest {
  protected:
    void SetUp() override {
        RecordsTest::SetUp();
        WriteSecrets("FactoryServerUser=admin\nFactoryServerPassword=\n");
        qvcommon::HttpBudgets budgets;
        budgets.connectMs = 1000;
        budgets.sendMs = 300;
        budgets.receiveMs = 300;
        budgets.connectAttempts = 1;
        production::test::SetFactoryClientBudgets(&budgets);
        session.fields.iniPath = IniPath();
    }
    void TearDown() override {
        server.Stop();
        production::test::SetFactoryClientBudgets(nullptr);
        RecordsTest::TearDown();
    }

    void SetIni(const char* section, const char* key, const std::string& value) {
        ASSERT_TRUE(pl::WriteProfileString(IniPath(), section, key, value));
    }
    // Starts the simulator and names it in [FactoryServer] Host.
    void StartServer() {
        ASSERT_EQ(server.Start("127.0.0.1", 0), 0);
        SetIni("FactoryServer", "Host", "127.0.0.1:" + std::to_string(server.Port()));
    }

    factorysim::Server server;
    qvtest::FakeProductionSession session;
};

}  // namespace factorytest
