// session/wifibackendslot.h - where the sessions get the PC's Wi-Fi: a
// process-wide factory the station program installs at start-up (the
// NetworkManager backend). Without one, the hotspot functions report that
// nothing can be measured. A session that made its backend keeps it.
#pragma once

#include <functional>
#include <memory>

#include "pcdev/wifibackend.h"

using WifiBackendFactory = std::function<std::shared_ptr<pcdev::IWifiBackend>()>;
void SetWifiBackendFactory(WifiBackendFactory factory);
// A new backend from the installed factory; nullptr when none is installed.
std::shared_ptr<pcdev::IWifiBackend> MakeWifiBackend();
