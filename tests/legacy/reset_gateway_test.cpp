// The main window's factory reset of a gateway: through the test-device
// object (the reference plugin, gwsim, on the simulated camera), never the
// camera's own reset request; texts shown with "!", logged without.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "camsim/camera.h"
#include "common/camerarequest.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "qvtest/camerabudgets.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"
#include "session/testdevice.h"

namespace {

// Drives a main-window session's factory reset against the simulated camera and compares both the
// requests sent and the texts produced. The output class tags status and log texts and keeps them
// in one list, so their order relative to each other is checked as well. The fixture must first
// put the plugin and the credentials into a temporary directory; each case then builds its own
// session and test device, resets, and deletes the device again.
class StatusOutput : public SessionOutput {
  public:
    void Status(std::string_view text) override { lines.push_back("status:" + std::string(text)); }
    void ChannelLog(std::string_view text) override { lines.push_back("log:" + std::string(text)); }
    void SessionLog(std::string_view text) override { lines.push_back("log:" + std::string(text)); }
    void Passed(std::string_view) override {}
    void Failed(std::string_view) override {}
    void DeviceInfo(std::string_view) override {}
    void ResultLine(std::string_view, int) override {}
    void Caption(bool, std::string_view) override {}
    std::vector<std::string> lines;
};

class LegacyGatewayReset : public ::testing::Test {
  protected:
    void SetUp() override {
        pl::test::SetModuleFileName(tmp_.Path("Quorvex"));
        SetLogDir(pl::FromNativePath(tmp_.Path("Pelmora_log")));
        budgets_.Set(3000);
        ASSERT_EQ(camera_.Start("127.0.0.1"), 0);
        std::optional<std::string> plugin = qvtest::ReadFile(QV_GWSIM_PLUGIN);
        // A fatal assertion here leaves SetUp at once; gtest then skips the test body but still
        // runs TearDown.
        ASSERT_TRUE(plugin.has_value());
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("libVornTestDeviceDLL.so"), *plugin));
        const std::string secrets = tmp_.Path("station-secrets.ini");
        ASSERT_TRUE(qvtest::WriteFile(
            secrets, "[Secrets]\nGatewayUser=gw-dummy\nGatewayPassword=gw-dummy-pw\n"));
        ::chmod(secrets.c_str(), 0600);
        pl::SetSecretsFilePath(secrets);
        qvsession::test::ForgetTestDeviceLibrary();
    }
    void TearDown() override {
        // The module path and secrets path are process-wide settings, so they are cleared for
        // whatever test runs next.
        qvsession::test::ForgetTestDeviceLibrary();
        pl::SetSecretsFilePath("");
        budgets_.Restore();
        pl::test::SetModuleFileName("");
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const camsim::Request& r : camera_.Log().Snapshot()) {
            out.push_back(r.method + " " + r.Path());
        }
        return out;
    }

    qvtest::TempDir tmp_;
    camsim::Camera camera_;
    qvtest::CameraBudgets budgets_;
};

TEST_F(LegacyGatewayReset, GoesThroughTheTestDeviceObject) {
    const struct {
        const char* name;
        camsim::Reply reply;
        const char* status;
        const char* log;
    } cases[] = {
        {"reset", camsim::Reply::Json(R"({"result":0})"), "status:恢复出厂设置成功!",
         "log:恢复出厂设置成功"},
        {"refused", camsim::Reply::Json(R"({"result":1})"), "status:恢复出厂设置失败!",
         "log:恢复出厂设置失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's route, so "refused" is not registered beside the reply of
        // "reset".
        camera_.ClearRoutes();
        camera_.AddRoute(camsim::Route::Scripted("POST", "/gwsim/FactoryReset", {c.reply}));
        // Declared before the session, which is given its address, so the session is destroyed
        // first.
        StatusOutput out;
        CDevTestSession s(SessionMode::MainWindow);
        s.SetDeviceAddress("127.0.0.1", camera_.PortText());
        s.SetOutput(&out);
        s.m_bIsGateway = 1;
        s.m_bUseTestDevice = 1;
        s.CreateTestDevice();
        ASSERT_NE(s.m_pTestDevice.load(), nullptr);
        // Cleared only after the device exists, so requests made while creating it stay out of the
        // exact comparison below.
        camera_.Log().Clear();
        s.ResetDoorbell();
        EXPECT_EQ(Requests(), std::vector<std::string>{"POST /gwsim/FactoryReset"});
        // With result 1 the list must be the two start lines, then the failure status with "!",
        // then the same failure text logged without it.
        EXPECT_EQ(out.lines, (std::vector<std::string>{
                                 "status:开始进行恢复出厂设置:", "log:开始进行恢复出厂设置",
                                 c.status, c.log}));
        EXPECT_TRUE(s.DeleteTestDevice());
    }
}

}  // namespace
