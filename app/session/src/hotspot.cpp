// The PC's view of a camera's hotspot: its signal as the PC receives it,
// either read for the named network or measured through a connection the
// session adds for the hotspot. The PC's Wi-Fi is an IWifiBackend (the
// station program installs NetworkManager's); the session keeps the
// connections it added and deletes only those, so the station's own Wi-Fi
// connections survive every camera.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pl/secrets.h"
#include "pl/sync.h"
#include "pl/usermessage.h"
#include "session/devtestsession.h"
#include "session/wifibackendslot.h"

namespace {

constexpr const char* kPassphraseEntry = "HotspotPassphrase";

pl::CriticalSection& FactoryLock() {
    static pl::CriticalSection lock;
    return lock;
}
WifiBackendFactory& Factory() {
    static WifiBackendFactory factory;  // FactoryLock
    return factory;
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

int Clamped(int dbm) {
    return std::clamp(dbm, -100, 0);
}

}  // namespace

void SetWifiBackendFactory(WifiBackendFactory factory) {
    pl::Lock<pl::CriticalSection> lock(FactoryLock());
    Factory() = std::move(factory);
}

std::shared_ptr<pcdev::IWifiBackend> MakeWifiBackend() {
    WifiBackendFactory factory;
    {
        pl::Lock<pl::CriticalSection> lock(FactoryLock());
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}

// What the hotspot functions keep between rounds.
struct CDevTestSession::HotspotLink {
    std::shared_ptr<pcdev::IWifiBackend> backend;
    bool opened = false;
    bool listed = false;
    std::vector<std::string> interfaces;
    bool connected = false;
    bool profileCreated = false;
    std::vector<std::string> created;  // connections this session added
};

namespace {

CDevTestSession::HotspotLink& Link(CDevTestSession& s) {
    if (!s.m_hotspot) {
        s.m_hotspot = std::make_shared<CDevTestSession::HotspotLink>();
    }
    return *s.m_hotspot;
}

// The backend, opened; nullptr (with one log line per run) when the PC's
// Wi-Fi cannot be used at all.
pcdev::IWifiBackend* OpenedBackend(CDevTestSession& s, int& failure) {
    CDevTestSession::HotspotLink& link = Link(s);
    if (!link.backend) {
        link.backend = MakeWifiBackend();
    }
    failure = 0;
    if (link.backend && !link.opened) {
        failure = link.backend->Open();
        link.opened = failure == pcdev::kWifiOk;
    }
    if (!link.backend || failure == pcdev::kWifiUnavailable) {
        if (s.FirstNoticeThisRun("hotspot:backend")) {
            std::string line = "无线网卡控制不可用，无法测量设备热点信号";
            if (link.backend) {
                const pcdev::WifiError e = link.backend->LastError();
                line += ": " + e.description;
                if (!e.system.empty()) {
                    line += " (" + e.system + ")";
                }
            }
            s.Log(line);
        }
        return nullptr;
    }
    return link.opened ? link.backend.get() : nullptr;
}

}  // namespace

void CDevTestSession::SetWifiBackend(std::shared_ptr<pcdev::IWifiBackend> backend) {
    HotspotLink& link = Link(*this);
    link.backend = std::move(backend);
    link.opened = false;
    link.listed = false;
    link.interfaces.clear();
}

int CDevTestSession::QueryHotspotSignal(const std::string& ssid) {
    int failure = 0;
    pcdev::IWifiBackend* wifi = OpenedBackend(*this, failure);
    if (wifi == nullptr) {
        if (failure != 0 && failure != pcdev::kWifiUnavailable) {
            const pcdev::WifiError e = m_hotspot->backend->LastError();
            pl::ShowUserMessage(e.system + ":" + e.description, "", pl::MB_OK);
        }
        return 102;
    }
    int dbm = 0;
    const int r = wifi->ReadNetworkSignal(ssid, dbm);
    if (r == pcdev::kWifiOk) {
        return Clamped(dbm);
    }
    if (r == pcdev::kWifiNotVisible) {
        // Not received at all: the weakest level there is.
        Log("搜索不到该设备的无线热点");
        return -100;
    }
    if (r == pcdev::kWifiUnavailable) {
        if (FirstNoticeThisRun("hotspot:backend")) {
            Log("无线网卡控制不可用，无法测量设备热点信号: " + wifi->LastError().description);
        }
        return 102;
    }
    const pcdev::WifiError e = wifi->LastError();
    pl::ShowUserMessage(e.system + ":" + e.description, "", pl::MB_OK);
    return 102;
}

int CDevTestSession::ConnectDeviceHotspot(const std::string& ssid) {
    // 1.
    if (ssid.empty()) {
        return 101;
    }
    // 2.
    int failure = 0;
    pcdev::IWifiBackend* wifi = OpenedBackend(*this, failure);
    if (wifi == nullptr) {
        return 102;
    }
    HotspotLink& link = *m_hotspot;
    // 3. The interfaces are enumerated once; an empty list stays empty.
    if (!link.listed) {
        if (wifi->ListInterfaces(link.interfaces) != pcdev::kWifiOk) {
            link.interfaces.clear();
            return 103;
        }
        link.listed = true;
    }
    if (link.interfaces.empty()) {
        Log("不存在无线网卡");
        return 104;
    }
    const std::string& iface = link.interfaces.front();
    // 4.
    std::vector<pcdev::WifiNetwork> networks;
    if (wifi->ListNetworks(iface, networks) != pcdev::kWifiOk) {
        return 105;
    }
    if (networks.empty()) {
        Log("附近没有无线网络");
        return 106;
    }
    // 5.
    const auto found = std::find_if(networks.begin(), networks.end(), [&](const auto& n) {
        return pcdev::SsidEqualsIgnoringCase(n.ssid, ssid);
    });
    if (found == networks.end()) {
        Log("搜索不到该设备的无线热点");
        return 107;
    }
    // 6. The passphrase is a secret of the station: without it no
    //    connection is added.
    if (!link.profileCreated) {
        const std::optional<std::string> passphrase = pl::Secret(kPassphraseEntry);
        if (!passphrase || passphrase->empty()) {
            Log(std::string("未设置热点密码 ") + kPassphraseEntry + "，无法连接设备热点");
            return 108;
        }
        // The network's own SSID bytes: the camera's text may differ in
        // letter case, which a connection would not match on the air.
        std::string connection;
        link.profileCreated =
            wifi->AddConnection(iface, found->ssid, *passphrase, connection) == pcdev::kWifiOk;
        if (link.profileCreated) {
            link.created.push_back(connection);
        }
    }
    // 7. The connection the list entry reported (none on the first round
    //    for a new hotspot: the list was read before it was added).
    if (!link.connected && link.profileCreated) {
        if (wifi->Activate(iface, found->connection) != pcdev::kWifiOk) {
            Log("设备热点存在但连接失败，可尝试手动连接");
            return 108;
        }
        Log("设备热点连接成功");
        link.connected = true;
    }
    // Without a connection of its own the interface is on another network
    // or none: its level would not be the hotspot's.
    if (!link.connected) {
        Log("设备热点存在但连接失败，可尝试手动连接");
        return 108;
    }
    // 8. Only while the interface is still linked to the hotspot; a link
    //    that went elsewhere is made again on the next round.
    int dbm = 0;
    const int read = wifi->ReadLinkSignal(iface, found->ssid, dbm);
    if (read != pcdev::kWifiOk) {
        if (read == pcdev::kWifiFailed) {
            link.connected = false;
        }
        return 109;
    }
    return Clamped(dbm);
}

void CDevTestSession::DeleteWlanProfiles() {
    // Only the connections this session added: the station's own Wi-Fi
    // connections are not the program's to delete.
    if (!m_hotspot || !m_hotspot->backend || !m_hotspot->opened) {
        return;
    }
    for (const std::string& connection : m_hotspot->created) {
        if (m_hotspot->backend->DeleteConnection(connection) != pcdev::kWifiOk) {
            Log("删除设备热点连接失败: " + m_hotspot->backend->LastError().description);
        }
    }
    m_hotspot->created.clear();
}

void CDevTestSession::ClearHotspotFlags() {
    if (m_hotspot) {
        m_hotspot->connected = false;
        m_hotspot->profileCreated = false;
    }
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
