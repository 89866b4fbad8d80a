// A gateway for the main window's flow: the station's gateway account in
// the secrets file, the reference test-device plugin (which speaks to the
// simulated gateway) copied into the program folder as the loader expects
// it, and the camera answering its device information as a gateway.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "camsim/camera.h"
#include "camsim/route.h"
#include "pl/secrets.h"
#include "qvtest/files.h"
#include "qvtest/station.h"
#include "session/devtestsession.h"

namespace legacytest {

// Call from the test (ASSERT inside); pluginCopy is the program folder's
// "libVornTestDeviceDLL.so".
inline void MakeSimulatedGateway(camsim::Camera& camera, const std::string& pluginCopy) {
    qvsession::test::ForgetTestDeviceLibrary();
    std::string secrets = qvtest::ReadFile(pl::SecretsFilePath()).value_or("");
    secrets +=
        std::string("GatewayUser=admin\nGatewayPassword=") + qvtest::kStationCameraPassword + "\n";
    ASSERT_TRUE(qvtest::WriteFile(pl::SecretsFilePath(), secrets));
    const std::optional<std::string> plugin = qvtest::ReadFile(QV_GWSIM_PLUGIN);
    ASSERT_TRUE(plugin.has_value());
    ASSERT_TRUE(qvtest::WriteFile(pluginCopy, *plugin));
    camsim::Identity id = camera.State().GetIdentity();
    id.firmware = "3.6.0.0";
    camera.State().SetIdentity(id);
    camera.AddRoute(camsim::Route::Scripted(
        "GET", "/netsdk/Stat/DeviceInfo",
        {camsim::Reply::Json(
            R"({"UID":"VRN10000000005","FWVersion":"3.6.0.0","DeviceModel":"GW-X"})")}));
}

}  // namespace legacytest
