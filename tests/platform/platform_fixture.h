// platform_fixture.h: a program folder of its own (station file, secrets
// with dummy values, the test CA as cacert.pem, the log folder), the
// platform simulator, and budgets of 3 s (time-out tests set a few hundred
// ms themselves).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platformsim_peer.h"
#include "qvtest/temp_dir.h"

namespace platformtest {

// The ownership upload's path below the platform's address.
inline constexpr const char* kUpload = "CollectDeviceOwnership/deviceOwneDataUploadCms";

// The secrets file of the tests; each entry may be replaced.
std::string SecretsText(std::string_view signKey = kSignKey, std::string_view toolId = kToolId,
                        std::string_view user = "admin", std::string_view password = "");

// The platform side of the program folder `tmp`, for a fixture's SetUp
// (under ASSERT_NO_FATAL_FAILURE): the secrets file with the dummy values,
// budgets of 3 s, the simulator in tmp/sim and its CA as tmp/cacert.pem.
void StartPlatformPeer(const qvtest::TempDir& tmp, std::unique_ptr<PlatformSim>& sim);
// Stops the simulator and puts the budgets and the secrets file back.
void StopPlatformPeer(std::unique_ptr<PlatformSim>& sim);
// Replaces tmp/station-secrets.ini with `text`, readable by its owner only.
void WriteSecretsFile(const qvtest::TempDir& tmp, const std::string& text);
// Trusts `caFile` (copied to tmp/cacert.pem).
void TrustCaFile(const qvtest::TempDir& tmp, const std::string& caFile);

class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    void WriteSecrets(const std::string& text);
    void WriteStation(const std::string& text);
    // Trusts `caFile` (copied to the program folder's cacert.pem).
    void TrustCa(const std::string& caFile);
    std::string Logs() const;

    qvtest::TempDir tmp_;
    std::unique_ptr<PlatformSim> sim_;
};

}  // namespace platformtest
