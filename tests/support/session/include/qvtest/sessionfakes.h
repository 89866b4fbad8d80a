// Scriptable fakes of the session's providers and of the gateway
// test-device object. Each records its calls (operation names in order) and
// answers from public fields a test sets before the session runs. All are
// thread-safe for recording; answers are read without locks, so set them
// before the threads start.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "session/devtestsession.h"
#include "session/moduletestsprovider.h"
#include "session/productionprovider.h"
#include "session/testdevice.h"

namespace sessiontest {

class CallLog {
  public:
    void Add(std::string call);
    std::vector<std::string> Calls() const;
    int Count(const std::string& call) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Answers every operation with success unless told otherwise.
class FakeModuleTests : public IModuleTestsProvider, public CallLog {
  public:
    void LoadVoiceConfig(CDevTestSession&) override { Add("LoadVoiceConfig"); }
    void LoadCapabilityCheckSettings(CDevTestSession&) override {
        Add("LoadCapabilityCheckSettings");
    }
    void LoadSimOperatorHeads(CDevTestSession&) override { Add("LoadSimOperatorHeads"); }
    int CheckCapabilities(CDevTestSession&, std::string& reason) override;
    int DisableAudioEncoder(CDevTestSession&, int mode) override;
    bool CheckFirmwareReleaseDate(CDevTestSession&, const std::string&) override;
    int CompareVersion(CDevTestSession&, const std::string& a, const std::string& b) override;
    bool CompareVersionField(CDevTestSession&, const std::string&, const std::string&) override;
    int ReadDanaleUid(CDevTestSession&) override;
    void TestBatteryChip(CDevTestSession&) override { Add("TestBatteryChip"); }
    bool CustomizePromptSounds(CDevTestSession&) override;
    int CustomizeGatewayLanguage(CDevTestSession&) override;
    int CustomizeOem(CDevTestSession&, int) override;
    int SetCapabilitiesParam(CDevTestSession&) override;
    bool CustomizeCellular(CDevTestSession&, bool, std::string&) override;
    bool CustomizeBatteryDisplay(CDevTestSession&, bool, std::string&) override;
    bool CustomizeRecordStream(CDevTestSession&, const std::string&, std::string&) override;
    bool RefreshCapabilityFlags(CDevTestSession&) override;
    void StartWifiModuleTestThread(CDevTestSession& s) override;
    void StartNetWifiModuleTestThread(CDevTestSession& s) override;
    void TestWifiModuleSignal(CDevTestSession&) override { Add("TestWifiModuleSignal"); }
    void TestNetWifiModuleSignal(CDevTestSession&) override { Add("TestNetWifiModuleSignal"); }
    int Test4G(CDevTestSession&) override;
    bool GetBluetoothResult(CDevTestSession&, std::uint8_t& result) override;
    int GetGsensorAngles(CDevTestSession&) override;
    void RunTalkTest(CDevTestSession& s, const std::string&, const std::string&,
                     const std::string&) override;
    bool FactoryResetStep(CDevTestSession&) override;
    int StartSwitchLensTask(CDevTestSession&) override;
    int Read4GModuleInfo(CDevTestSession&, void*) override;
    void RecordCapabilities(CDevTestSession&, char*, int) override { Add("RecordCapabilities"); }

    // The answer of every int operation whose success is 0 (1 for
    // StartSwitchLensTask and CustomizeOem's "nothing to do"), and of every
    // bool operation.
    std::atomic<int> intResult{0};
    std::atomic<bool> boolResult{true};
    // CustomizeOem's own answer, when scripted.
    std::atomic<bool> oemScripted{false};
    std::atomic<int> oemResult{0};
    // GetGsensorAngles: each poll takes 100 ms of clock time (the camera's
    // round trip); the first `gsensorStillPolls` find the camera not turned
    // (3), later ones answer intResult.
    std::atomic<int> gsensorStillPolls{0};
    std::atomic<int> gsensorPolls{0};
};

// Records identity ownership when `recordIdBelong` is set, with the codes
// below; every other operation succeeds.
class FakeProduction : public IProductionProvider, public CallLog {
  public:
    PrintResult PrintLabel(CDevTestSession&, const std::string& id, int) override;
    PrintResult PrintLabelForSn(CDevTestSession& s, const std::string& id, int flag) override;
    int CountPassedToday(CDevTestSession&) override;
    void LoadIdBelongSettings(CDevTestSession& s) override;
    void CheckOdmAppLink(CDevTestSession&) override { Add("CheckOdmAppLink"); }
    void GetDeviceTypeText(CDevTestSession&) override { Add("GetDeviceTypeText"); }
    std::string MakeExtendedId(CDevTestSession&, const std::string& last10) override;
    bool GetWirelessMac(CDevTestSession&, const std::string&, std::string& mac) override;
    bool BurnSeparateWmac(CDevTestSession&, std::string&, std::string&) override;
    int BurnAndVerifyAfterAging(CDevTestSession&) override;
    int UploadFinishedTestResult(CDevTestSession&, const std::string&, bool) override;
    bool MES_SaveNextStation(CDevTestSession&, const std::string&, const std::string&,
                             std::string&) override;

    bool recordIdBelong = false;
    std::string makerCode = "M01";
    std::string dealerCode = "D01";
    std::atomic<int> passedToday{0};
    // The answer of both prints; with FailedFinished the fake finishes the
    // camera as failed first, as the real print's server steps do.
    std::atomic<PrintResult> printResult{PrintResult::Printed};
};

// A scripted gateway object: each operation returns `result` (texts: the
// fields below) and is recorded by its position.
class FakeTestDevice : public ITestDevice {
  public:
    int Reserved0() override { return Op(0); }
    int CheckSdCard() override { return Op(kTestDeviceSdCard); }
    int BlinkLed() override { return Op(kTestDeviceLedBlink); }
    int TalkTest() override { return Op(kTestDeviceTalk); }
    int QueryResetKey() override { return Op(kTestDeviceResetKey); }
    int QuerySyncKey() override { return Op(kTestDeviceSyncKey); }
    int Get4GState() override { return Op(kTestDevice4G); }
    int Reserved7() override { return Op(7); }
    const char* GetHotspotSsid() override;
    int Reserved9() override { return Op(9); }
    int SetLanguage(const char* language) override;
    int Reserved11() override { return Op(11); }
    const char* GetDeviceInfo() override;
    int PrepareWifi() override { return Op(kTestDeviceWifiPrepare); }
    int SetParameters(const char* json) override;
    int FactoryReset() override { return Op(kTestDeviceFactoryReset); }

    std::vector<int> Positions() const;
    std::vector<std::string> Texts() const;  // arguments of SetLanguage, SetParameters

    std::atomic<int> result{0};
    std::string ssid = "GW-HOTSPOT";
    std::string deviceInfo =
        "{\"UID\":\"GW0000000001\",\"FWVersion\":\"3.5.2.0\",\"DeviceModel\":\"GW-3\"}";

  private:
    int Op(int position);
    mutable std::mutex mutex_;
    std::vector<int> positions_;
    std::vector<std::string> texts_;
};

}  // namespace sessiontest
