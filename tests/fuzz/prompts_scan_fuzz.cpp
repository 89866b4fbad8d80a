// Arbitrary scanner input through the scan checks: the serial number of a
// scanned QR text (every segment index the dialogs could use), the brand
// serial's shape and the address validator. Nothing may crash or leak; a
// serial number of a scan that is not JSON is a part of the scanned text,
// and an empty one always comes with a message.
#include <prompts/scannedsn.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int segment : {0, 1, 2}) {
        const ScannedSn r = ParseScannedSn(text, segment);
        Check(!r.serial.empty() || !r.message.empty() || text.empty());
        // A JSON scan gives the value in its printed form (escapes
        // included), which may be longer than the text; any other scan gives
        // a part of the text.
        if (text.find("cameraID") == std::string_view::npos) {
            Check(r.serial.size() <= text.size());
            Check(text.find(r.serial) != std::string_view::npos);
        }
    }
    const std::string refusal = CheckBrandSerialShape(text, "20250305");
    Check(refusal.empty() == (text.size() == 12 && text.substr(0, 8) == "20250305"));
    const bool valid = IsValidIpv4(text);
    Check(!valid || text.size() >= 7);
    return 0;
}
