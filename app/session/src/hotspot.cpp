// The PC's view of a camera's hotspot. This build carries no Wi-Fi backend
// of the PC: the signal cannot be measured, which the callers read as a
// failure code (one log line per run, no box). The profile text is kept as
// the hotspot's connection settings.
#include <cstdio>
#include <string>

#include "session/devtestsession.h"

namespace {

void NoBackendNotice(CDevTestSession& s) {
    if (s.FirstNoticeThisRun("hotspot:backend")) {
        s.Log("无线网卡控制不可用，无法测量设备热点信号");
    }
}

std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

int CDevTestSession::QueryHotspotSignal(const std::string& ssid) {
    (void)ssid;
    NoBackendNotice(*this);
    return 102;
}

int CDevTestSession::ConnectDeviceHotspot(const std::string& ssid) {
    if (ssid.empty()) {
        return 101;
    }
    NoBackendNotice(*this);
    return 102;
}

void CDevTestSession::DeleteWlanProfiles() {
    // Nothing was created: the program deletes only connections it made.
}

std::string CDevTestSession::WlanProfileText(std::string_view ssid, std::string_view passphrase) {
    std::string hex;
    for (const char c : ssid) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(c)));
        hex += two;
    }
    const std::string name = XmlEscaped(ssid);
    const std::string t = "\t\t";
    std::string x =
        "<?xml version=\"1.0\"?>"
        "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">";
    x += t + "<name>" + name + "</name>";
    x += t + "<SSIDConfig>" + t + "<SSID>" + t + "<hex>" + hex + "</hex>" + t + "<name>" + name +
         "</name>" + t + "</SSID>" + t + "</SSIDConfig>";
    x += t + "<connectionType>ESS</connectionType>";
    x += t + "<connectionMode>auto</connectionMode>";
    x += t + "<MSM>" + t + "<security>" + t + "<authEncryption>" + t +
         "<authentication>WPA2PSK</authentication>" + t + "<encryption>AES</encryption>" + t +
         "<useOneX>false</useOneX>" + t + "</authEncryption>";
    x += t + "<sharedKey>" + t + "<keyType>passPhrase</keyType>" + t +
         "<protected>false</protected>" + t + "<keyMaterial>" + t + XmlEscaped(passphrase) + t +
         "</keyMaterial>" + t + "</sharedKey>";
    x += t + "</security>" + t + "</MSM>" + t + "</WLANProfile>";
    return x;
}
