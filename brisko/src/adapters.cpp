// The PC's IPv4 addresses (brisko/adapters.h).
#include "brisko/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>

namespace brisko {
namespace {

// The basename of the interface's driver link, "" when it has no device.
std::string DriverOf(const std::string& name) {
    // The name becomes one folder of the path below; a slash or a dot name would lead to another
    // place in sysfs, so it counts as having no driver.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return {};
    }
    const std::string link = "/sys/class/net/" + name + "/device/driver";
    char target[PATH_MAX];
    // readlink writes no terminating NUL, so the text is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    const std::string path(target, static_cast<std::size_t>(n));
    // A target such as "../../bus/pci/drivers/e1000e" gives "e1000e".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps no state: each List() call asks the system again, so a changed address shows at the next
// call. A failed query gives an empty list, just as a PC without addresses does.
class SystemAdapterSource : public IAdapterSource {
  public:
    std::vector<LocalAdapter> List() override {
        std::vector<LocalAdapter> out;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            return out;
        }
        for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
            // The system lists one entry per address, so an interface with two IPv4 addresses
            // gives two adapters of the same name. An entry's address may be null and must be
            // tested before its family is read.
            if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET ||
                (ifa->ifa_flags & IFF_UP) == 0 || ifa->ifa_name == nullptr) {
                continue;
            }
            const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) {
                continue;
            }
            LocalAdapter adapter;
            adapter.name = ifa->ifa_name;
            adapter.address = text;
            adapter.real = !IsVirtualAdapter(adapter.name, DriverOf(adapter.name));
            out.push_back(std::move(adapter));
        }
        ::freeifaddrs(list);
        return out;
    }
};

}  // namespace

// Either sign is enough: the driver still tells when an interface was renamed, and the name when
// the driver is empty.
bool IsVirtualAdapter(std::string_view name, std::string_view driver) {
    // VirtualBox's host-only adapters (driver vboxnetadp) and VMware's
    // (vmnet1, vmnet8: driver vmnet) are the stations' virtual cards.
    return name.starts_with("vboxnet") || name.starts_with("vmnet") ||
           driver.starts_with("vboxnet") || driver == "vmnet";
}

std::shared_ptr<IAdapterSource> MakeSystemAdapterSource() {
    return std::make_shared<SystemAdapterSource>();
}

}  // namespace brisko
