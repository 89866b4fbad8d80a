// Any camera reply and any identity texts to the main window's records and
// factory checks, run by the flow's session in main-window mode: no crash,
// no leak, results in their documented sets.
//
// The first byte picks the operation: 0 the station signal, 1 the MACs,
// 2 the hotspot SSID (replies from the session fuzzers' script,
// session_fuzz.h), 3 the factory server's reply judgement and the quoted
// text, 4 the capability bits, the type rules and the extended ID over
// arbitrary capability texts and settings, 5 the handshake's upper-case
// copy. The fuzz build has no GBK charset: only results are checked.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "pl/path.h"
#include "pl/profile.h"
#include "production/factory.h"
#include "qvtest/temp_dir.h"
#include "session/sessionoutput.h"
#include "session/uppercopy.h"
#include "session_fuzz.h"

namespace {

using fuzz::Check;
using sessionfuzz::In;

std::string g_folder;

// The configured device type of Quorvex.ini, written only when it changes.
void SetDevType(const std::string& type) {
    static std::string current = "?";
    if (type == current) {
        return;
    }
    current = type;
    const std::string path = g_folder + "/Quorvex.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    const std::string text = "[IPCChecParam]\r\nsDevType=" + type + "\r\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    pl::test::ClearProfileCache();
}

std::string Take(const uint8_t*& data, size_t& size, size_t n) {
    n = n < size ? n : size;
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
}

void CapabilitiesAndRules(const uint8_t* data, size_t size) {
    static const char* kTypes[] = {"",
                                   "4G",
                                   "4G-Cat1",
                                   "Wire",
                                   "Wire_Wireless",
                                   "Wireless",
                                   "Wireless_Panoramic",
                                   "GateWay",
                                   "IPC_Router",
                                   "T9M-4G",
                                   "T9M-2",
                                   "T9M-3"};
    static const char* kTexts[] = {"", "true", "false", "TRUE", "\"true\""};
    if (size < 13) {
        return;
    }
    CDevTestSession& s = sessionfuzz::MainWindowSession();
    SetDevType(kTypes[data[0] % std::size(kTypes)]);
    s.iDeviceTypeIndex = data[1] % 5;
    s.m_bIsGateway = data[2] & 1;
    s.m_run.bLinkvisualDev = (data[2] >> 1) & 1;
    s.m_run.bUseExtendUID = (data[2] >> 2) & 1;
    for (int i = 0; i < 14; ++i) {
        s.m_sCapability[i] = i < 9 ? kTexts[data[3 + i % 10] % std::size(kTexts)] : "";
    }
    data += 13;
    size -= 13;
    const std::string id = Take(data, size, 40);
    sessionfuzz::Load(data, size);  // the module checks' replies
    s.m_bPrintAllowed = 1;

    const int mask = s.GetSearchCapabilityBits();
    Check(mask >= -1 && mask <= 511);
    const int rules = sessionfuzz::Run([&] { return s.CheckDeviceTypeRules(); });
    Check(In(rules, {0, -1}));
    std::string extended;
    sessionfuzz::Run([&] {
        extended = s.MakeExtendedId(id);
        return 0;
    });
    Check(extended == s.m_sExtendId);
    if (!extended.empty()) {
        Check(extended.size() == id.size() + 10 && extended[0] == 'E' &&
              extended.compare(10, std::string::npos, id) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sessionfuzz::Initialize();
    static const qvtest::TempDir folder;
    g_folder = folder.path();
    pl::test::SetModuleFileName(g_folder + "/Quorvex");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 6;
    ++data;
    --size;
    CDevTestSession& s = sessionfuzz::MainWindowSession();
    switch (mode) {
        case 0: {
            sessionfuzz::Load(data, size);
            const int rc = sessionfuzz::Run([&] { return s.GetStationSignal(); });
            // A signal (never positive) or the failed request's 101.
            Check(rc <= 0 || rc == 101);
            break;
        }
        case 1: {
            sessionfuzz::Load(data, size);
            std::string wired, wireless;
            sessionfuzz::Run([&] {
                s.GetDeviceMacs(wired, wireless);
                return 0;
            });
            break;
        }
        case 2: {
            sessionfuzz::Load(data, size);
            std::string ssid;
            sessionfuzz::Run([&] {
                s.GetWifiSsid(ssid);
                return 0;
            });
            break;
        }
        case 3: {
            const std::string text(reinterpret_cast<const char*>(data), size);
            const auto failure = JudgeFactoryReply(text);
            (void)failure;
            const std::string quoted = ExtractQuotedText(text);
            Check(quoted.size() + 2 <= text.size() || quoted.empty());
            Check(quoted.empty() || text.find(quoted) != std::string::npos);
            break;
        }
        case 4:
            CapabilitiesAndRules(data, size);
            break;
        default: {
            const std::string text(reinterpret_cast<const char*>(data), size);
            const size_t length = size > 0 ? data[0] % (size + 1) : 0;
            std::string out(length + 1, '#');
            ToUpperCopy(text.data(), length, out.data());
            Check(out[length] == '\0');
            for (size_t i = 0; i < length; ++i) {
                const char c = text[i];
                Check(out[i] == (c >= 'a' && c <= 'z' ? c - 32 : c));
            }
            break;
        }
    }
    return 0;
}
