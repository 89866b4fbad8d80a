// A stand-in of the gateway test-device library for the session tests. It
// offers the two exports; GetTestDeviceNVRObject adds the four texts it
// received, one per line, to the file named by QV_TESTDEVICE_RECORD (test
// data only) and hands out an object whose every operation answers 0, or,
// while QV_TESTDEVICE_REFUSE is set, adds the line "refused" and makes
// none; DeleteTestDeviceNVRObject adds the line "deleted" to that file.
#include <cstdio>
#include <cstdlib>

#include "session/testdevice.h"

namespace {

class PluginDevice final : public ITestDevice {
  public:
    int Reserved0() override { return 0; }
    int CheckSdCard() override { return 0; }
    int BlinkLed() override { return 0; }
    int TalkTest() override { return 0; }
    int QueryResetKey() override { return 0; }
    int QuerySyncKey() override { return 0; }
    int Get4GState() override { return 0; }
    int Reserved7() override { return 0; }
    const char* GetHotspotSsid() override { return "PLUGIN-SSID"; }
    int Reserved9() override { return 0; }
    int SetLanguage(const char*) override { return 0; }
    int Reserved11() override { return 0; }
    const char* GetDeviceInfo() override { return "{}"; }
    int PrepareWifi() override { return 0; }
    int SetParameters(const char*) override { return 0; }
    int FactoryReset() override { return 0; }
    ~PluginDevice() = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool GetTestDeviceNVRObject(
    ITestDevice** object, const char* ip, const char* port, const char* user,
    const char* password) {
    const bool refuse = std::getenv("QV_TESTDEVICE_REFUSE") != nullptr;
    if (const char* record = std::getenv("QV_TESTDEVICE_RECORD")) {
        if (FILE* f = std::fopen(record, "a")) {
            if (refuse) {
                std::fputs("refused\n", f);
            } else {
                std::fprintf(f, "%s\n%s\n%s\n%s\n", ip, port, user, password);
            }
            std::fclose(f);
        }
    }
    if (refuse) {
        return false;
    }
    *object = new PluginDevice;
    return true;
}

extern "C" __attribute__((visibility("default"))) bool DeleteTestDeviceNVRObject(
    ITestDevice** object) {
    delete static_cast<PluginDevice*>(*object);
    *object = nullptr;
    if (const char* record = std::getenv("QV_TESTDEVICE_RECORD")) {
        if (FILE* f = std::fopen(record, "a")) {
            std::fputs("deleted\n", f);
            std::fclose(f);
        }
    }
    return true;
}
