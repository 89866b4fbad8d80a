// The system-bus connection of the PC-device backends (see pcdev/sdbusconn.h).
#include "pcdev/sdbusconn.h"

#include <systemd/sd-bus.h>

namespace pcdev {

int OpenStationBus(sd_bus** bus) {
    *bus = nullptr;
    // sd_bus_open_system reads DBUS_SYSTEM_BUS_ADDRESS itself.
    int r = sd_bus_open_system(bus);
    if (r < 0) {
        *bus = nullptr;
        return r;
    }
    return 0;
}

void CloseBus(sd_bus* bus) {
    if (bus != nullptr) {
        sd_bus_flush_close_unref(bus);
    }
}

}  // namespace pcdev
