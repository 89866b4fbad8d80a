// custom/version.h - the firmware version comparisons of the test run.
//
// A version text reads "%d.%d.%d.<rest>". Pure functions; any thread.
#pragma once

#include <string_view>

namespace custom {

// -1 when a is lower, 1 when a is higher, 0 when the first three numbers are
// equal; the rest after the third number is not compared. Numbers are read
// as "%d" reads them and compared as unsigned 32-bit values; a number that
// does not parse (and every number after it) stays 0.
int CompareVersion(std::string_view a, std::string_view b);

// True when the device version matches the target in as many fields as the
// target has ("." count plus one): fields 1-3 as numbers, field 4 as exact
// text; fields beyond the fourth are not compared. A field the device
// version lacks reads as 0 (or the empty text).
bool CompareVersionField(std::string_view device, std::string_view target);

}  // namespace custom
