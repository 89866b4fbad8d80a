// burn_fixture.h - what the identity-burn tests share: the upload tests'
// program folder, fake session, factory-server simulator and camera on
// port 80 of a loopback address of its own, with the program-wide camera
// credential set to the camera's account.
#pragma once

#include <string>
#include <vector>

#include "common/httpauth.h"
#include "uploads_fixture.h"

namespace burntest {

// The dummy ChipDigestSalt, 10 characters.
inline constexpr char kSalt[] = "Cs-dummy10";

class BurnTest : public uploadstest::UploadsTest {
  protected:
    void SetUp() override {
        UploadsTest::SetUp();
        SetHttpAuthorization("YWRtaW46Y2FtLXBhc3M=");  // admin:cam-pass
    }
    void TearDown() override {
        SetHttpAuthorization(nullptr);
        UploadsTest::TearDown();
    }
    // The camera answers GET `path` (query included) with the replies.
    void Answer(const std::string& path, std::vector<camsim::Reply> replies) {
        Camera().AddRoute(camsim::Route::Scripted("GET", path, std::move(replies)));
    }
    bool ShowedStatus(const std::string& text) const {
        for (const std::string& line : session.statuses) {
            if (line == text) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace burntest
