// settings/windowrules.h - the rules of the settings window that need no
// window: the title's version numbers, the checks of the version and release
// date texts, the signal standard as typed, the customer-name cleaning and
// the device-type question. Pure functions over CP936 texts; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cfg {

// The product version with every blank removed, split at "." into at most
// four numbers (the leading decimal digits of each part, 0 when a part is
// not a number or missing).
std::array<int, 4> SplitProductVersion(std::string_view version);
// The window title: "Quorvex-Mult 外发 Version a.b.c.d " (trailing blank).
std::string SettingsWindowTitle(std::string_view productVersion);

// True when a version check text may be saved: empty, or at least three
// parts (number of '.' plus one).
bool VersionTextAccepted(std::string_view version);
// True when a release date text (already trimmed) is usable: not empty and
// holding both "T" and "-".
bool ReleaseDateAccepted(std::string_view date);

// The signal standard as typed: the leading decimal number (sign allowed,
// blanks before it skipped, 0 when there is none). Accepted are -1 to -99.
int ParseSignalStandard(std::string_view text);
bool SignalStandardAccepted(int value);

// The characters a customer name may not hold (they would break the folder
// named after it).
bool HasForbiddenNameChars(std::string_view name);
// The name with every forbidden character removed (CP936 aware: the trail
// byte of a double-byte character is never taken for one of them).
std::string CleanCustomerName(std::string_view name);

// The text of the device-type question for the stored sDevType, with its
// UTF-8 text converted when it is not one of the known names.
std::string DeviceTypeQuestion(std::string_view devType);

}  // namespace cfg
