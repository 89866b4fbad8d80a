// Any camera replies to the main window's own camera operations, run by the
// flow's session in main-window mode: no crash, no leak, results in their
// documented sets, and no valid-area PUT after a read that did not parse.
//
// The first byte picks the operation: 0 the valid-area read, 1 the write
// with its read-back, 2 the device information, 3 the camera's identity
// read before a run, 4 the new gateway's, 5 the gateway object's device
// information text (the whole rest of the input). The rest is the session
// fuzzers' reply script (session_fuzz.h). The identity reads stop where
// the run would begin: a run starts only after a readable identity. The
// fuzz build has no GBK charset: only results are checked, never texts.
#include <string>

#include "session/sessionoutput.h"
#include "session/testdevice.h"
#include "session_fuzz.h"

namespace {

using fuzz::Check;
using sessionfuzz::In;

// A gateway object whose device information is the fuzzer's text.
class FuzzGateway final : public ITestDevice {
  public:
    int Reserved0() override { return -1; }
    int CheckSdCard() override { return -1; }
    int BlinkLed() override { return -1; }
    int TalkTest() override { return -1; }
    int QueryResetKey() override { return -1; }
    int QuerySyncKey() override { return -1; }
    int Get4GState() override { return -1; }
    int Reserved7() override { return -1; }
    const char* GetHotspotSsid() override { return ""; }
    int Reserved9() override { return -1; }
    int SetLanguage(const char*) override { return -1; }
    int Reserved11() override { return -1; }
    const char* GetDeviceInfo() override { return info.c_str(); }
    int PrepareWifi() override { return -1; }
    int SetParameters(const char*) override { return -1; }
    int FactoryReset() override { return -1; }
    std::string info;
};

FuzzGateway g_gateway;
int g_runs = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    sessionfuzz::MainWindowSession().SetRunTestsSeam([] {
        ++g_runs;
        return 1;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 6;
    sessionfuzz::Load(data + 1, size - 1);
    CDevTestSession& s = sessionfuzz::MainWindowSession();
    if (mode == 0) {
        const ValidAreaCircle before = s.m_ValidArea;
        const int rc = sessionfuzz::Run([&] { return s.GetValidAreaParams(); });
        Check(In(rc, {0, -1, 404, 401}));
        if (rc != 0) {
            // A failed read keeps the circle.
            Check(s.m_ValidArea.x == before.x && s.m_ValidArea.y == before.y &&
                  s.m_ValidArea.radius == before.radius);
        }
    } else if (mode == 1) {
        const int rc = sessionfuzz::Run([&] { return s.SetValidAreaParams(); }, true);
        Check(In(rc, {0, -1, -2, 404, 401}));
    } else if (mode == 2) {
        std::string version, id, model;
        const int rc = sessionfuzz::Run([&] { return s.QueryDeviceInfo(version, id, model); });
        Check(In(rc, {0, -1}));
    } else if (mode == 3 || mode == 4) {
        const int runs = g_runs;
        const int rc = sessionfuzz::Run(
            [&] { return mode == 3 ? s.FetchDeviceInfoAndRun() : s.FetchGatewayInfoAndRun(); });
        Check(In(rc, {0, -1}));
        const auto& exchanges = sessionfuzz::g_script.exchanges;
        Check(exchanges.size() == 1);
        const bool readable = exchanges[0].result == 0 && !exchanges[0].unreadable;
        if (g_runs != runs) {
            Check(rc == 0 && readable && g_runs == runs + 1);
        }
        if (!readable) {
            Check(rc == -1);
        }
    } else {
        g_gateway.info.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        s.m_pTestDevice = &g_gateway;
        std::string version, id, model;
        const int rc = s.QueryGatewayInfo(version, id, model);
        s.m_pTestDevice = nullptr;
        Check(In(rc, {0, -1}));
    }
    return 0;
}
