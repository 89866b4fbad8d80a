// A station with every item of the second phase on, for whole-camera
// runs: the switches and timeouts, the stream reporting the operator's hand
// in front of the motion sensor, keys pressed and the QR code shown a few
// polls after each thread starts, H.265 stitching done.
#pragma once

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "common/videostate.h"
#include "pl/win.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"
#include "wireless_fixture.h"

namespace wirelesstest {

inline constexpr char kKeyPress[] = "/NetSDK/Factory?cmd=KeyPressStatus";

// The light window's answer of an operator who sees every light work.
inline int PassEveryLight(CDevTestSession& s, const LightPromptArgs& args) {
    if (args.lightKind == "WhiteLight") {
        s.SetWhiteLightVerdict(0);
    } else if (args.lightKind == "AlarmLight") {
        s.SetAlarmLightVerdict(0);
    } else {
        s.SetIrLightVerdict(0);
    }
    return pl::IDOK;
}

class EverySwitchStation : public WirelessItems {
  protected:
    void SetUp() override {
        WirelessItems::SetUp();
        g_nLastVideoCodec = 2;
        g_bH265StitchDone = true;
    }
    void TearDown() override {
        WirelessItems::TearDown();
        g_nLastVideoCodec = 0;
        g_bH265StitchDone = false;
    }

    void EverySwitchOn() {
        Switches(true, true, true);
        MacSettings(true, "0E:A4:7D", "00:11:22");
        WriteIni({"[IPCChecParam]",
                  "iRecKeyTimeout=20",
                  "iMCKeyTimeout=20",
                  "iCallKeyTimeout=20",
                  "iResetKeyTimeout=20",
                  "iScanCodeTimeout=20",
                  "iPIRTimeout=5",
                  "iShowAreaIndex=0",
                  "bSDVideoDel=1",
                  "bSDFormat=1",
                  "[Capabilities]",
                  "iSetCapabilities=1",
                  "[NewParam]",
                  "bDANA=1",
                  "bReleaseDate=true",
                  "ReleaseDate=2024-05-01",
                  "bMCKey=1",
                  "bTestGSensor=1",
                  "bYTCtrl=1",
                  "bInfraRedLight=1",
                  "bWhiteLight=1",
                  "bAlarmLight=1",
                  "bTestBattery=1",
                  "[Bluetooth]",
                  "bTestBluetooth=1"});
        EditOptions([](CCheckOptions& o) {
            o.bDevID = 1;
            o.bDevVersion = 1;
            o.bNetwork = 1;
            o.bEncryptionChip = 1;
            o.bcustomvoice = 1;
            o.bPowerShow = 1;
            o.bVideoStreamSet = 1;
            o.bCloudShow = 1;
            o.bChangeSound = 1;
            o.bOemWhiteLight = 1;
            o.bOemAlarmLight = 1;
            o.bOemInFraRed = 1;
            o.bIRToAlarm = 1;
            o.badvanced = 1;
            o.bRecoveryFactory = 1;
            o.bLabelID = 1;
            o.bPrint = 1;
            o.bSDCard = 1;
            o.bLed = 1;
            o.bAudio = 1;
            o.bPIR = 1;
            o.bRecKey = 1;
            o.bCallKey = 1;
            o.bResetKey = 1;
            o.bScanCode = 1;
            o.bStitching = 1;
            o.iShowAreaIndex = 0;
        });
        wifi_.SetAll(Module::Passes, Module::Passes);
        wifi_.gsensorStillPolls = 3;  // the camera is turned after a few polls
    }

    // Each key pressed a few polls after the thread cleared the key states;
    // the QR code shown after a few polls.
    void PressKeysAndShowQr(int w) {
        camsim::Route press;
        press.method = "PUT";
        press.path = kKeyPress;
        press.handler = [w](const camsim::Request&, camsim::CameraState& state) {
            for (const char* key : {"Video", "Sync", "Call", "Reset"}) {
                camsim::PressKeyAfterPolls(state, key, 2 + w);
            }
            return camsim::Reply::Json("{\"Result\":\"Success\"}");
        };
        Camera(w).AddRoute(std::move(press));
        Camera(w).AddRoute(
            camsim::Route::Scripted("GET", "/netsdk/V2/Stat/QRProductResult",
                                    {camsim::Reply::Json("{\"QRProductResult\":0}"),
                                     camsim::Reply::Json("{\"QRProductResult\":0}"),
                                     camsim::Reply::Json("{\"QRProductResult\":1}")}));
    }

    void Connect(int w) {
        StationTest::Connect(w);
        // The stream reports the operator's hand in front of the sensor.
        StartPirEvents(w, 30, 500);
    }

    int Calibrations(int w) {
        const std::vector<std::string> statuses = Cell(w).Results(1);
        return static_cast<int>(
            std::count(statuses.begin(), statuses.end(), std::string("\r\n开始进行有效区域校正")));
    }
};

}  // namespace wirelesstest
