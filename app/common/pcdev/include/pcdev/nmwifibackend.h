// pcdev/nmwifibackend.h - IWifiBackend over NetworkManager (sd-bus, the bus
// from OpenStationBus) with the signal levels read from nl80211 through iw.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pcdev/wifibackend.h"

namespace pcdev {

// Runs iw with the arguments: kWifiOk with its standard output;
// kWifiUnavailable when iw cannot be started; kWifiFailed with the first
// line of its standard error (or what went wrong) in `why`.
using IwRunner =
    std::function<int(const std::vector<std::string>& args, std::string& out, std::string& why)>;

// The installed iw (/usr/sbin, /sbin, /usr/bin): no shell, a few seconds at
// most (then it is killed), 64 KiB of output kept.
IwRunner SystemIwRunner();

// One bus connection per backend, opened by Open and kept until the object
// goes.
std::unique_ptr<IWifiBackend> MakeNetworkManagerWifiBackend(IwRunner iw = SystemIwRunner());

}  // namespace pcdev
