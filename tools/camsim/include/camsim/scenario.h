// camsim/scenario.h - a camera described in JSON, for the camsim program
// and for tests that prefer a file to code.
//
//   {
//     "address": "127.0.0.1", "port": 0,
//     "mode": "normal" | "refuse" | "silent",
//     "auth": {"mode": "any"} | {"mode": "empty"} |
//             {"mode": "require", "user": "admin",
//              "password_file": "camera.password"   (or "password": "...")},
//     "identity": {"deviceName": ..., "deviceId": ..., "cloudId": ..., "model": ...,
//                  "mac": ..., "wirelessMac": ..., "firmware": ..., "releaseDate": ...},
//     "deviceInfo": true,                 // GET /NetSDK/System/deviceInfo from identity
//     "profile": "factory",               // the factory and picture endpoints (camsim/factory.h)
//     "routes": [
//       {"method": "GET", "path": "/NetSDK/Image", "query": "exact" | "ignore",
//        "prefix": false, "open": false, "cycle": false,
//        "replies": [{"status": 200, "reason": "OK", "headers": [["Name", "value"]],
//                     "body": "text" | "json": {...},
//                     "framing": "length" | "chunked" | "close" | "raw",
//                     "delayMs": 0, "pieceBytes": 0, "pauseMs": 0,
//                     "closeAfter": 10, "reset": false}]},
//       {"path": "/NetSDK/Video/encode", "resource": {...}, "putResult": {...}}
//     ],
//     "liveStream": {"videoCodec": "H264" | "H265", "audioCodec": "PCMA" | "MPEG4-GENERIC",
//                    "head": "ok" | "notFound" | "oneEmptyLine" | "oversize",
//                    "end": "hold" | "close" | "reset", "loop": true, "intervalMs": 40,
//                    "keyFrameStatus": 200,          // 0: never answer
//                    "packets": [{"type": 96, "hex": "0000000167..."}]},
//     "discovery": {"address": "10.77.1.2",         // the camera's address (required)
//                   "form": "json" | "text",        // answer form, default json
//                   "multicast": true, "broadcast": true,
//                   "delayMs": 0, "copies": 1}
//   }
// A relative "password_file" is taken beside the scenario file.
#pragma once

#include <cstdint>
#include <string>

#include <memory>
#include <optional>

#include "camsim/camera.h"
#include "camsim/discovery.h"
#include "camsim/livestream.h"

namespace camsim {

struct DiscoveryPlace {
    std::string address;  // the camera's address in its network namespace
    DiscoveryScript script;
};

struct ScenarioPlace {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    // A discovery responder to open beside the HTTP port.
    std::optional<DiscoveryPlace> discovery;
    // The live stream's routes (they share its script, so this may go first).
    std::shared_ptr<LiveStream> liveStream;
};

// Configures `camera` (before Start) from the JSON text; false with `error`
// set when the text or a value is not understood. `baseFolder` resolves a
// relative password file.
bool ApplyScenario(const std::string& json, const std::string& baseFolder, Camera& camera,
                   ScenarioPlace& place, std::string& error);

}  // namespace camsim
