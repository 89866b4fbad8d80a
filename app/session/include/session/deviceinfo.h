// session/deviceinfo.h - the camera's device information as the session
// reads it: the two reply documents (a camera's "/NetSDK/System/deviceInfo",
// a gateway's "/netsdk/Stat/DeviceInfo"), the choice between them, the
// device-ID rule and the ID's lines on the picture overlay.
//
// Pure functions over texts from the camera (fuzzed): any input gives a
// result, never a crash. Members of a reply that are not JSON strings count
// as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DeviceInfoFields {
    bool parsed = false;                     // the reply was a JSON object
    std::optional<std::string> serial;       // "serialNumber" / "UID"
    std::optional<std::string> firmware;     // "firmwareVersion" / "FWVersion"
    std::optional<std::string> model;        // "model" / "DeviceModel"
    std::optional<std::string> releaseDate;  // "firmwareReleaseDate" (cameras)
    std::string wiredMac;                    // "macAddress" or empty
    std::string wirelessMac;                 // "wirelessMacAddress", else "wmacAddress"
    std::string wirelessMacOnly;             // "wirelessMacAddress" alone, or empty
};

DeviceInfoFields ParseCameraDeviceInfo(std::string_view reply);
DeviceInfoFields ParseGatewayDeviceInfo(std::string_view reply);

// True when the device type contains "GATEWAY" and the firmware's major
// number (the integer before the first ".", read like atoi: "V3.0" is 0)
// is above 2: such gateways are read and tested through the test device.
bool UseGatewayTestDevice(std::string_view softwareVersion, std::string_view deviceType);

// The device-ID rule of the identity item (the texts are the session's).
enum class DeviceIdVerdict {
    Valid,       // 20 characters accepted, or 14 matching the pattern
    BadContent,  // 20 characters, neither "111A"/"111a" at the end nor a known head: "UID内容非法"
    NoMatch,     // 14 characters against the pattern
    Empty,       // "设备ID为空", also with bWKB on
    BadLength,    // "UID长度非法"
    WkbAccepted,  // another non-zero length with bWKB on
};
DeviceIdVerdict JudgeDeviceId(std::string_view id, std::string_view dlwHead, bool wkb);
inline bool IsDeviceIdAccepted(DeviceIdVerdict v) {
    return v == DeviceIdVerdict::Valid || v == DeviceIdVerdict::WkbAccepted;
}

// The overlay's ID lines: "ID: " + the ID when it has at most 30
// characters; else "ID: " + the first 20, then 20 at a time while more than
// 24 remain, the rest (at most 24) last.
std::vector<std::string> DeviceIdOverlayLines(std::string_view id);
