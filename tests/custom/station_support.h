// station_support.h - whole cameras through the customisation step in the
// station harness: the harness's fake providers, except that the
// customisation members answer with this library's real bodies, and
// cameras carrying the customisation profile.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "camsim/custom.h"
#include "custom/batterydisplay.h"
#include "custom/capabilities.h"
#include "custom/cellular.h"
#include "custom/factoryreset.h"
#include "custom/lensswitch.h"
#include "custom/oemcustom.h"
#include "custom/promptsounds.h"
#include "custom/recordstream.h"
#include "custom/version.h"
#include "qvtest/station.h"
#include "session/moduletestsprovider.h"

namespace customtest {

class RealCustomisation : public sessiontest::FakeModuleTests {
  public:
    int CompareVersion(CDevTestSession&, const std::string& a, const std::string& b) override {
        return custom::CompareVersion(a, b);
    }
    bool CompareVersionField(CDevTestSession&, const std::string& v,
                             const std::string& c) override {
        return custom::CompareVersionField(v, c);
    }
    int CustomizeGatewayLanguage(CDevTestSession& s) override {
        return custom::CustomizeGatewayLanguage(s);
    }
    int CustomizeOem(CDevTestSession& s, int) override { return custom::CustomizeOem(s); }
};

// Every step of the customisation with its real body: the capability
// check and set, prompt sounds, cloud SIM, battery display, record stream,
// the closing factory reset and the lens switch.
class RealModuleTests : public RealCustomisation {
  public:
    void LoadCapabilityCheckSettings(CDevTestSession& s) override {
        custom::LoadCapabilityCheckSettings(s);
    }
    int CheckCapabilities(CDevTestSession& s, std::string& reason) override {
        return custom::CheckCapabilities(s, reason);
    }
    int SetCapabilitiesParam(CDevTestSession& s) override {
        return custom::SetCapabilitiesParam(s);
    }
    bool RefreshCapabilityFlags(CDevTestSession& s) override {
        return custom::RefreshCapabilityFlags(s);
    }
    bool CustomizePromptSounds(CDevTestSession& s) override {
        return custom::CustomizePromptSounds(s);
    }
    bool CustomizeCellular(CDevTestSession& s, bool physical, std::string& reason) override {
        return custom::CustomizeCellular(s, physical, reason);
    }
    bool CustomizeBatteryDisplay(CDevTestSession& s, bool on, std::string& reason) override {
        return custom::CustomizeBatteryDisplay(s, on, reason);
    }
    bool CustomizeRecordStream(CDevTestSession& s, const std::string& stream,
                               std::string& reason) override {
        return custom::CustomizeRecordStream(s, stream, reason);
    }
    bool FactoryResetStep(CDevTestSession& s) override { return custom::FactoryResetStep(s); }
    int StartSwitchLensTask(CDevTestSession& s) override { return custom::StartSwitchLensTask(s); }
};

class CustomStation : public qvtest::StationTest {
  protected:
    void SetUp() override {
        qvtest::StationTest::SetUp();
        SetModuleTestsProvider(&real_);
        for (camsim::Camera& camera : cameras_) {
            camsim::AddCustomProfile(camera);
        }
    }
    void TearDown() override {
        qvtest::StationTest::TearDown();
        SetModuleTestsProvider(nullptr);
    }
    // Language (english), white light, advanced parameters (mains 60 Hz and
    // the LP2P vendor) and pan/tilt (vertical angle 90) switched on.
    void CustomisationOn() {
        EditOptions([](CCheckOptions& o) {
            o.bLed = 0;
            o.bSDCard = 0;
            o.bDevID = 1;
            o.bChangeSound = 1;
            o.iSoundTypeIndex = 0;
            o.bOemWhiteLight = 1;
            o.iOemWhitrLightTypeIndex = 1;
            o.badvanced = 1;
            o.bYTParam = 1;
        });
        WriteIni({"[AdvancedOEM]", "bhz=true", "hzindex=1", "blp2p=true", "lp2pserver=NQF",
                  "[YTParamSet]", "bYTParam=true", "CurVerticalAngle=90", "CurCustom=none"});
    }

    RealCustomisation real_;
};

// Whether one of the lines is exactly the text.
inline bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace customtest
