// Any bytes as the camera's hotspot list: ScanApList and the judgement in
// the any-hotspot and the named-hotspot mode. No crash, no leak; a true
// list is never empty and matches its signals one to one; a false judgement
// always leaves its failure text.
//
// The first byte picks the operation (0 the list, 1 any mode, 2 named
// mode), the kind and the gateway form of the request; the rest is the
// session fuzzers' reply script (session_fuzz.h).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "custom/wifimodule.h"
#include "pl/path.h"
#include "qvtest/temp_dir.h"
#include "session_fuzz.h"

namespace {

using fuzz::Check;

// Two program folders: one without Quorvex.ini (any hotspot), one naming
// the hotspot.
std::string g_anyFolder;
std::string g_namedFolder;

std::string MakeFolder(const char* name, const char* ini) {
    static const qvtest::TempDir top;
    const std::string dir = top.Path(name);
    if (::mkdir(dir.c_str(), 0700) != 0) {
        std::abort();
    }
    if (ini != nullptr) {
        FILE* f = std::fopen((dir + "/Quorvex.ini").c_str(), "w");
        if (f == nullptr) {
            std::abort();
        }
        std::fputs(ini, f);
        std::fclose(f);
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    g_anyFolder = MakeFolder("any", nullptr);
    g_namedFolder = MakeFolder(
        "named", "[IPCChecParam]\r\nnWiFiNameWayIndex=1\r\nszTestWiFiName=StationAP01\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int op = data[0] % 3;
    const char* kind = (data[0] & 0x10) != 0 ? custom::kNetWifi : custom::kMainWifi;
    CDevTestSession& s = sessionfuzz::Session();
    s.m_bUseTestDevice = (data[0] & 0x20) != 0 ? 1 : 0;
    sessionfuzz::Load(data + 1, size - 1);
    sessionfuzz::g_script.next = 0;
    if (op == 0) {
        std::vector<std::string> ssids;
        std::vector<int> signals;
        std::string error;
        if (custom::ScanApList(s, kind, ssids, signals, error)) {
            Check(!ssids.empty() && ssids.size() == signals.size());
            for (const std::string& ssid : ssids) {
                Check(ssid.size() <= 255);
            }
        } else {
            Check(!error.empty());
        }
        return 0;
    }
    pl::test::SetModuleFileName((op == 1 ? g_anyFolder : g_namedFolder) + "/Quorvex");
    std::string& failure =
        kind == std::string(custom::kMainWifi) ? s.m_sWifiScanInfo : s.m_sNetWifiScanInfo;
    failure.clear();
    if (!custom::TestWifiSignalByScan(s, kind)) {
        Check(!failure.empty());
    }
    return 0;
}
