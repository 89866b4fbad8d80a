// Any bytes as iw's output to its readers: no crash, no leak, a signal only
// when the reader says it found one, and within what iw can print; any
// bytes as an SSID round-trip through iw's escapes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pcdev/wifibackend.h"

namespace {

using fuzz::Check;

// iw's escaping of an SSID, as it prints it.
std::string IwPrinted(std::string_view ssid) {
    std::string out;
    for (std::size_t i = 0; i < ssid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ssid[i]);
        if (c > 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else if (c == ' ' && i != 0 && i + 1 != ssid.size()) {
            out += ' ';
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%.2x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view ssid = text.substr(0, size < 32 ? size : 32);
    int dbm = 12345;
    if (pcdev::ParseIwLinkSignal(text, ssid, dbm)) {
        Check(dbm >= -9999 && dbm <= 9999);
    }
    dbm = 12345;
    if (pcdev::StrongestScanSignal(text, ssid, dbm)) {
        Check(dbm >= -9999 && dbm <= 9999);
    }
    Check(pcdev::UnescapeIwSsid(IwPrinted(ssid)) == ssid);
    Check(pcdev::SsidEqualsIgnoringCase(ssid, ssid));
    // An SSID printed by iw in a scan entry is found again.
    const std::string dump =
        "BSS 00:11:22:33:44:55(on wlan0)\n\tsignal: -42.00 dBm\n\tSSID: " + IwPrinted(ssid) + "\n";
    dbm = 0;
    Check(pcdev::StrongestScanSignal(dump, ssid, dbm) && dbm == -42);
    return 0;
}
