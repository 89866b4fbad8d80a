// station_support.h - whole cameras through the customisation step in the
// station harness: the harness's fake providers, except that the
// customisation members answer with this library's real bodies, and
// cameras carrying the customisation profile.
#pragma once

#include <string>

#include "camsim/custom.h"
#include "custom/oemcustom.h"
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

}  // namespace customtest
