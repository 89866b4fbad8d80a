// A scripted IWifiBackend: a small world of wireless interfaces, visible
// networks and the connections the PC holds, with one scriptable result per
// operation. Connections behave as the network service's do: a list entry
// names a connection for its SSID that existed when the list was read, an
// added connection is named "/fake/connection/N", activating an unknown or
// empty name is refused, the link signal is there only while connected,
// and only for the network the active connection is for.
// Calls are recorded in order ("Open", "AddConnection <ssid>", "Activate
// <name>", "Delete <name>", ...); the passphrase is kept apart so tests can
// see it reached the backend and nothing else.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pcdev/wifibackend.h"

namespace sessiontest {

class FakeWifiBackend : public pcdev::IWifiBackend {
  public:
    // --- the world and the scripted results (set before the session runs)
    std::vector<std::string> interfaces{"wlan0"};
    std::vector<std::string> visible;                // SSIDs the interface sees
    std::map<std::string, std::string> connections;  // name -> SSID (the station's own too)
    int openResult = pcdev::kWifiOk;
    int interfacesResult = pcdev::kWifiOk;
    int networksResult = pcdev::kWifiOk;
    int addResult = pcdev::kWifiOk;
    int activateResult = pcdev::kWifiOk;
    int linkResult = pcdev::kWifiOk;
    int linkDbm = -45;
    int networkResult = pcdev::kWifiOk;
    int networkDbm = -50;
    pcdev::WifiError error{"系统消息", "说明"};

    int Open() override { return Record("Open", openResult); }
    int ListInterfaces(std::vector<std::string>& out) override {
        out.clear();
        const int r = Record("ListInterfaces", interfacesResult);
        if (r == pcdev::kWifiOk) {
            out = interfaces;
        }
        return r;
    }
    int ListNetworks(const std::string& iface, std::vector<pcdev::WifiNetwork>& out) override {
        out.clear();
        const int r = Record("ListNetworks " + iface, networksResult);
        if (r != pcdev::kWifiOk) {
            return r;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& ssid : visible) {
            pcdev::WifiNetwork n{ssid, {}};
            for (const auto& [name, connected] : connections) {
                if (connected == ssid) {
                    n.connection = name;
                    break;
                }
            }
            out.push_back(n);
        }
        return r;
    }
    int AddConnection(const std::string&, const std::string& ssid, const std::string& passphrase,
                      std::string& connection) override {
        const int r = Record("AddConnection " + ssid, addResult);
        if (r == pcdev::kWifiOk) {
            std::lock_guard<std::mutex> lock(mutex_);
            connection = "/fake/connection/" + std::to_string(++added_);
            connections[connection] = ssid;
            passphrases_.push_back(passphrase);
        }
        return r;
    }
    int Activate(const std::string&, const std::string& connection) override {
        int r = Record("Activate " + connection, activateResult);
        std::lock_guard<std::mutex> lock(mutex_);
        if (r == pcdev::kWifiOk && connections.count(connection) == 0) {
            r = pcdev::kWifiFailed;
        }
        if (r == pcdev::kWifiOk) {
            active_ = connection;
        }
        return r;
    }
    int ReadLinkSignal(const std::string&, const std::string& ssid, int& dbm) override {
        int r = Record("ReadLinkSignal", linkResult);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto linked = connections.find(active_);
        if (r == pcdev::kWifiOk && (linked == connections.end() || linked->second != ssid)) {
            r = pcdev::kWifiFailed;
        }
        if (r == pcdev::kWifiOk) {
            dbm = linkDbm;
        }
        return r;
    }
    int DeleteConnection(const std::string& connection) override {
        const int r = Record("Delete " + connection, pcdev::kWifiOk);
        std::lock_guard<std::mutex> lock(mutex_);
        connections.erase(connection);
        if (active_ == connection) {
            active_.clear();
        }
        return r;
    }
    int ReadNetworkSignal(const std::string& ssid, int& dbm) override {
        int r = Record("ReadNetworkSignal " + ssid, networkResult);
        if (r != pcdev::kWifiOk) {
            return r;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& v : visible) {
            if (pcdev::SsidEqualsIgnoringCase(v, ssid)) {
                dbm = networkDbm;
                return r;
            }
        }
        return pcdev::kWifiNotVisible;
    }
    pcdev::WifiError LastError() const override { return error; }

    // --- what happened
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int Count(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const std::string& c : calls_) {
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> Passphrases() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return passphrases_;
    }
    std::map<std::string, std::string> Connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections;
    }

  private:
    int Record(std::string call, int result) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        return result;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> passphrases_;
    std::string active_;
    int added_ = 0;
};

}  // namespace sessiontest
