// A Bluetooth backend for the tool window's tests: radios and known devices
// from the test, Pair answers from a script (optionally held at a gate until
// the test opens it), and a record of every call. Thread-safe: the window's
// pairing threads call it beside the test thread.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pcdev/bluetoothbackend.h"
#include "pl/sync.h"

namespace engtest {

// Keeps radios and their devices in memory and answers the backend interface from them, so a test
// can steer pairing and then inspect what the window did. Devices are stored under their radio's
// path; Pair picks a result from the test's settings, and a success marks the stored device
// paired, which IsPaired and later ListDevices calls then show. One mutex guards the containers,
// while the gate and the atomics work outside it so that a Pair held at the gate does not block
// the test thread.
class FakeBluetooth : public pcdev::IBluetoothBackend {
  public:
    // The gate starts open, so Pair does not wait unless a test calls CloseGate first.
    FakeBluetooth() { gate_.Set(); }

    void AddRadio(const std::string& path, const std::string& address) {
        std::lock_guard<std::mutex> lock(mu_);
        radios_.push_back(pcdev::BtRadio{path, address});
    }
    void AddDevice(const std::string& radio, const std::string& address, const std::string& name,
                   bool paired = false) {
        std::lock_guard<std::mutex> lock(mu_);
        // The key must equal the path given to AddRadio, since ListDevices looks devices up by
        // radio.path. Duplicates are not filtered: adding an address twice gives two entries.
        devices_[radio].push_back(pcdev::BtDevice{address, name, paired, false});
    }
    // Results for the next Pair calls of that address (then kBtOk).
    void ScriptPair(const std::string& address, std::vector<int> results) {
        std::lock_guard<std::mutex> lock(mu_);
        // Results are appended, so a second ScriptPair call extends what is still queued.
        for (int r : results) {
            script_[address].push_back(r);
        }
    }
    // Every later Pair result of that address.
    void AlwaysPair(const std::string& address, int result) {
        std::lock_guard<std::mutex> lock(mu_);
        // Takes precedence over the script, whose queued results are not used up while this entry
        // exists.
        always_[address] = result;
    }
    // Pair waits at the gate until OpenGate.
    void CloseGate() { gate_.Reset(); }
    void OpenGate() { gate_.Set(); }
    // Counts the threads between entering Pair and passing the gate. With the gate closed, a test
    // can wait for this to rise to know that a pairing is really in progress.
    int InsidePair() const { return inside_.load(); }
    void SetSerialPortResult(int result) { serialResult_ = result; }

    // False means either unpaired or unknown; Knows tells the two apart.
    bool IsPaired(const std::string& address) {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [radio, list] : devices_) {
            for (const pcdev::BtDevice& d : list) {
                if (d.address == address) {
                    return d.paired;
                }
            }
        }
        return false;
    }
    bool Knows(const std::string& address) {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [radio, list] : devices_) {
            for (const pcdev::BtDevice& d : list) {
                if (d.address == address) {
                    return true;
                }
            }
        }
        return false;
    }
    // Returns a copy, so the test can look through it while pairing threads go on recording.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mu_);
        return calls_;
    }
    int CountCalls(const std::string& call) {
        std::lock_guard<std::mutex> lock(mu_);
        int n = 0;
        for (const std::string& c : calls_) {
            // The whole text must match: "Pair " plus the address counts, "Pair" alone does not.
            n += c == call ? 1 : 0;
        }
        return n;
    }

    // --- IBluetoothBackend ----------------------------------------------------------------
    int ListRadios(std::vector<pcdev::BtRadio>& radios) override {
        std::lock_guard<std::mutex> lock(mu_);
        radios = radios_;
        return pcdev::kBtOk;
    }
    int ListDevices(const pcdev::BtRadio& radio, std::vector<pcdev::BtDevice>& devices) override {
        std::lock_guard<std::mutex> lock(mu_);
        // Replaces the caller's list. An unknown path gives an empty list and still kBtOk.
        devices = devices_[radio.path];
        return pcdev::kBtOk;
    }
    int Pair(const pcdev::BtRadio& radio, const std::string& address) override {
        // Recorded before the wait, so a Pair held at the gate already shows in Calls().
        Record("Pair " + address);
        inside_.fetch_add(1);
        // mu_ must not be held here: the test thread needs it for Calls, IsPaired and the
        // scripting methods while Pair is parked.
        gate_.Wait();
        inside_.fetch_sub(1);
        std::lock_guard<std::mutex> lock(mu_);
        int result = pcdev::kBtOk;
        // Chosen only after the gate opens, so results set during the wait still count. With a
        // script of {31}, the first Pair returns 31 and the second finds the queue empty and
        // returns kBtOk.
        if (auto it = always_.find(address); it != always_.end()) {
            result = it->second;
        } else if (auto& q = script_[address]; !q.empty()) {
            result = q.front();
            q.pop_front();
        }
        // Only a success changes the device. An address the radio does not list also returns
        // kBtOk, but no entry is created for it.
        if (result == pcdev::kBtOk) {
            for (pcdev::BtDevice& d : devices_[radio.path]) {
                if (d.address == address) {
                    d.paired = true;
                }
            }
        }
        return result;
    }
    int RemoveDevice(const pcdev::BtRadio& radio, const std::string& address) override {
        // Comes before the lock because Record takes mu_ itself, and a std::mutex must not be
        // locked twice by one thread.
        Record("RemoveDevice " + address);
        std::lock_guard<std::mutex> lock(mu_);
        auto& list = devices_[radio.path];
        // Removes every entry with that address on this radio; finding none is still a success.
        std::erase_if(list, [&](const pcdev::BtDevice& d) { return d.address == address; });
        return pcdev::kBtOk;
    }
    int StartDiscovery(const pcdev::BtRadio& radio) override {
        Record("StartDiscovery " + radio.path);
        return pcdev::kBtOk;
    }
    int StopDiscovery(const pcdev::BtRadio& radio) override {
        Record("StopDiscovery " + radio.path);
        return pcdev::kBtOk;
    }
    int CreateSerialPort(const pcdev::BtRadio&, const std::string& address,
                         std::string& tty) override {
        Record("CreateSerialPort " + address);
        // The attempt is already recorded, and `tty` stays as the caller passed it.
        if (serialResult_ != pcdev::kBtOk) {
            return serialResult_;
        }
        // Names count up from rfcomm0 and are not reused after a release, so each successful call
        // gets its own name.
        tty = "rfcomm" + std::to_string(nextTty_.fetch_add(1));
        return pcdev::kBtOk;
    }
    int ReleaseSerialPort(const std::string& tty) override {
        Record("ReleaseSerialPort " + tty);
        return pcdev::kBtOk;
    }

  private:
    void Record(std::string call) {
        std::lock_guard<std::mutex> lock(mu_);
        calls_.push_back(std::move(call));
    }

    // Guards the five containers below; hold it only for short lookups and changes, not across a
    // wait.
    std::mutex mu_;
    std::vector<pcdev::BtRadio> radios_;
    std::map<std::string, std::vector<pcdev::BtDevice>> devices_;
    std::map<std::string, std::deque<int>> script_;
    std::map<std::string, int> always_;
    std::vector<std::string> calls_;
    pl::Event gate_{true, true};
    std::atomic<int> inside_{0};
    std::atomic<int> serialResult_{pcdev::kBtOk};
    std::atomic<int> nextTty_{0};
};

}  // namespace engtest
