// pcdev/wifibackend.h - IWifiBackend, the PC's Wi-Fi as the station uses it
// to measure a camera's hotspot: the wireless interfaces, the networks the
// first of them sees, connections for a hotspot, and signal levels in dBm.
//
// Who calls it: the session's hotspot functions, on the Wi-Fi module test
// thread of that session. One backend object belongs to one session and is
// used by one thread at a time; nothing is shared between objects.
//
// Invariants:
//  (1) DeleteConnection deletes exactly the connection named; the backend
//      never walks and deletes on its own, so the station's own Wi-Fi
//      connections stay as they are.
//  (2) The passphrase goes only into the connection's settings inside the
//      service call: never onto a command line, into a log or an error text.
//  (3) External programs run with an argument vector (no shell), a time
//      limit and a cap on the output they may leave.
//
// Results: kWifiOk, or one of the negative codes below; after a failure,
// LastError tells why.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pcdev {

enum WifiResult {
    kWifiOk = 0,
    kWifiUnavailable = -1,  // no bus, no network service or no iw: nothing can be measured
    kWifiFailed = -2,       // a call was refused or its answer could not be read
    kWifiNotVisible = -3,   // ReadNetworkSignal: no entry with that SSID
};

// Why the last call failed: the system's message and our description.
struct WifiError {
    std::string system;
    std::string description;
};

struct WifiNetwork {
    std::string ssid;  // the SSID's bytes
    // A connection for this SSID that existed when the list was read ("":
    // none), as AddConnection names connections.
    std::string connection;
};

class IWifiBackend {
  public:
    virtual ~IWifiBackend() = default;
    // Connects to the network service.
    virtual int Open() = 0;
    // The wireless interfaces ("wlan0"), in the service's order.
    virtual int ListInterfaces(std::vector<std::string>& interfaces) = 0;
    // The networks the interface sees, one entry per access point.
    virtual int ListNetworks(const std::string& iface, std::vector<WifiNetwork>& networks) = 0;
    // Adds a WPA-PSK connection for the SSID, kept in memory only where the
    // service offers that; `connection` names it for Activate and Delete.
    virtual int AddConnection(const std::string& iface, const std::string& ssid,
                              const std::string& passphrase, std::string& connection) = 0;
    // Connects the interface through the connection (kWifiFailed when it
    // is refused, an empty name included).
    virtual int Activate(const std::string& iface, const std::string& connection) = 0;
    // The received signal of the interface's link to the network `ssid`
    // (its bytes as ListNetworks gave them); kWifiFailed when the interface
    // is not linked, or linked to another network.
    virtual int ReadLinkSignal(const std::string& iface, const std::string& ssid, int& dbm) = 0;
    virtual int DeleteConnection(const std::string& connection) = 0;
    // The strongest signal of the network named (letter case ignored) that
    // the first wireless interface last saw; kWifiNotVisible when none.
    virtual int ReadNetworkSignal(const std::string& ssid, int& dbm) = 0;
    virtual WifiError LastError() const = 0;
};

// --- iw's output -----------------------------------------------------------------------------
// The text iw prints for an SSID, with its "\xNN" escapes turned back into
// the bytes.
std::string UnescapeIwSsid(std::string_view text);
// "signal: -NN dBm" of `iw dev <if> link` when the link is to the network
// `ssid` (its "SSID:" line, unescaped, equal byte for byte); false when it
// is not connected, linked to another network, or a line is missing.
bool ParseIwLinkSignal(std::string_view output, std::string_view ssid, int& dbm);
// The strongest "signal:" among the entries of `iw dev <if> scan dump`
// whose SSID equals `ssid` ignoring ASCII letter case; false when none.
bool StrongestScanSignal(std::string_view output, std::string_view ssid, int& dbm);
// Equal ignoring ASCII letter case (other bytes compared as they are).
bool SsidEqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace pcdev
