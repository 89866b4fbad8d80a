// Any bytes as the camera's replies to the network, radio and time readers
// of the session, and as the SSID of a hotspot profile: no crash, no leak,
// every result in the reader's documented set, the profile text well formed.
#include <string>

#include "session_fuzz.h"

using fuzz::Check;
using sessionfuzz::In;
using sessionfuzz::Run;

namespace {

// The profile's elements nest properly and no text holds a raw '<' or '&'
// that is not an entity.
bool WellFormed(const std::string& xml) {
    std::vector<std::string> open;
    size_t i = xml.find("?>");
    if (i == std::string::npos) {
        return false;
    }
    i += 2;
    while (i < xml.size()) {
        if (xml[i] == '<') {
            const size_t end = xml.find('>', i);
            if (end == std::string::npos) {
                return false;
            }
            std::string tag = xml.substr(i + 1, end - i - 1);
            if (!tag.empty() && tag[0] == '/') {
                if (open.empty() || open.back() != tag.substr(1)) {
                    return false;
                }
                open.pop_back();
            } else {
                open.push_back(tag.substr(0, tag.find(' ')));
            }
            i = end + 1;
        } else if (xml[i] == '&') {
            const size_t end = xml.find(';', i);
            if (end == std::string::npos || end - i > 5) {
                return false;
            }
            i = end + 1;
        } else if (xml[i] == '>') {
            return false;
        } else {
            ++i;
        }
    }
    return open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sessionfuzz::Load(data, size);
    CDevTestSession& s = sessionfuzz::Session();
    const std::initializer_list<int> kRequest = {0, -1, 404, 401};
    Check(In(Run([&] { return s.GetWifiModuleStatus(); }), kRequest));
    Check(In(Run([&] { return s.GetInternetWifiStatus(); }), kRequest));
    Check(In(Run([&] { return s.Check4GModule(); }), {0, -1}));
    Run([&] {
        std::string wired, wireless;
        s.GetDeviceMacs(wired, wireless);
        return 0;
    });
    const int signal = Run([&] { return s.GetStationSignal(); });
    Check(signal >= -1000000 && signal <= 1000000 - 100);
    const int state = Run([&] { return s.GetStationSignalState(); });
    Check(state == 101 || state <= 0);
    Run([&] {
        std::string ssid;
        s.GetWifiSsid(ssid);
        return 0;
    });
    s.m_bRtcOldInterface = size % 2;
    Check(In(Run([&] { return s.SetDeviceTime(); }), {0, -1, -2, -3, -4}));
    Check(Run([&] { return static_cast<int>(s.GetDeviceRtcTime() >= 0); }) == 1);
    std::string local;
    Run([&] {
        s.GetDeviceLocalTime(local);
        return 0;
    });
    std::int64_t pc = 0;
    Check(In(s.ShowSystemTime(local, pc, false), {0, -1}));

    const std::string ssid(reinterpret_cast<const char*>(data), size < 32 ? size : 32);
    Check(WellFormed(CDevTestSession::WlanProfileText(ssid, "12345678")));
    return 0;
}
