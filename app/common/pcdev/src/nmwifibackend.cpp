// The NetworkManager backend of IWifiBackend (see pcdev/nmwifibackend.h).
//
// Connections the backend adds are kept in memory where the service offers
// it (AddConnection2 with the in-memory flag, else AddConnectionUnsaved);
// only a service with neither stores a normal connection, which the session
// deletes again like every connection it added.
#include "pcdev/nmwifibackend.h"

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "pcdev/sdbusconn.h"
#include "pl/codepage.h"
#include "pl/process.h"
#include "pl/sync.h"
#include "pl/time.h"

namespace pcdev {
namespace {

// Finds Wi-Fi cards and networks, and adds, starts and deletes hotspot connections through
// NetworkManager's D-Bus interface; signal strengths come from running iw instead. Open sets up
// the one bus connection that the later calls share. ListInterfaces must follow it, because it
// fills the map from interface name to device path that ListNetworks and Activate look up.
// ListNetworks pairs each access point with a stored connection, whose path, or the one from
// AddConnection, goes to Activate. Failures pass through Fail, which keeps the texts for
// LastError.
constexpr const char* kNm = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsIface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kConnectionIface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kNmDeviceIface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWirelessIface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPointIface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr std::uint32_t kActiveActivated = 2;
// From this state on the connection is going down or is down already; AwaitActivated compares with
// >= to catch both.
constexpr std::uint32_t kActiveDeactivating = 3;
constexpr pl::DWORD kActivationPollMs = 250;
constexpr pl::DWORD kActivationLimitMs = 20000;
// The one error that makes AddConnection try an older method instead of giving up.
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr std::uint32_t kDeviceTypeWifi = 2;
// AddConnection2: keep the connection in memory, and do not let the
// service start it by itself.
constexpr std::uint32_t kAddInMemory = 0x2;
// Together with the in-memory flag this makes 0x22. The settings also say autoconnect false, which
// covers the two older methods that take no flags.
constexpr std::uint32_t kAddBlockAutoconnect = 0x20;
// A scan dump holds some KiB per access point in the air: dozens of them
// on a factory floor.
constexpr std::size_t kIwOutputBound = 4 * 1024 * 1024;
constexpr pl::DWORD kIwTimeLimitMs = 5000;

// Releases a reply on every way out. Strings and byte arrays read from a message point into it, so
// they must be copied before the Reply goes out of scope.
struct Reply {
    sd_bus_message* m = nullptr;
    ~Reply() { sd_bus_message_unref(m); }
};
// Frees the texts sd-bus puts into the error. Utf8ToText has to copy the message while this object
// is alive.
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
};

// A call can fail without an error message from the bus; the null text then becomes an empty one.
std::string Utf8ToText(const char* utf8) {
    return utf8 != nullptr ? pl::cp::Convert(utf8, pl::cp::UTF8, pl::cp::ACP) : std::string();
}

// "ao" into paths.
int ReadPaths(sd_bus_message* m, std::vector<std::string>& paths) {
    int r = sd_bus_message_enter_container(m, 'a', "o");
    if (r < 0) {
        return r;
    }
    const char* path = nullptr;
    // The read returns 0 at the end of the array and a negative errno on failure. Paths read
    // before a failure stay in the vector.
    while ((r = sd_bus_message_read(m, "o", &path)) > 0) {
        paths.emplace_back(path);
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// The 802-11-wireless "ssid" of a connection's settings ("a{sa{sv}}");
// false when it has none.
int ReadSettingsSsid(sd_bus_message* m, std::string& ssid, bool& found) {
    // A connection without an SSID, a wired one for example, is not an error: the result is
    // non-negative and found stays false.
    found = false;
    int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
        const char* group = nullptr;
        if ((r = sd_bus_message_read(m, "s", &group)) < 0) {
            return r;
        }
        const bool wireless = std::strcmp(group, "802-11-wireless") == 0;
        if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) {
            return r;
        }
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((r = sd_bus_message_read(m, "s", &key)) < 0) {
                return r;
            }
            const char* contents = nullptr;
            // Only looks at the variant's signature, so the value can still be entered or skipped
            // below.
            if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) {
                return r;
            }
            // The group is checked along with the key, so an "ssid" entry in another group is not
            // taken. The type check keeps the array read from failing on an unexpected value.
            if (wireless && std::strcmp(key, "ssid") == 0 && contents != nullptr &&
                std::strcmp(contents, "ay") == 0) {
                if ((r = sd_bus_message_enter_container(m, 'v', "ay")) < 0) {
                    return r;
                }
                const void* bytes = nullptr;
                std::size_t size = 0;
                if ((r = sd_bus_message_read_array(m, 'y', &bytes, &size)) < 0) {
                    return r;
                }
                // An SSID is raw bytes and need not be UTF-8 or free of zero bytes, hence the
                // explicit size. The copy is needed because bytes points into the message.
                ssid.assign(static_cast<const char*>(bytes), size);
                found = true;
                if ((r = sd_bus_message_exit_container(m)) < 0) {
                    return r;
                }
            } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
                return r;
            }
            // Works only because both branches above consumed the whole variant; sd-bus does not
            // leave a container that has unread content.
            if ((r = sd_bus_message_exit_container(m)) < 0) {
                return r;
            }
        }
        // Closes the group's entry array first and then the group itself, before the next group is
        // entered.
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// Runs the steps in order up to the first failure (sd-bus's negative
// errno), which it returns.
template <class... Steps>
int InOrder(Steps&&... steps) {
    // The && fold stops at the first negative result, so later steps are never run. That is why
    // steps are passed as callables: plain calls as arguments would all run before this function
    // starts. With no failure, the last step's result is returned.
    int r = 0;
    (void)(((r = steps()) >= 0) && ...);
    return r;
}

// One "{sv}" entry of a settings group; `value` appends the variant's value.
template <class Value>
int AppendEntry(sd_bus_message* m, const char* key, const char* type, Value value) {
    // The containers nest as entry, then variant, and close in reverse order. For "autoconnect"
    // with type "b" the message gains the key, a variant of signature "b" and the value inside it.
    // type must match what value appends, or sd-bus refuses the step.
    return InOrder([&] { return sd_bus_message_open_container(m, 'e', "sv"); },
                   [&] { return sd_bus_message_append(m, "s", key); },
                   [&] { return sd_bus_message_open_container(m, 'v', type); }, value,
                   [&] { return sd_bus_message_close_container(m); },
                   [&] { return sd_bus_message_close_container(m); });
}
int AppendText(sd_bus_message* m, const char* key, const std::string& value) {
    return AppendEntry(m, key, "s", [&] { return sd_bus_message_append(m, "s", value.c_str()); });
}
int AppendFlag(sd_bus_message* m, const char* key, bool value) {
    // sd-bus takes a D-Bus boolean as an int in its variable arguments.
    return AppendEntry(m, key, "b", [&] { return sd_bus_message_append(m, "b", value ? 1 : 0); });
}

// One "{sa{sv}}" group; `entries` appends its entries.
template <class Entries>
int AppendGroup(sd_bus_message* m, const char* group, Entries entries) {
    // Same nesting as AppendEntry one level up: an entry with the group's name and an array that
    // holds the "{sv}" entries. entries itself is usually another InOrder, so a failure deep
    // inside comes back out through both.
    return InOrder([&] { return sd_bus_message_open_container(m, 'e', "sa{sv}"); },
                   [&] { return sd_bus_message_append(m, "s", group); },
                   [&] { return sd_bus_message_open_container(m, 'a', "{sv}"); }, entries,
                   [&] { return sd_bus_message_close_container(m); },
                   [&] { return sd_bus_message_close_container(m); });
}

// The connection's name as the PC's network tools show it: D-Bus texts are
// UTF-8, so only the SSID's printable ASCII is kept.
std::string ConnectionName(const std::string& ssid) {
    std::string name = "Quorvex hotspot ";
    // Works byte by byte, so a Chinese character of three UTF-8 bytes becomes three underscores.
    // Bytes from 0x80 up fail one of the two comparisons whether char is signed or not. The real
    // SSID goes into the settings separately and unchanged.
    for (const char c : ssid) {
        name += c >= 0x20 && c < 0x7F ? c : '_';
    }
    return name;
}

std::string NewUuid() {
    // An empty string reports that no random bytes were available; AppendHotspotSettings turns it
    // into an error.
    sd_id128_t id;
    if (sd_id128_randomize(&id) < 0) {
        return {};
    }
    // 32 hex digits, four hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  id.bytes[0], id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4], id.bytes[5],
                  id.bytes[6], id.bytes[7], id.bytes[8], id.bytes[9], id.bytes[10], id.bytes[11],
                  id.bytes[12], id.bytes[13], id.bytes[14], id.bytes[15]);
    return text;
}

// The settings of a hotspot connection: WPA-PSK, bound to the interface,
// never started by the service itself, and never the PC's default route
// (the station's own network keeps it).
int AppendHotspotSettings(sd_bus_message* m, const std::string& iface, const std::string& ssid,
                          const std::string& passphrase) {
    // Made before anything is appended, so a failure here leaves the message untouched.
    const std::string uuid = NewUuid();
    if (uuid.empty()) {
        return -EIO;
    }
    // These lambdas only describe the groups. They run later, when AppendGroup has opened the
    // group's container; calling one earlier would append its entries at the wrong level.
    const auto connection = [&] {
        return InOrder([&] { return AppendText(m, "id", ConnectionName(ssid)); },
                       [&] { return AppendText(m, "type", "802-11-wireless"); },
                       [&] { return AppendText(m, "uuid", uuid); },
                       [&] { return AppendText(m, "interface-name", iface); },
                       [&] { return AppendFlag(m, "autoconnect", false); });
    };
    const auto wireless = [&] {
        return InOrder(
            [&] {
                // The SSID goes in as a byte array, which keeps bytes that a D-Bus string, being
                // UTF-8, could not carry.
                return AppendEntry(m, "ssid", "ay", [&] {
                    return sd_bus_message_append_array(m, 'y', ssid.data(), ssid.size());
                });
            },
            [&] { return AppendText(m, "mode", "infrastructure"); },
            [&] { return AppendFlag(m, "hidden", true); });
    };
    const auto security = [&] {
        return InOrder([&] { return AppendText(m, "key-mgmt", "wpa-psk"); },
                       [&] { return AppendText(m, "psk", passphrase); });
    };
    // The address comes from the hotspot by DHCP, but never-default keeps a gateway it announces
    // from taking over the PC's other traffic.
    const auto ipv4 = [&] {
        return InOrder([&] { return AppendText(m, "method", "auto"); },
                       [&] { return AppendFlag(m, "never-default", true); });
    };
    const auto ipv6 = [&] { return AppendText(m, "method", "ignore"); };
    // The finished message part has the signature "a{sa{sv}}", the first argument of all three
    // methods that AddConnection tries.
    return InOrder([&] { return sd_bus_message_open_container(m, 'a', "{sa{sv}}"); },
                   [&] { return AppendGroup(m, "connection", connection); },
                   [&] { return AppendGroup(m, "802-11-wireless", wireless); },
                   [&] { return AppendGroup(m, "802-11-wireless-security", security); },
                   [&] { return AppendGroup(m, "ipv4", ipv4); },
                   [&] { return AppendGroup(m, "ipv6", ipv6); },
                   [&] { return sd_bus_message_close_container(m); });
}

// Holds the bus connection, the device paths of the last ListInterfaces and the last error. It has
// no lock of its own, so calls on one object must not overlap.
class NetworkManagerWifi final : public IWifiBackend {
  public:
    explicit NetworkManagerWifi(IwRunner iw) : m_iw(std::move(iw)) {}
    ~NetworkManagerWifi() override { CloseBus(m_bus); }

    int Open() override {
        // Repeated calls are cheap, which lets ReadNetworkSignal open the backend itself each
        // time.
        if (m_bus != nullptr) {
            return kWifiOk;
        }
        sd_bus* bus = nullptr;
        const int r = OpenStationBus(&bus);
        if (r < 0) {
            return Fail(kWifiUnavailable, std::strerror(-r), "无法连接系统总线");
        }
        Reply reply;
        Error error;
        int has = 0;
        // Asks the bus, not NetworkManager, whether the service's name has an owner. A machine
        // with a working bus but no running service is thus told apart here, before any real call.
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error.e, &reply.m, "s",
                               kNm) < 0 ||
            sd_bus_message_read(reply.m, "b", &has) < 0 || has == 0) {
            CloseBus(bus);
            return Fail(kWifiUnavailable, Utf8ToText(error.e.message), "网络管理服务未运行");
        }
        // Stored only after all checks passed, so a non-null m_bus means the service was running
        // when the connection was opened. After a failure Open can simply be called again.
        m_bus = bus;
        return kWifiOk;
    }

    int ListInterfaces(std::vector<std::string>& interfaces) override {
        interfaces.clear();
        if (m_bus == nullptr) {
            return Fail(kWifiUnavailable, "", "网络管理服务未连接");
        }
        std::vector<std::string> devices;
        if (int r = CallPaths(kNmPath, kNm, "GetDevices", devices); r != kWifiOk) {
            return r;
        }
        // Cleared only once the new device list is in, so a failed call leaves the former paths
        // usable.
        m_devices.clear();
        for (const std::string& device : devices) {
            std::uint32_t type = 0;
            // A device that cannot be read, for instance one just unplugged, is passed over like
            // one of another type; a single bad device does not fail the listing.
            if (!GetUint(device, kNmDeviceIface, "DeviceType", type) || type != kDeviceTypeWifi) {
                continue;
            }
            std::string name;
            if (!GetText(device, kNmDeviceIface, "Interface", name) || name.empty()) {
                continue;
            }
            // Later calls get the interface by name, while the D-Bus methods want the object path.
            m_devices[name] = device;
            interfaces.push_back(name);
        }
        return kWifiOk;
    }

    int ListNetworks(const std::string& iface, std::vector<WifiNetwork>& networks) override {
        networks.clear();
        const std::string* device = Device(iface);
        if (device == nullptr) {
            return kWifiFailed;
        }
        std::vector<std::string> points;
        if (int r = CallPaths(*device, kWirelessIface, "GetAllAccessPoints", points);
            r != kWifiOk) {
            return r;
        }
        // Read once before the loop, so the stored connections are not queried again for every
        // access point.
        std::vector<std::pair<std::string, std::string>> known;  // SSID, connection
        if (int r = KnownConnections(known); r != kWifiOk) {
            return r;
        }
        for (const std::string& point : points) {
            WifiNetwork network;
            if (!GetBytes(point, kAccessPointIface, "Ssid", network.ssid)) {
                continue;  // the access point went away meanwhile
            }
            // SSIDs are compared byte for byte, and the first stored connection that fits wins.
            // Without a match network.connection stays as it was created.
            for (const auto& [ssid, connection] : known) {
                if (ssid == network.ssid) {
                    network.connection = connection;
                    break;
                }
            }
            networks.push_back(std::move(network));
        }
        return kWifiOk;
    }

    int AddConnection(const std::string& iface, const std::string& ssid,
                      const std::string& passphrase, std::string& connection) override {
        connection.clear();
        if (m_bus == nullptr) {
            return Fail(kWifiUnavailable, "", "网络管理服务未连接");
        }
        // The passphrase exists only inside these messages; they are
        // released before anything is reported.
        const char* methods[] = {"AddConnection2", "AddConnectionUnsaved", "AddConnection"};
        // Newest method first. A service that lacks AddConnection2 answers UnknownMethod and gets
        // AddConnectionUnsaved, then AddConnection; any other error ends the attempt at once, as
        // the method exists but refused the settings.
        for (const char* method : methods) {
            // AddConnection2 also takes its flags and an empty option list.
            const bool withFlags = std::strcmp(method, "AddConnection2") == 0;
            // Built anew for each attempt, because the method name is fixed when a message is
            // created and a sent message cannot be changed.
            Reply call;
            int r = InOrder(
                [&] {
                    return sd_bus_message_new_method_call(m_bus, &call.m, kNm, kSettingsPath,
                                                          kSettingsIface, method);
                },
                [&] { return AppendHotspotSettings(call.m, iface, ssid, passphrase); },
                [&] {
                    // The 0 is the element count of an empty "a{sv}". The older methods take only
                    // the settings, so for them this step does nothing and reports success.
                    return !withFlags
                               ? 0
                               : sd_bus_message_append(call.m, "ua{sv}",
                                                       kAddInMemory | kAddBlockAutoconnect, 0);
                });
            if (r < 0) {
                return Fail(kWifiFailed, std::strerror(-r), "无法组成热点连接的设置");
            }
            Reply reply;
            Error error;
            // A timeout of 0 selects sd-bus's default limit.
            r = sd_bus_call(m_bus, call.m, 0, &error.e, &reply.m);
            if (r < 0 && sd_bus_error_has_name(&error.e, kUnknownMethod)) {
                continue;
            }
            if (r < 0) {
                return Fail(kWifiFailed, Utf8ToText(error.e.message), "网络管理服务拒绝了热点连接");
            }
            const char* path = nullptr;
            if (sd_bus_message_read(reply.m, "o", &path) < 0 || path == nullptr) {
                return Fail(kWifiFailed, "", "网络管理服务的应答无法读取");
            }
            // path points into the reply, which is released on return, so the caller gets a copy.
            // This object path is what Activate and DeleteConnection expect.
            connection = path;
            return kWifiOk;
        }
        // Reached only when all three methods were unknown to the service.
        return Fail(kWifiFailed, "", "网络管理服务不能添加连接");
    }

    int Activate(const std::string& iface, const std::string& connection) override {
        // Device also checks m_bus, so no separate test is needed before the call below.
        const std::string* device = Device(iface);
        if (device == nullptr) {
            return kWifiFailed;
        }
        if (connection.empty()) {
            return Fail(kWifiFailed, "", "该网络没有可用的连接");
        }
        Reply reply;
        Error error;
        const char* active = nullptr;
        // The "/" stands for no particular access point and leaves the choice to NetworkManager.
        // Success only means that the activation has begun.
        if (sd_bus_call_method(m_bus, kNm, kNmPath, kNm, "ActivateConnection", &error.e, &reply.m,
                               "ooo", connection.c_str(), device->c_str(), "/") < 0) {
            return Fail(kWifiFailed, Utf8ToText(error.e.message), "网络管理服务拒绝了连接");
        }
        if (sd_bus_message_read(reply.m, "o", &active) <= 0 || active == nullptr) {
            return Fail(kWifiFailed, "", "网络管理服务的应答无法读取");
        }
        // The returned path names the running activation, not the stored connection, and its State
        // is what gets polled.
        return AwaitActivated(active);
    }

    int ReadLinkSignal(const std::string& iface, const std::string& ssid, int& dbm) override {
        std::string out;
        // Asks iw about the interface by name, so this works without a bus connection or an
        // earlier ListInterfaces.
        if (int r = RunIw({"dev", iface, "link"}, out); r != kWifiOk) {
            return r;
        }
        // Fails as well when the card is connected to a different SSID, so a strong signal from
        // another network is not reported as the hotspot's.
        if (!ParseIwLinkSignal(out, ssid, dbm)) {
            return Fail(kWifiFailed, "", "无线网卡未连接到设备热点或没有信号强度");
        }
        return kWifiOk;
    }

    int DeleteConnection(const std::string& connection) override {
        if (m_bus == nullptr) {
            return Fail(kWifiUnavailable, "", "网络管理服务未连接");
        }
        Error error;
        // Addressed to the connection's own object, so the path must be one that AddConnection or
        // ListNetworks gave out.
        if (sd_bus_call_method(m_bus, kNm, connection.c_str(), kConnectionIface, "Delete", &error.e,
                               nullptr, "") < 0) {
            return Fail(kWifiFailed, Utf8ToText(error.e.message), "删除热点连接失败");
        }
        return kWifiOk;
    }

    int ReadNetworkSignal(const std::string& ssid, int& dbm) override {
        // Needs no preparation by the caller: it opens the bus if necessary and refreshes the
        // device map.
        if (int r = Open(); r != kWifiOk) {
            return r;
        }
        std::vector<std::string> interfaces;
        if (int r = ListInterfaces(interfaces); r != kWifiOk) {
            return r;
        }
        if (interfaces.empty()) {
            return Fail(kWifiUnavailable, "", "不存在无线网卡");
        }
        std::string out;
        // "scan dump" prints the results the kernel already holds and starts no new scan, so a
        // hotspot switched on a moment ago may not be in it yet. Only the first interface is
        // asked.
        if (int r = RunIw({"dev", interfaces.front(), "scan", "dump"}, out); r != kWifiOk) {
            return r;
        }
        // Several access points can send the same SSID: of -70 and -45 dBm the result is -45.
        // Upper and lower case are treated as equal here, unlike in ReadLinkSignal. A missing
        // hotspot has its own code, so callers can tell it from a failed iw.
        if (!StrongestScanSignal(out, ssid, dbm)) {
            return Fail(kWifiNotVisible, "", "搜索不到该设备的无线热点");
        }
        return kWifiOk;
    }

    WifiError LastError() const override { return m_error; }

  private:
    int Fail(int code, std::string system, std::string description) {
        // Returning the code lets callers set the error and leave in one statement. Successful
        // calls do not clear m_error, so LastError is meaningful only right after a failure.
        m_error = {std::move(system), std::move(description)};
        return code;
    }

    const std::string* Device(const std::string& iface) {
        const auto it = m_devices.find(iface);
        if (m_bus == nullptr || it == m_devices.end()) {
            Fail(kWifiFailed, "", "无线网卡不可用");
            return nullptr;
        }
        // Points into m_devices and stays valid until the next ListInterfaces clears the map.
        return &it->second;
    }

    int CallPaths(const std::string& path, const char* iface, const char* method,
                  std::vector<std::string>& paths) {
        Reply reply;
        Error error;
        if (sd_bus_call_method(m_bus, kNm, path.c_str(), iface, method, &error.e, &reply.m, "") <
            0) {
            return Fail(kWifiFailed, Utf8ToText(error.e.message), "网络管理服务的调用失败");
        }
        // Paths are appended, so the caller passes an empty vector; after a failed read it may
        // hold part of the list.
        if (ReadPaths(reply.m, paths) < 0) {
            return Fail(kWifiFailed, "", "网络管理服务的应答无法读取");
        }
        return kWifiOk;
    }

    bool GetUint(const std::string& path, const char* iface, const char* name,
                 std::uint32_t& value) {
        Reply reply;
        Error error;
        // Asking for type "u" makes sd-bus fail on a property of another type. The read must
        // return more than 0, since 0 would mean that there was no value and value was left alone.
        return sd_bus_get_property(m_bus, kNm, path.c_str(), iface, name, &error.e, &reply.m,
                                   "u") >= 0 &&
               sd_bus_message_read(reply.m, "u", &value) > 0;
    }
    bool GetText(const std::string& path, const char* iface, const char* name, std::string& value) {
        Error error;
        char* text = nullptr;
        // Here sd-bus allocates the string for the caller, unlike the reads from a reply, so it
        // has to be freed after the copy.
        if (sd_bus_get_property_string(m_bus, kNm, path.c_str(), iface, name, &error.e, &text) <
            0) {
            return false;
        }
        value = text;
        std::free(text);
        return true;
    }
    bool GetBytes(const std::string& path, const char* iface, const char* name,
                  std::string& value) {
        Reply reply;
        Error error;
        const void* bytes = nullptr;
        std::size_t size = 0;
        // The bytes found belong to reply, which is why they are copied before the function
        // returns.
        if (sd_bus_get_property(m_bus, kNm, path.c_str(), iface, name, &error.e, &reply.m, "ay") <
                0 ||
            sd_bus_message_read_array(reply.m, 'y', &bytes, &size) < 0) {
            return false;
        }
        value.assign(static_cast<const char*>(bytes), size);
        return true;
    }

    // The service connects in the background: the connection counts once
    // it is up; one that goes down (a wrong passphrase, say) or stays
    // pending too long was refused.
    int AwaitActivated(const std::string& active) {
        // Polls at 0, 250, 500 and so on up to 20000 ms, 81 times at most, with a pause after
        // each. The time spent in the D-Bus calls comes on top of the 20 seconds.
        for (pl::DWORD waited = 0; waited <= kActivationLimitMs; waited += kActivationPollMs) {
            std::uint32_t state = 0;
            // The service removes the object of an activation that has ended, so a failed read
            // counts as a lost connection and not as a reason to retry.
            if (!GetUint(active, kActiveIface, "State", state)) {
                return Fail(kWifiFailed, "", "设备热点连接已断开");
            }
            if (state == kActiveActivated) {
                return kWifiOk;
            }
            if (state >= kActiveDeactivating) {
                return Fail(kWifiFailed, "", "设备热点连接失败");
            }
            // The states below activated, unknown and activating, are left: wait and look again.
            pl::Sleep(kActivationPollMs);
        }
        return Fail(kWifiFailed, "", "设备热点连接超时");
    }

    // The Wi-Fi connections the service holds, with their SSIDs.
    int KnownConnections(std::vector<std::pair<std::string, std::string>>& known) {
        std::vector<std::string> connections;
        if (int r = CallPaths(kSettingsPath, kSettingsIface, "ListConnections", connections);
            r != kWifiOk) {
            return r;
        }
        for (const std::string& connection : connections) {
            Reply reply;
            Error error;
            // One unreadable connection is left out, so the network list still appears without it.
            if (sd_bus_call_method(m_bus, kNm, connection.c_str(), kConnectionIface, "GetSettings",
                                   &error.e, &reply.m, "") < 0) {
                continue;  // deleted meanwhile, or not ours to read
            }
            std::string ssid;
            bool found = false;
            // Connections without an SSID are dropped here, so wired and VPN entries never reach
            // ListNetworks.
            if (ReadSettingsSsid(reply.m, ssid, found) >= 0 && found) {
                known.emplace_back(std::move(ssid), connection);
            }
        }
        return kWifiOk;
    }

    int RunIw(const std::vector<std::string>& args, std::string& out) {
        std::string why;
        // An empty runner counts as iw not being available, with no system text to report.
        const int r = m_iw ? m_iw(args, out, why) : static_cast<int>(kWifiUnavailable);
        if (r == kWifiOk) {
            return r;
        }
        // Whatever code a runner returns, callers see only kWifiOk, kWifiUnavailable or
        // kWifiFailed.
        return Fail(r == kWifiUnavailable ? kWifiUnavailable : kWifiFailed, why,
                    r == kWifiUnavailable ? "无法运行iw" : "iw 读取无线网卡失败");
    }

    IwRunner m_iw;
    sd_bus* m_bus = nullptr;
    std::map<std::string, std::string> m_devices;  // interface name -> device path
    WifiError m_error;
};

// What LaunchCaptured leaves, handed over to the waiting thread.
struct IwRun {
    // Set after output is written; the waiting thread may read output only once this has been
    // signalled.
    pl::Event done{true, false};
    pl::LaunchOutput output;
};

}  // namespace

IwRunner IwProgramRunner(std::string program) {
    return [program = std::move(program)](const std::vector<std::string>& args, std::string& out,
                                          std::string& why) -> int {
        // Shared between this function and the callback. After a timeout this function returns
        // while the callback may still come, and its copy of the pointer then keeps the memory
        // alive.
        auto run = std::make_shared<IwRun>();
        const pid_t pid =
            pl::LaunchCaptured(program, args, kIwOutputBound, [run](const pl::LaunchOutput& o) {
                // Copied before the event is set, since the waiting thread moves the text out as
                // soon as it wakes.
                run->output = o;
                run->done.Set();
            });
        // A negative pid carries the errno of the failed start, so -2 reads as "No such file or
        // directory". This is the only path on which this runner reports iw as unavailable.
        if (pid < 0) {
            why = std::strerror(static_cast<int>(-pid));
            return kWifiUnavailable;
        }
        // Keeps a hanging iw from blocking the caller for more than five seconds; the process is
        // killed so that it does not linger.
        if (run->done.Wait(kIwTimeLimitMs) != pl::WAIT_OBJECT_0) {
            ::kill(pid, SIGKILL);
            why = "iw 超时未完成";
            return kWifiFailed;
        }
        const int status = run->output.status;
        // A status of -1 is tested first because it is no real wait status for the macros to take
        // apart. An iw ended by a signal counts as failed, like one with a non-zero exit code.
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            why = pl::FirstLine(run->output.err);
            if (why.empty()) {
                why = "iw 异常结束";
            }
            return kWifiFailed;
        }
        // Output of exactly 4194304 bytes is refused too, since it looks the same as output cut at
        // the bound.
        if (run->output.out.size() >= kIwOutputBound) {
            // The rest was dropped: a cut list could lack the hotspot.
            why = "iw 输出过长";
            return kWifiFailed;
        }
        // out is written only on success; on the failures above it keeps what the caller had in
        // it.
        out = std::move(run->output.out);
        return kWifiOk;
    };
}

IwRunner SystemIwRunner() {
    return [](const std::vector<std::string>& args, std::string& out, std::string& why) -> int {
        // Fixed paths instead of PATH, which for ordinary users often lacks the sbin directories.
        // The search runs on every call, so an iw installed later is found without a restart.
        for (const char* candidate : {"/usr/sbin/iw", "/sbin/iw", "/usr/bin/iw"}) {
            if (::access(candidate, X_OK) == 0) {
                return IwProgramRunner(candidate)(args, out, why);
            }
        }
        why = "iw 未安装";
        return kWifiUnavailable;
    };
}

std::unique_ptr<IWifiBackend> MakeNetworkManagerWifiBackend(IwRunner iw) {
    // Makes no contact with the bus or iw yet; a missing service shows up first in Open.
    return std::make_unique<NetworkManagerWifi>(std::move(iw));
}

}  // namespace pcdev
