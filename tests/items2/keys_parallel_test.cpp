// Four cameras, one per window, through every key, QR-scan, G-sensor and
// motion-sensor item at once: their step threads, the four windows'
// countdowns, the scanning marks and the shared QR window meet here (the
// tsan build runs this one).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "camsim/factory.h"
#include "camsim/route.h"
#include "qvtest/station.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace {

using camsim::Reply;
using camsim::Request;

class KeyItemsFourWindows : public qvtest::StationTest {
  protected:
    void EveryItemOn() {
        WriteIni({"[IPCChecParam]", "iRecKeyTimeout=20", "iMCKeyTimeout=20", "iCallKeyTimeout=20",
                  "iResetKeyTimeout=20", "iScanCodeTimeout=20", "iPIRTimeout=5", "[NewParam]",
                  "bMCKey=1", "bTestGSensor=1"});
        EditOptions([](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bRecKey = 1;
            o.bCallKey = 1;
            o.bResetKey = 1;
            o.bScanCode = 1;
            o.bPIR = 1;
        });
    }
    // The operator presses each key a few polls after the thread cleared
    // the key states, and shows the QR code after a few polls.
    void Operator(int window) {
        camsim::Route press;
        press.method = "PUT";
        press.path = "/NetSDK/Factory?cmd=KeyPressStatus";
        press.handler = [window](const Request&, camsim::CameraState& state) {
            for (const char* key : {"Video", "Sync", "Call", "Reset"}) {
                camsim::PressKeyAfterPolls(state, key, 2 + window);
            }
            return Reply::Json("{\"Result\":\"Success\"}");
        };
        Camera(window).AddRoute(std::move(press));
        camsim::Route qr;
        qr.method = "GET";
        qr.path = "/netsdk/V2/Stat/QRProductResult";
        qr.replies = {Reply::Json("{\"QRProductResult\":0}"),
                      Reply::Json("{\"QRProductResult\":0}"),
                      Reply::Json("{\"QRProductResult\":1}")};
        Camera(window).AddRoute(std::move(qr));
    }

    std::mutex windowMutex_;
    std::vector<std::string> qrWindow_;
};

TEST_F(KeyItemsFourWindows, EveryCameraPasses) {
    EveryItemOn();
    OperatorPrompts prompts;
    prompts.qrWindow = [this](bool show) {
        std::lock_guard<std::mutex> lock(windowMutex_);
        qrWindow_.push_back(show ? "show" : "hide");
    };
    SetOperatorPrompts(prompts);
    modules_.gsensorStillPolls = 3;
    for (int w = 0; w < 4; ++w) {
        Session(w);
        Operator(w);
    }
    for (int w = 0; w < 4; ++w) {
        Connect(w);
        // The stream reports the operator's hand in front of the sensor.
        StartPirEvents(w, 30, 500);
    }
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) + Finishes(1) + Finishes(2) + Finishes(3) == 4; },
                         300000));
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(RunUntilIdle(w));
    }
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(FinishResults(w), std::vector<bool>{true});
        const std::vector<std::string> passed = Cell(w).Texts(1);
        for (const char* line :
             {"人体感应器检测合格", "录像键检测合格", "对码键检测合格", "通话键检测合格",
              "G-Sensor检测合格", "扫码检测合格", "复位键检测合格"}) {
            EXPECT_NE(std::find(passed.begin(), passed.end(), line), passed.end()) << line;
        }
        EXPECT_EQ(Cell(w).Texts(0), std::vector<std::string>{});
        EXPECT_TRUE(Cell(w).Timers().empty());
    }
    EXPECT_FALSE(manager_->AnyChannelFlag());
    std::lock_guard<std::mutex> lock(windowMutex_);
    ASSERT_FALSE(qrWindow_.empty());
    EXPECT_EQ(qrWindow_.back(), "hide");
}

}  // namespace
