// Camera texts through the session's readers: no crash, no leak, and the
// results stay in their documented sets (an ID of 14 or 20 characters is
// the only kind the rule accepts without bWKB; overlay lines rebuild the ID).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/devtime.h"
#include "session/deviceinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const DeviceInfoFields camera = ParseCameraDeviceInfo(text);
    const DeviceInfoFields gateway = ParseGatewayDeviceInfo(text);
    if (camera.parsed != gateway.parsed) {
        std::abort();
    }
    if (!camera.parsed && (camera.serial || camera.firmware || gateway.serial)) {
        std::abort();
    }

    const size_t split = text.find('\n');
    const std::string first = text.substr(0, split);
    const std::string second = split == std::string::npos ? "" : text.substr(split + 1);
    const bool gatewayPath = UseGatewayTestDevice(first, second);
    if (gatewayPath && second.find("GATEWAY") == std::string::npos) {
        std::abort();
    }

    const DeviceIdVerdict strict = JudgeDeviceId(first, second, false);
    const DeviceIdVerdict lenient = JudgeDeviceId(first, second, true);
    if (IsDeviceIdAccepted(strict) && first.size() != 14 && first.size() != 20) {
        std::abort();
    }
    if (first.empty() && (strict != DeviceIdVerdict::Empty || lenient != DeviceIdVerdict::Empty)) {
        std::abort();
    }
    std::string rebuilt;
    for (const std::string& line : DeviceIdOverlayLines(first)) {
        rebuilt += line;
    }
    if (rebuilt != "ID: " + first) {
        std::abort();
    }

    if (text.empty() && ParseQuotedDeviceTime(text) != -1) {
        std::abort();
    }
    (void)ParseQuotedDeviceTime(text);
    return 0;
}
