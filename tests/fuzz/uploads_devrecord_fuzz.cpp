// Any production record a camera may return: the earlier-station check
// answers one of its four codes for every station name, and the re-upload's
// extraction gives a describe that is JSON or the text it found.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "production/devrecord.h"
#include "production/resultupload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view record(reinterpret_cast<const char*>(data), size);
    for (const char* name :
         {"SFPTest", "ImageTest", "WIFITest", "FinishedTest", "FinishedOldTest", "Other"}) {
        const int result = JudgeDeviceTestRecord(record, name);
        if (result != 0 && result != 1 && result != 3 && result != 4) {
            std::abort();
        }
    }
    SfpRecord sfp;
    if (ExtractSfpRecord(record, sfp)) {
        if (sfp.describe.empty() || (sfp.result != 0 && sfp.result != 1)) {
            std::abort();
        }
    }
    return 0;
}
