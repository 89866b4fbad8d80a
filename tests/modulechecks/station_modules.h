// station_modules.h - whole cameras through the audio, 4G, Bluetooth,
// G-sensor, DANA and battery-chip items in the station harness: the
// harness's fake providers, except that these items' operations answer
// with the customisation library's real bodies, and cameras that carry
// the talk websocket, a healthy 4G module and the module reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camsim/modulereport.h"
#include "camsim/route.h"
#include "camsim/talkchannel.h"
#include "custom/customprovider.h"
#include "pl/secrets.h"
#include "pl/time.h"
#include "qvtest/station.h"
#include "session/moduletestsprovider.h"
#include "session/prompts.h"
#include "settings/checkoptions.h"

namespace modulestest {

class RealModuleChecks : public sessiontest::FakeModuleTests {
  public:
    void LoadSimOperatorHeads(CDevTestSession& s) override { R().LoadSimOperatorHeads(s); }
    int Test4G(CDevTestSession& s) override { return R().Test4G(s); }
    int Read4GModuleInfo(CDevTestSession& s, void* record) override {
        return R().Read4GModuleInfo(s, record);
    }
    bool GetBluetoothResult(CDevTestSession& s, std::uint8_t& result) override {
        return R().GetBluetoothResult(s, result);
    }
    int GetGsensorAngles(CDevTestSession& s) override { return R().GetGsensorAngles(s); }
    void TestBatteryChip(CDevTestSession& s) override { R().TestBatteryChip(s); }
    int ReadDanaleUid(CDevTestSession& s) override { return R().ReadDanaleUid(s); }
    void RunTalkTest(CDevTestSession& s, const std::string& address, const std::string& port,
                     const std::string& file) override {
        R().RunTalkTest(s, address, port, file);
    }

  private:
    static IModuleTestsProvider& R() { return custom::CustomProvider(); }
};

inline camsim::Reply Angles(int x, int y, int z) {
    return camsim::Reply::Json("{\"angles\":{\"anglesX\":" + std::to_string(x) + ",\"anglesY\":" +
                               std::to_string(y) + ",\"anglesZ\":" + std::to_string(z) + "}}");
}

class ModuleStation : public qvtest::StationTest {
  protected:
    static constexpr std::size_t kRecordingBytes = 1600;  // ten frames

    void SetUp() override {
        qvtest::StationTest::SetUp();
        SetModuleTestsProvider(&real_);
        // The talk account is the cameras' own in this station.
        ASSERT_TRUE(pl::SetSecret("TalkUser", "admin"));
        ASSERT_TRUE(pl::SetSecret("TalkPassword", qvtest::kStationCameraPassword));
        for (int w = 0; w < 4; ++w) {
            talk_[w] = std::make_unique<camsim::TalkChannel>(cameras_[w]);
            camsim::Camera& c = cameras_[w];
            camsim::FourGReport report;
            report.imei = "86612304567890" + std::to_string(w);
            report.iccid = "8986031234567890123" + std::to_string(w);
            c.AddRoute(camsim::FourGReportRoute({report}));
            c.AddRoute(camsim::Route::Scripted("GET", "/netsdk/V2/Stat/BlueToothResult",
                                               {camsim::Reply::Json(R"({"BlueToothResult":1})")}));
            // Turned by the operator between the first two readings.
            c.AddRoute(camsim::Route::Scripted("GET", "/netsdk/system/module/gsensor",
                                               {Angles(10, 20, 30), Angles(40, 50, 60)}));
            c.AddRoute(camsim::Route::Scripted("GET", "/cgi-bin/danale_uid.cgi",
                                               {camsim::Reply::Text(200, "UID-anything")}));
        }
        for (std::size_t i = 0; i < kRecordingBytes; ++i) {
            recording_ += static_cast<char>((i * 37 + 11) & 0xFF);
        }
        ASSERT_TRUE(WriteRecording());
    }
    void TearDown() override {
        qvtest::StationTest::TearDown();
        SetOperatorPrompts(OperatorPrompts{});
        SetModuleTestsProvider(nullptr);
    }
    bool WriteRecording() {
        std::FILE* f = std::fopen(Work("audio.g711").c_str(), "wb");
        if (f == nullptr) {
            return false;
        }
        const bool ok =
            std::fwrite(recording_.data(), 1, recording_.size(), f) == recording_.size();
        return std::fclose(f) == 0 && ok;
    }
    // The six items on, everything else off; the sound is played by the
    // camera (nDeviceSPPlay 1).
    void ModuleItemsOn() {
        EditOptions([](CCheckOptions& o) {
            o.bDevID = 0;
            o.bSDCard = 0;
            o.bLed = 0;
            o.bAudio = 1;
        });
        WriteIni({"[IPCChecParam]", "nDeviceSPPlay=1", "bTest4G=1", "[NewParam]", "bDANA=1",
                  "bTestGSensor=1", "bTestBattery=1", "[Bluetooth]", "bTestBluetooth=1"});
    }
    // The operator: hears the sound once the camera has played it (the
    // prompt waits on the clock for the playback thread) and passes the
    // battery chip.
    void OperatorAnswers() {
        OperatorPrompts p;
        p.audio = [this](CDevTestSession& s) {
            for (int i = 0; i < 600 && s.m_bTalkIdle.load() == 0; ++i) {
                pl::Sleep(100);
            }
            heardAfterPlayback_ += s.m_bTalkIdle.load() == 1 ? 1 : 0;
            s.OnAudioConfirmed();
            return 1;
        };
        p.battery = [this](CDevTestSession& s) {
            batteryDialogs_++;
            s.SetBatteryVerdict(0);
            return 1;
        };
        SetOperatorPrompts(p);
    }
    // The recording as the camera of window w played it, and its close.
    void ExpectPlayed(int w) {
        const std::vector<camsim::TalkFrame> frames = talk_[w]->Frames();
        ASSERT_EQ(frames.size(), kRecordingBytes / 160 + 1);
        std::string played;
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
            EXPECT_EQ(frames[i].Opcode(), 2);
            played += frames[i].payload;
        }
        EXPECT_EQ(played, recording_);
        EXPECT_EQ(frames.back().Opcode(), 8);
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines) {
            if (l == text) {
                return true;
            }
        }
        return false;
    }

    RealModuleChecks real_;
    std::unique_ptr<camsim::TalkChannel> talk_[4];
    std::string recording_;
    std::atomic<int> heardAfterPlayback_{0};
    std::atomic<int> batteryDialogs_{0};
};

}  // namespace modulestest
