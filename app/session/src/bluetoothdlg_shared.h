// The record CBluetoothDlg shares with its pairing threads. It lives as
// long as the window object or the last pairing thread, whichever is later,
// so a thread never touches a freed window object.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pcdev/bluetoothbackend.h"
#include "pl/sync.h"
#include "pl/ui/msg.h"
#include "session/bluetoothdlg.h"

struct CBluetoothDlg::Shared {
    struct Pairing {
        pcdev::BtRadio radio;
        std::string address;
        std::vector<std::string> ttys;
    };

    std::shared_ptr<pcdev::IBluetoothBackend> bluetooth;
    std::atomic<pl::ui::Hwnd> window{pl::ui::Hwnd::Null};
    // Pairings under way; the window is idle when it is 0.
    std::atomic<int> running{0};
    std::atomic<bool> abort{false};
    std::atomic<std::uint64_t> address{0};  // found by the automatic search

    // Guarded by mu: what this window paired and the TTYs it made.
    pl::CriticalSection mu;
    std::vector<Pairing> pairings;
    std::vector<std::string> orphanTtys;  // TTYs of devices paired before us

    void RememberPairing(const pcdev::BtRadio& radio, const std::string& address);
    void RememberTty(const std::string& address, const std::string& tty);
};

void PairWithDevice(CBluetoothDlg::Shared& s, const pcdev::BtRadio& radio, std::uint64_t address,
                    const std::function<void(std::string_view)>& log);
