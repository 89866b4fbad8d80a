// The module-tests provider of the customisation library (see
// custom/customprovider.h).
#include "custom/customprovider.h"

#include <cstring>

#include "custom/audioencoder.h"
#include "custom/batterydisplay.h"
#include "custom/capabilities.h"
#include "custom/cellular.h"
#include "custom/factoryreset.h"
#include "custom/fourg.h"
#include "custom/lensswitch.h"
#include "custom/oemcustom.h"
#include "custom/promptsounds.h"
#include "custom/recordstream.h"
#include "custom/singlechecks.h"
#include "custom/talktest.h"
#include "custom/version.h"
#include "custom/wifimodule.h"
#include "session/devtestsession.h"
#include "session/moduletestsprovider.h"

namespace custom {
namespace {

// Connects the session's module-tests interface to the free functions of this library. The class
// has no state of its own: an override passes its session and arguments on and returns the
// function's answer. A few adapt types on the way, such as RecordCapabilities between a character
// buffer and a string, or GetBluetoothResult between a bool and a byte. CustomProvider supplies
// the single instance and InstallCustomProvider registers it, which has to happen before the
// session can reach these steps through the interface.
class Provider final : public IModuleTestsProvider {
  public:
    // --- built here -------------------------------------------------------------------------
    int CompareVersion(CDevTestSession&, const std::string& a, const std::string& b) override {
        // The qualifier is essential. Inside the class the bare name finds the member and hides
        // the free function; here that would not compile with two arguments, and in the overrides
        // with matching parameters it would call itself without end.
        return custom::CompareVersion(a, b);
    }
    bool CompareVersionField(CDevTestSession&, const std::string& cameraVersion,
                             const std::string& configured) override {
        return custom::CompareVersionField(cameraVersion, configured);
    }
    int CustomizeGatewayLanguage(CDevTestSession& s) override {
        return custom::CustomizeGatewayLanguage(s);
    }
    // The flag is part of the session's member; every caller passes 0.
    int CustomizeOem(CDevTestSession& s, int) override { return custom::CustomizeOem(s); }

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
    // The record is replaced only by a whole print that fits its buffer: a
    // cut JSON text is never left behind.
    void RecordCapabilities(CDevTestSession& s, char* description, int size) override {
        // A negative size would turn into a huge count in the casts to size_t below.
        if (description == nullptr || size <= 0) {
            return;
        }
        // The length is bounded by the buffer, so a description without a terminator is read for
        // `size` bytes and no further.
        std::string record(description, strnlen(description, static_cast<std::size_t>(size)));
        // Works on a copy. When building the record fails the copy is unchanged, and the same text
        // is written back.
        custom::RecordCapabilities(s, record);
        // Strictly less, because the terminator needs a byte: with a size of 1024 a record of 1023
        // bytes is copied, while one of 1024 leaves the buffer as it was.
        if (record.size() < static_cast<std::size_t>(size)) {
            std::memcpy(description, record.c_str(), record.size() + 1);
        }
    }

    // The prompt-sound settings are read when the step runs.
    void LoadVoiceConfig(CDevTestSession&) override {}
    bool CustomizePromptSounds(CDevTestSession& s) override {
        return custom::CustomizePromptSounds(s);
    }

    bool CheckFirmwareReleaseDate(CDevTestSession& s, const std::string& text) override {
        return custom::CheckFirmwareReleaseDate(s, text);
    }
    bool CustomizeRecordStream(CDevTestSession& s, const std::string& stream,
                               std::string& reason) override {
        return custom::CustomizeRecordStream(s, stream, reason);
    }

    bool CustomizeBatteryDisplay(CDevTestSession& s, bool on, std::string& reason) override {
        return custom::CustomizeBatteryDisplay(s, on, reason);
    }

    void StartWifiModuleTestThread(CDevTestSession& s) override {
        custom::StartWifiModuleTestThread(s);
    }
    void StartNetWifiModuleTestThread(CDevTestSession& s) override {
        custom::StartNetWifiModuleTestThread(s);
    }
    void TestWifiModuleSignal(CDevTestSession& s) override { custom::TestWifiModuleSignal(s); }
    void TestNetWifiModuleSignal(CDevTestSession& s) override {
        custom::TestNetWifiModuleSignal(s);
    }
    // The caller's flag is "iCloudSimID is 0": the physical SIM.
    bool CustomizeCellular(CDevTestSession& s, bool physical, std::string& reason) override {
        // True asks the module for the mode "Physical", false for "Auto".
        return custom::CustomizeCellular(s, physical, reason);
    }
    bool FactoryResetStep(CDevTestSession& s) override { return custom::FactoryResetStep(s); }
    int StartSwitchLensTask(CDevTestSession& s) override { return custom::StartSwitchLensTask(s); }

    void LoadSimOperatorHeads(CDevTestSession& s) override { custom::LoadSimOperatorHeads(s); }
    int Test4G(CDevTestSession& s) override { return custom::Test4G(s); }
    int Read4GModuleInfo(CDevTestSession& s, void* record) override {
        // The pointer must lead to a Module4GRecord, as the function casts it without being able
        // to check; null gives -1.
        return custom::Read4GModuleRecord(s, record);
    }

    bool GetBluetoothResult(CDevTestSession& s, std::uint8_t& result) override {
        // Starts as false so that `result` is 0 if the function leaves it unset. The return value
        // says whether the reading worked, `result` what it found.
        bool passed = false;
        const bool read = custom::GetBluetoothResult(s, passed);
        result = passed ? 1 : 0;
        return read;
    }
    int ReadDanaleUid(CDevTestSession& s) override { return custom::ReadDanaleUid(s); }

    int DisableAudioEncoder(CDevTestSession& s, int mode) override {
        return custom::DisableAudioEncoder(s, mode);
    }

    void RunTalkTest(CDevTestSession& s, const std::string& address, const std::string& port,
                     const std::string& soundFile) override {
        custom::RunTalkTest(s, address, port, soundFile);
    }

    void TestBatteryChip(CDevTestSession& s) override { custom::TestBatteryChip(s); }
    int GetGsensorAngles(CDevTestSession& s) override { return custom::GetGsensorAngles(s); }
};

}  // namespace

// Created on the first call, and only once even if threads race for it. It is never deleted, so
// the reference stays valid while other static objects are destroyed at exit.
IModuleTestsProvider& CustomProvider() {
    static Provider* const provider = new Provider();
    return *provider;
}

// The registered address stays good for the life of the process, so there is nothing to release,
// and a repeated call hands over the same pointer.
void InstallCustomProvider() {
    SetModuleTestsProvider(&CustomProvider());
}

}  // namespace custom
