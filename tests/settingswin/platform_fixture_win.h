// The settings window with the platform simulator: the station's program
// folder gets the dummy platform secrets and the test CA as cacert.pem, and
// every platform request has budgets of 3 s.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platformsim_peer.h"
#include "settingswin_fixture.h"

namespace settingswin {

class PlatformWindowTest : public SettingsWindowTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    std::unique_ptr<platformtest::PlatformSim> sim_;
};

// The settings window with a scripted platform login dialog.
class ScriptedLoginWindow : public CParaSetup {
  public:
    std::deque<PlatformLoginResult> results;  // empty: abandoned, as without a dialog
    std::vector<PlatformLoginRequest> requests;

  protected:
    PlatformLoginResult RunPlatformLoginDialog(const PlatformLoginRequest& request) override {
        requests.push_back(request);
        if (results.empty()) {
            PlatformLoginResult abandoned;  // as a closed login dialog leaves it
            abandoned.loggedInMode = request.loggedInMode;
            abandoned.account = request.account;
            return abandoned;
        }
        PlatformLoginResult result = results.front();
        results.pop_front();
        return result;
    }
};

}  // namespace settingswin
