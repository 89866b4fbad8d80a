// prompts/scannedsn.h - the Qt-free checks of the scan and entry dialogs:
// the serial-number text of a scanned QR code, the brand label's serial
// number, and the two small validators the settings windows use.
//
// Pure functions, callable from any thread; nothing here logs or shows:
// the dialogs write the returned log pairs and show the returned message.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The 32-byte buffers of the callers hold at most 31 bytes and a NUL.
inline constexpr std::size_t kScanCapacity = 31;

struct ScannedSn {
    std::string serial;   // empty: nothing to register
    std::string message;  // a box to show first ("" when none)
    // Main-log pairs (name, text) for WriteLogPairStr, in order.
    std::vector<std::pair<std::string, std::string>> logPairs;
};

// The serial number of a scanned text: the "cameraID" item of a JSON text
// (a text naming it that is no such JSON gives a message and the whole
// text), segment `segmentIndex` (then 0) of a "#"-separated text, or the
// text itself.
ScannedSn ParseScannedSn(std::string_view text, int segmentIndex = 0);

// The brand label's serial number against today (`todayYmd` "%Y%m%d"):
// "" when acceptable as to length and date, else the refusal shown.
std::string CheckBrandSerialShape(std::string_view serial, std::string_view todayYmd);

// Exactly four decimal numbers 0 to 255 separated by dots, nothing after the
// fourth; blanks before a number are allowed (as "%d" skips them).
bool IsValidIpv4(std::string_view text);
bool IsPercent(int value);
