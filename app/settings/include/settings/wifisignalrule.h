// settings/wifisignalrule.h - the rule of the Wi-Fi signal test by hotspot
// scan, as the Wi-Fi signal standard window shows and stores it.
//
// The camera passes that test when any hotspot (rule 0, "任意热点") or one
// named hotspot (rule 1, "指定热点") reaches the standard in dBm. Pure
// functions over CP936 texts; any thread.
#pragma once

#include <string>
#include <string_view>

namespace cfg {

// The standard the window shows for a stored one: a value of 0 or more, or
// below -99, shows -39.
int ShownWifiSignalStandard(int stored);

// The standard as typed, read like a decimal scan (blanks and a sign, the
// digits; trailing junk dropped, leading junk gives 0), back in decimal:
// "-40dB" gives "-40", "dB-40" gives "0". An empty text stays empty.
std::string NormalisedWifiSignalStandard(std::string_view typed);

// The hint under the standard: the rule, the trimmed hotspot name (rule not
// 0) and the normalised standard.
std::string WifiSignalHint(int rule, std::string_view name, std::string_view standard);

}  // namespace cfg
