// custom/batterydisplay.h - the battery-level display of a battery camera
// ("/netsdk/oem/batteryinfo"): on or off, the camera's own three integers
// written back unchanged. true done; false with the reason in `message`,
// which is also a session log line. A document not read whole and parsed
// with all four members, its three values whole 32-bit numbers, is never
// written.
#pragma once

#include <string>

class CDevTestSession;

namespace custom {

bool CustomizeBatteryDisplay(CDevTestSession& s, bool displayOn, std::string& message);

}  // namespace custom
