// Formatting through udisks2 over sd-bus (brisko/udisksformat.h).
#include "brisko/udisksformat.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>

namespace brisko::udisks {
namespace {

// Formats a block device by asking the udisks2 service over the system bus to unmount it, format
// it and mount it again. FormatBlockDevice opens the connection, turns the device name into an
// object path and sends each step through Call, which builds one message and waits for its reply.
// The steps share one sd_bus_error, which has to be freed between calls, and the result code tells
// which step stopped the sequence.
constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr std::uint64_t kShortCallUsec = 30ull * 1000 * 1000;

// One method call with an options dictionary of "auth.no_user_interaction"
// and, when given, a label; `type` first for Block.Format.
int Call(sd_bus* bus, const std::string& path, const char* interface, const char* method,
         const char* type, const std::string& label, std::uint64_t timeoutUsec,
         sd_bus_error* error) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kService, path.c_str(), interface, method);
    // Each step runs only while r is non-negative, so the first failure skips the rest, falls
    // through to the unrefs and is the code returned.
    if (r >= 0 && type != nullptr) {
        r = sd_bus_message_append(m, "s", type);
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(m, 'a', "{sv}");
    }
    if (r >= 0) {
        r = sd_bus_message_append(m, "{sv}", "auth.no_user_interaction", "b", 1);
    }
    // An empty label is left out of the dictionary instead of being sent as an empty string.
    if (r >= 0 && !label.empty()) {
        r = sd_bus_message_append(m, "{sv}", "label", "s", label.c_str());
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(m);
    }
    sd_bus_message* reply = nullptr;
    if (r >= 0) {
        r = sd_bus_call(bus, m, timeoutUsec, error, &reply);
    }
    // Both unrefs accept null, so this cleanup also serves the paths where the message or the
    // reply was never created.
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return r;
}

bool NameIs(const sd_bus_error& error, const char* name) {
    return sd_bus_error_has_name(&error, name) != 0;
}

bool ServiceMissing(const sd_bus_error& error) {
    return NameIs(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
           NameIs(error, "org.freedesktop.DBus.Error.NameHasNoOwner");
}

bool ObjectMissing(const sd_bus_error& error) {
    return NameIs(error, "org.freedesktop.DBus.Error.UnknownObject") ||
           NameIs(error, "org.freedesktop.DBus.Error.UnknownMethod") ||
           NameIs(error, "org.freedesktop.DBus.Error.UnknownInterface");
}

// Prefers the readable message, then the error name. A failure while building the message sets
// neither, so the number is used: r = -110 gives "D-Bus error 110".
std::string Detail(const sd_bus_error& error, int r) {
    if (error.message != nullptr) {
        return error.message;
    }
    if (error.name != nullptr) {
        return error.name;
    }
    char text[64];
    std::snprintf(text, sizeof text, "D-Bus error %d", -r);
    return text;
}

}  // namespace

// Keeps only the last path component and escapes everything outside ASCII letters and digits as an
// underscore and two hex digits: "/dev/sdb1" ends in "sdb1", "dm-0" becomes "dm_2d0". The
// underscore itself is escaped too, as "_5f", so different names cannot give the same path.
std::string BlockObjectPath(const std::string& device) {
    const std::size_t slash = device.rfind('/');
    const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += static_cast<char>(c);
        } else {
            // Four bytes hold the underscore, two hex digits and the terminator; c is unsigned, so
            // it never needs more than two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", c);
            path += hex;
        }
    }
    return path;
}

FormatResult FormatBlockDevice(const std::string& device, const std::string& type,
                               const std::string& label, unsigned formatTimeoutSeconds) {
    FormatResult result;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        result.detail = "no system bus";
        return result;
    }
    const std::string path = BlockObjectPath(device);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // A card that is not mounted (or holds no file system yet) is fine.
    r = Call(bus, path, kFilesystem, "Unmount", nullptr, {}, kShortCallUsec, &error);
    if (r < 0 && !NameIs(error, "org.freedesktop.UDisks2.Error.NotMounted") &&
        !(NameIs(error, "org.freedesktop.DBus.Error.UnknownMethod") ||
          NameIs(error, "org.freedesktop.DBus.Error.UnknownInterface"))) {
        // UnknownMethod and UnknownInterface were let through above, so of the names in
        // ObjectMissing only UnknownObject can lead to kUnknownDevice here.
        result.code = ServiceMissing(error)  ? kNoService
                      : ObjectMissing(error) ? kUnknownDevice
                                             : kUnmountFailed;
        result.detail = Detail(error, r);
    } else {
        // A tolerated Unmount failure leaves the error filled in. It must be emptied first,
        // because sd_bus_call expects an unset error.
        sd_bus_error_free(&error);
        // The seconds are widened to 64 bits before multiplying: 5000 s is 5,000,000,000
        // microseconds, which no longer fits in 32 bits.
        r = Call(bus, path, kBlock, "Format", type.c_str(), label,
                 std::uint64_t(formatTimeoutSeconds) * 1000 * 1000, &error);
        if (r < 0) {
            result.code = ServiceMissing(error)  ? kNoService
                          : ObjectMissing(error) ? kUnknownDevice
                                                 : kFormatFailed;
            result.detail = Detail(error, r);
        } else {
            sd_bus_error_free(&error);
            r = Call(bus, path, kFilesystem, "Mount", nullptr, {}, kShortCallUsec, &error);
            // The card is already formatted at this point, so a failed Mount has its own code and
            // is not reported as a format failure.
            result.code = r < 0 ? kMountFailed : kFormatOk;
            result.detail = r < 0 ? Detail(error, r) : std::string();
        }
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return result;
}

}  // namespace brisko::udisks
