// Bluetooth addresses and pairing error numbers (see pcdev/bluetoothbackend.h).
#include <cstdio>

#include "pcdev/bluetoothbackend.h"
#include "pl/str.h"

namespace pcdev {

// Converts Bluetooth addresses between text and a 48-bit number and maps D-Bus error names to
// Windows error codes. ParseBtAddress takes exactly 17 characters, colons at positions 2, 5, 8, 11
// and 14 and hex digits elsewhere, first byte highest: "00:00:00:00:01:0A" gives 266. It returns 0
// for malformed text, which is also the value of the all-zero address. FormatBtAddress goes the
// other way, in upper case.
std::uint64_t ParseBtAddress(std::string_view text) {
    if (text.size() != 17) {
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2) {
            if (text[i] != ':') {
                return 0;
            }
            continue;
        }
        int digit = pl::str::HexDigit(text[i]);
        if (digit < 0) {
            return 0;
        }
        // Twelve digits of four bits each fill 48 bits, so the shift cannot overflow.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string FormatBtAddress(std::uint64_t address) {
    // Room for 17 characters and the terminating zero; bits above the 48th are masked away.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X",
                  static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF),
                  static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF),
                  static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

int PairErrorCode(std::string_view name) {
    struct Entry {
        std::string_view name;
        int code;
    };
    static constexpr Entry kTable[] = {
        {"org.bluez.Error.AuthenticationFailed", 1244},  // ERROR_NOT_AUTHENTICATED
        {"org.bluez.Error.AuthenticationRejected", 1244},
        {"org.bluez.Error.AuthenticationCanceled", 1223},  // ERROR_CANCELLED
        {"org.bluez.Error.AuthenticationTimeout", 1460},   // ERROR_TIMEOUT
        {"org.freedesktop.DBus.Error.NoReply", 1460},
        {"org.freedesktop.DBus.Error.Timeout", 1460},
        {"org.bluez.Error.ConnectionAttemptFailed", 1167},  // ERROR_DEVICE_NOT_CONNECTED
        {"org.bluez.Error.NotReady", 1167},
        {"org.bluez.Error.InProgress", 170},       // ERROR_BUSY
        {"org.bluez.Error.AlreadyExists", 183},    // ERROR_ALREADY_EXISTS
        {"org.bluez.Error.InvalidArguments", 87},  // ERROR_INVALID_PARAMETER
        {"org.bluez.Error.DoesNotExist", 1168},    // ERROR_NOT_FOUND
        {"org.freedesktop.DBus.Error.UnknownObject", 1168},
        {"org.freedesktop.DBus.Error.UnknownMethod", 50},  // ERROR_NOT_SUPPORTED
    };
    for (const Entry& e : kTable) {
        if (e.name == name) {
            return e.code;
        }
    }
    // Names outside the table end here, so the result is never 0. Success has to be told apart
    // before the call, as Pair does with its empty errorName.
    return 31;  // ERROR_GEN_FAILURE
}

}  // namespace pcdev
