// brisko/adapters.h - the PC's IPv4 addresses, as Brisko searches from them.
//
// The system source lists the IPv4 address of every interface that is up,
// in the system's order (getifaddrs), one entry per address. An adapter is
// "real" unless it belongs to VirtualBox or VMware: an interface named
// vboxnet* or vmnet*, or one whose driver (/sys/class/net/<if>/device/driver)
// is VirtualBox's or VMware's host-only driver. The dialog keeps what
// IsValidHostIPv4 accepts and searches only from real adapters.
// A failed listing gives an empty list, never an end of the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brisko {

struct LocalAdapter {
    std::string name;     // interface name
    std::string address;  // dotted IPv4
    bool real = true;     // not a VirtualBox or VMware adapter
};

class IAdapterSource {
  public:
    virtual ~IAdapterSource() = default;
    virtual std::vector<LocalAdapter> List() = 0;
};

// The rule for a virtual adapter from its name and its driver's name (empty
// when it has none).
bool IsVirtualAdapter(std::string_view name, std::string_view driver);

std::shared_ptr<IAdapterSource> MakeSystemAdapterSource();

}  // namespace brisko
