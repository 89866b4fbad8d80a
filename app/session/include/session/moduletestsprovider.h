// session/moduletestsprovider.h - the customisation steps and module tests
// that the session offers as its own members but that are built elsewhere
// (device customisation and module tests).
//
// One provider per process, installed before the first session is built
// (SetModuleTestsProvider; tests install a fake). Until the real one lands
// the default answers every operation with its failure value - false,
// non-zero or -1 as each contract says, CompareVersion 0 - and writes one
// line per operation and run, "定制/模块测试功能未安装: <operation>", so a
// station built without it never passes a camera on an operation that did
// not run. Operations without a result leave the item failed where they own
// a verdict (the Wi-Fi threads end at once, failed; the battery chip is
// failed while its switch is on; the talk playback ends at once).
//
// Every operation runs on the calling session's thread and receives that
// session; CDevTestSession's members of the same names forward here.
#pragma once

#include <cstdint>
#include <string>

class CDevTestSession;

class IModuleTestsProvider {
  public:
    virtual ~IModuleTestsProvider() = default;

    virtual void LoadVoiceConfig(CDevTestSession& s) = 0;
    virtual void LoadCapabilityCheckSettings(CDevTestSession& s) = 0;
    virtual void LoadSimOperatorHeads(CDevTestSession& s) = 0;
    virtual int CheckCapabilities(CDevTestSession& s, std::string& reason) = 0;
    virtual int DisableAudioEncoder(CDevTestSession& s, int mode) = 0;
    virtual bool CheckFirmwareReleaseDate(CDevTestSession& s, const std::string& text) = 0;
    virtual int CompareVersion(CDevTestSession& s, const std::string& a, const std::string& b) = 0;
    virtual bool CompareVersionField(CDevTestSession& s, const std::string& cameraVersion,
                                     const std::string& configured) = 0;
    virtual int ReadDanaleUid(CDevTestSession& s) = 0;
    virtual void TestBatteryChip(CDevTestSession& s) = 0;
    virtual bool CustomizePromptSounds(CDevTestSession& s) = 0;
    virtual int CustomizeGatewayLanguage(CDevTestSession& s) = 0;
    virtual int CustomizeOem(CDevTestSession& s, int flag) = 0;
    virtual int SetCapabilitiesParam(CDevTestSession& s) = 0;
    virtual bool CustomizeCellular(CDevTestSession& s, bool flag, std::string& reason) = 0;
    virtual bool CustomizeBatteryDisplay(CDevTestSession& s, bool flag, std::string& reason) = 0;
    virtual bool CustomizeRecordStream(CDevTestSession& s, const std::string& stream,
                                       std::string& reason) = 0;
    virtual bool RefreshCapabilityFlags(CDevTestSession& s) = 0;
    virtual void StartWifiModuleTestThread(CDevTestSession& s) = 0;
    virtual void StartNetWifiModuleTestThread(CDevTestSession& s) = 0;
    virtual void TestWifiModuleSignal(CDevTestSession& s) = 0;
    virtual void TestNetWifiModuleSignal(CDevTestSession& s) = 0;
    virtual int Test4G(CDevTestSession& s) = 0;
    virtual bool GetBluetoothResult(CDevTestSession& s, std::uint8_t& result) = 0;
    virtual int GetGsensorAngles(CDevTestSession& s) = 0;
    virtual void RunTalkTest(CDevTestSession& s, const std::string& address,
                             const std::string& port, const std::string& soundFile) = 0;
    virtual bool FactoryResetStep(CDevTestSession& s) = 0;
    virtual int StartSwitchLensTask(CDevTestSession& s) = 0;
    virtual int Read4GModuleInfo(CDevTestSession& s, void* record) = 0;
    virtual void RecordCapabilities(CDevTestSession& s, char* description, int size) = 0;
};

// The installed provider, or the default when none (never null).
IModuleTestsProvider& GetModuleTestsProvider();
// nullptr returns to the default. Not owned; install before sessions exist.
void SetModuleTestsProvider(IModuleTestsProvider* provider);
// The default (failing) provider.
IModuleTestsProvider& DefaultModuleTestsProvider();
