// The gateway test-device plugin: optional, loaded from the program folder
// only, handed the four texts of the session, and every gateway path
// guarded so a missing object fails its step with a clear text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/sessionfakes.h"
#include "session/testdevice.h"
#include "session_fixture.h"
#include "settings/camerapassword.h"

namespace sessiontest {
namespace {

class Gateway : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ::setenv("QV_TESTDEVICE_RECORD", tmp_.Path("plugin-record.txt").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QV_TESTDEVICE_RECORD");
        SessionTest::TearDown();
    }
    // Copies the test plugin into `folder` under the library's file name.
    void InstallPlugin(const std::string& folder) {
        std::optional<std::string> bytes = qvtest::ReadFile(QV_TESTDEVICE_PLUGIN);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_TRUE(qvtest::WriteFile(folder + "/libVornTestDeviceDLL.so", *bytes));
    }
    int LedThroughGuard(CDevTestSession& s) {
        return s.WithTestDevice([](ITestDevice& d) { return d.BlinkLed(); });
    }
};

// Guards the station without the plugin: it runs, says so once, and every
// gateway step fails with its own failure value and one clear status line
// per run instead of calling through a missing object.
TEST_F(Gateway, WithoutThePluginGatewayStepsFail) {
    auto session = MakeSession();
    session->CreateTestDevice();
    session->CreateTestDevice();
    EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
    EXPECT_FALSE(CDevTestSession::TestDeviceLibraryLoaded());
    EXPECT_EQ(LogCount("网关测试组件未安装"), 1);
    EXPECT_FALSE(session->DeleteTestDevice());

    EXPECT_EQ(LedThroughGuard(*session), -1);
    EXPECT_EQ(LedThroughGuard(*session), -1);
    EXPECT_EQ(session->WithTestDeviceText([](ITestDevice& d) { return d.GetHotspotSsid(); }), "");
    EXPECT_EQ(cells_[0].Count("Result:网关测试对象不可用:1"), 1);
    session->StartTest(nullptr, 0);  // the next run says it again
    EXPECT_EQ(LedThroughGuard(*session), -1);
    EXPECT_EQ(cells_[0].Count("Result:网关测试对象不可用:1"), 2);
}

TEST_F(Gateway, ThePluginGetsTheSessionsFourTexts) {
    WriteIni({"[IPCChecParam]", "account=gwuser", "DevIP=10.9.8.7", "DevPort=8081"});
    ASSERT_EQ(cfg::WriteCameraPassword("Gw-Pass-6620"), cfg::kPasswordOk);
    InstallPlugin(Work());
    auto session = MakeSession();
    session->CreateTestDevice();
    ASSERT_NE(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("plugin-record.txt")).value_or(""),
              "10.9.8.7\n8081\ngwuser\nGw-Pass-6620\n");
    EXPECT_EQ(LedThroughGuard(*session), 0);
    EXPECT_EQ(session->WithTestDeviceText([](ITestDevice& d) { return d.GetHotspotSsid(); }),
              "PLUGIN-SSID");
    EXPECT_TRUE(session->DeleteTestDevice());
    EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(LogCount("网关测试组件未安装"), 0);
    EXPECT_EQ(qvtest::AllFilesBelow(Work("logs")).find("Gw-Pass-6620"), std::string::npos);
    ::unlink(tmp_.Path("plugin-record.txt").c_str());
}

// Guards a stop that comes while a step thread is inside a gateway request:
// the object is taken away at once and given back by its last user.
TEST_F(Gateway, AnObjectInUseIsGivenBackByItsLastUser) {
    InstallPlugin(Work());
    auto session = MakeSession();
    session->CreateTestDevice();
    ASSERT_NE(session->m_pTestDevice.load(), nullptr);
    const std::string record = tmp_.Path("plugin-record.txt");
    const int rc = session->WithTestDevice([&](ITestDevice& device) {
        EXPECT_TRUE(session->DeleteTestDevice());  // the connection thread's stop
        EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
        EXPECT_EQ(qvtest::ReadFile(record).value_or("").find("deleted"), std::string::npos);
        return device.BlinkLed() + 5;  // still alive here
    });
    EXPECT_EQ(rc, 5);
    EXPECT_NE(qvtest::ReadFile(record).value_or("").find("deleted"), std::string::npos);
    EXPECT_FALSE(session->DeleteTestDevice());
    EXPECT_EQ(LedThroughGuard(*session), -1);
    ::unlink(record.c_str());
}

// Guards the stop of a gateway's connection: the object goes back to the
// library, the pointer is none and the session is no longer a gateway's.
TEST_F(Gateway, StopGivesTheGatewaysObjectBack) {
    InstallPlugin(Work());
    const std::string record = tmp_.Path("plugin-record.txt");
    auto session = MakeSession();
    session->m_bUseTestDevice = 1;
    session->CreateTestDevice();
    ASSERT_NE(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(session->StopTest(0, 0), 1);
    EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(session->m_bUseTestDevice.load(), 0);
    const std::string texts = qvtest::ReadFile(record).value_or("");
    ASSERT_GE(texts.size(), 8u);
    EXPECT_EQ(texts.substr(texts.size() - 8), "deleted\n");
    ::unlink(record.c_str());
}

// Guards against testing one gateway through the object of another: an
// object left from an earlier connection (a stop that came before it was
// made) is given back before the next one is asked for, and is gone even
// when the library makes no new one.
TEST_F(Gateway, AnEarlierConnectionsObjectNeverServesTheNext) {
    InstallPlugin(Work());
    const std::string record = tmp_.Path("plugin-record.txt");
    WriteIni({"[IPCChecParam]", "account=gwuser", "DevIP=10.0.0.2", "DevPort=80"});
    auto session = MakeSession();
    session->CreateTestDevice();
    ASSERT_NE(session->m_pTestDevice.load(), nullptr);
    const std::string texts = qvtest::ReadFile(record).value_or("");
    ASSERT_EQ(texts.rfind("10.0.0.2\n80\ngwuser\n", 0), 0u);

    session->CreateTestDevice();  // the next gateway
    ASSERT_NE(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(qvtest::ReadFile(record).value_or(""), texts + "deleted\n" + texts);

    ::setenv("QV_TESTDEVICE_REFUSE", "1", 1);
    session->CreateTestDevice();  // a gateway the library cannot bind
    ::unsetenv("QV_TESTDEVICE_REFUSE");
    EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
    EXPECT_EQ(qvtest::ReadFile(record).value_or(""),
              texts + "deleted\n" + texts + "deleted\nrefused\n");
    EXPECT_EQ(LedThroughGuard(*session), -1);
    ::unlink(record.c_str());
}

// Guards the loader's only place: a library of that name in the working
// folder (or anywhere but the program folder) is never loaded.
TEST_F(Gateway, APluginOutsideTheProgramFolderIsNeverLoaded) {
    const std::string elsewhere = tmp_.Path("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    InstallPlugin(elsewhere);
    ASSERT_TRUE(qvtest::WriteFile(elsewhere + "/VornTestDeviceDLL",
                                  qvtest::ReadFile(QV_TESTDEVICE_PLUGIN).value_or("")));
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    auto session = MakeSession();
    session->CreateTestDevice();
    EXPECT_EQ(session->m_pTestDevice.load(), nullptr);
    EXPECT_FALSE(qvtest::ReadFile(tmp_.Path("plugin-record.txt")).has_value());
    EXPECT_EQ(LogCount("网关测试组件未安装"), 1);
    ASSERT_EQ(::chdir(Work().c_str()), 0);
}

// Guards the positions of the object's table: each named operation reaches
// the position the plugin's object has it at.
TEST_F(Gateway, OperationsKeepTheirPositions) {
    FakeTestDevice device;
    device.result = 7;
    auto session = MakeSession();
    session->m_pTestDevice = &device;
    EXPECT_EQ(session->WithTestDevice([](ITestDevice& d) { return d.CheckSdCard(); }), 7);
    session->WithTestDevice([](ITestDevice& d) { return d.BlinkLed(); });
    session->WithTestDevice([](ITestDevice& d) { return d.QuerySyncKey(); });
    session->WithTestDevice(
        [](ITestDevice& d) { return d.SetParameters("{\"P2PVendor\":\"x\"}"); });
    session->WithTestDevice([](ITestDevice& d) { return d.FactoryReset(); });
    EXPECT_EQ(session->WithTestDeviceText([](ITestDevice& d) { return d.GetDeviceInfo(); }),
              device.deviceInfo);
    EXPECT_EQ(device.Positions(), (std::vector<int>{1, 2, 5, 14, 15, 12}));
    EXPECT_EQ(device.Texts(), (std::vector<std::string>{"{\"P2PVendor\":\"x\"}"}));
    session->m_pTestDevice = nullptr;  // not the library's object
}

// Guards the retest's identity read through the object: an empty text, a
// text that is not JSON and a missing "UID" or "FWVersion" give -1 with
// their log lines; a missing "DeviceModel" only leaves the model empty.
TEST_F(Gateway, DeviceInformationFromTheObject) {
    const struct {
        const char* name;
        const char* info;
        int result;
        const char* logLine;  // nullptr: none of the lines
        const char* model;
    } cases[] = {
        {"empty", "", -1, nullptr, "-"},
        {"not JSON", "UID=GW1", -1, "获取设备信息时返回信息为空", "-"},
        {"no UID", R"({"FWVersion":"3.5.2.0","DeviceModel":"GW-3"})", -1,
         "获取设备ID为空,未检测到UID字段", "-"},
        {"UID not a text", R"({"UID":7,"FWVersion":"3.5.2.0"})", -1,
         "获取设备ID为空,未检测到UID字段", "-"},
        {"no FWVersion", R"({"UID":"GW1","DeviceModel":"GW-3"})", -1,
         "获取版本信息为空,未检测到FWVersion字段", "-"},
        {"no DeviceModel", R"({"UID":"GW1","FWVersion":"3.5.2.0"})", 0,
         "获取版本信息为空,未检测到DeviceModel字段", ""},
        {"complete", R"({"UID":"GW1","FWVersion":"3.5.2.0","DeviceModel":"GW-3"})", 0, nullptr,
         "GW-3"},
    };
    const char* const lines[] = {"获取设备信息时返回信息为空", "获取设备ID为空,未检测到UID字段",
                                 "获取版本信息为空,未检测到FWVersion字段",
                                 "获取版本信息为空,未检测到DeviceModel字段"};
    auto session = MakeSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTestDevice device;
        device.deviceInfo = c.info;
        session->m_pTestDevice = &device;
        std::map<std::string, int> before;
        for (const char* line : lines) {
            before[line] = LogCount(line);
        }
        std::string version = "-", id = "-", model = "-";
        EXPECT_EQ(session->QueryGatewayInfo(version, id, model), c.result);
        EXPECT_EQ(device.Positions(), std::vector<int>{kTestDeviceInfo});
        for (const char* line : lines) {
            const bool expected = c.logLine != nullptr && std::string(c.logLine) == line;
            EXPECT_EQ(LogCount(line) - before[line], expected ? 1 : 0) << line;
        }
        EXPECT_EQ(model, c.model);
        if (c.result == 0) {
            EXPECT_EQ(id, "GW1");
            EXPECT_EQ(version, "3.5.2.0");
        }
        session->m_pTestDevice = nullptr;  // not the library's object
    }
    std::string version, id, model;
    EXPECT_EQ(session->QueryGatewayInfo(version, id, model), -1) << "no object";
}

}  // namespace
}  // namespace sessiontest
