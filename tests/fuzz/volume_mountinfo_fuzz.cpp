// The mount-table parser on any text: no crash, and every entry it gives
// has a mount path and a type.
#include <cstdint>
#include <string_view>

#include "pl/volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const pl::MountEntry& entry : pl::ParseMountInfo(text)) {
        if (entry.mountPath.empty() || entry.fsType.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
