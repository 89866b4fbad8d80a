// Arbitrary udev property values and list texts through the serial-port
// text functions of the Bluetooth tool: the friendly name and description
// derivation, the port name taken back out of a list text, and Bluetooth
// addresses. Nothing may crash or leak, and a list text may never yield a
// path outside "/dev/".
#include <pcdev/bluetoothbackend.h>
#include <pcdev/serialtext.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace {

using fuzz::Check;

// The input split at NUL bytes into up to five fields.
std::vector<std::string> Fields(std::string_view data) {
    std::vector<std::string> fields(5);
    std::size_t field = 0;
    for (char c : data) {
        if (c == '\0' && field + 1 < fields.size()) {
            ++field;
        } else {
            fields[field] += c;
        }
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> f = Fields(bytes);

    const pcdev::TtyNameProps props{f[0], f[1], f[2], f[3]};
    const std::string friendly = pcdev::FriendlyName(props);
    if (!friendly.empty()) {
        Check(friendly.ends_with(" (" + props.portName + ")"));
    }
    const std::string desc = pcdev::PortDescription(friendly, props.portName);
    Check(desc.size() <= std::max(friendly.size(), props.portName.size()));

    for (const std::string& text : {f[4], friendly, std::string(bytes)}) {
        std::string name;
        if (pcdev::PortNameFromListText(text, name) == pcdev::kListTextOk) {
            const std::string path = "/dev/" + name;
            Check(pcdev::IsSafeNamePart(name));
            Check(path.find('/', 5) == std::string::npos);
            Check(path.find("..") == std::string::npos);
        }
    }

    const std::uint64_t address = pcdev::ParseBtAddress(f[4]);
    if (address != 0) {
        Check(pcdev::ParseBtAddress(pcdev::FormatBtAddress(address)) == address);
    }
    return 0;
}
