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

// The installed iw (/usr/sbin, /sbin, /usr/bin), run by IwProgramRunner.
IwRunner SystemIwRunner();
// Runs the program at `program` as iw: no shell, a few seconds at most (then
// it is killed). A scan dump lists every access point in the air with all
// its elements, some KiB each, so up to 4 MiB of output are kept; output
// that reaches that bound is cut and fails (kWifiFailed), never read as a
// whole list.
IwRunner IwProgramRunner(std::string program);

// One bus connection per backend, opened by Open and kept until the object
// goes.
std::unique_ptr<IWifiBackend> MakeNetworkManagerWifiBackend(IwRunner iw = SystemIwRunner());

}  // namespace pcdev
