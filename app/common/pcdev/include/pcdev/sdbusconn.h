// pcdev/sdbusconn.h - the one way the station's PC-device backends connect
// to the system bus (BlueZ here; NetworkManager for the Wi-Fi backend).
//
// The bus address comes from the environment (DBUS_SYSTEM_BUS_ADDRESS, else
// the system bus), so tests point every backend at a daemon of their own.
// Each caller gets a connection of its own and closes it with CloseBus; a
// connection is used by one thread at a time.
#pragma once

typedef struct sd_bus sd_bus;

namespace pcdev {

// 0 and *bus set, or a negative errno (no bus).
int OpenStationBus(sd_bus** bus);
// Flushes and closes; nullptr is fine.
void CloseBus(sd_bus* bus);

}  // namespace pcdev
