// One private D-Bus daemon and python3-dbusmock's BlueZ template for a
// whole test binary (a GoogleTest environment): every sd-bus connection of
// the binary goes to that daemon through DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include "qvtest/private_dbus.h"

namespace engtest {

class PrivateBluez : public qvtest::PrivateDbusMock {
  public:
    PrivateBluez() : PrivateDbusMock("bluez5", "org.bluez") {}
};

}  // namespace engtest
