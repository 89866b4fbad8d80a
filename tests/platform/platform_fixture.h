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
