// production/labelnum.h - label serial numbers, the extended device ID and
// the device-type rules that may refuse it.
//
// Called on a session's test thread: by label printing (NextPrintSn, the
// extended ID) and by the label-ID check of the test run (MakeExtendedId
// with the last 10 characters of the serial number).
//
// Promises:
//  (1) NextPrintSn reads, counts and writes [VORNIPC_PrintInfo] PrintSN in
//      one locked read-modify-write of Quorvex.ini, so the four windows never
//      hand out one serial twice. The serial is today's "%Y%m%d" (the date
//      read under that lock, so a wait across midnight never goes back to
//      the day before) and a four-digit counter from "0001"; after "9999"
//      of a day it refuses (an empty result, nothing written, a box and a
//      log line) rather than hand out a five-digit serial whose counter
//      would read back as a repeat.
//      A serial the file cannot keep (unreadable, not writable) is refused
//      the same way, with "配置保存失败: [VORNIPC_PrintInfo] PrintSN".
//  (2) CheckCharBase62 sums the bytes as signed 8-bit values and takes the
//      non-negative remainder by 62, so any text gets an alphabet character.
//  (3) MakeExtendedId stores its result (also an empty one) as the
//      session's extended ID; no capability code of -1 is ever formatted.
//
// The main window's flow (fields.mainWindow): nine capability texts and
// bits, -1 when all nine are empty, no model or firmware exceptions; an
// sDevType beginning with "4G" is a 4G type, and its failed module check
// only blocks the label (result 0); no T9M-3/T9V refusal; boxes through the
// session's sink, lines to the main log without an index.
//
// Results: NextPrintSn the 12-character serial or ""; GetCapabilityMask the
// mask or -1 (no capability texts); GetCapabilityCode the code or -1;
// CheckDeviceTypeRules 0 (an extended ID may be made) or -1; MakeExtendedId
// the 20-character ID for a 10-character input, or "".
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

// Positions of the capability texts in SessionFields::capabilities.
enum CapabilityText {
    kSpLte = 0,
    kSpWifiPair,
    kSpSoundPair,
    kSpQRPair,
    kSpFisheye,
    kSpLinkvisual,
    kSpOneNet,
    kSpMatchCode,
    kSpLimitMatch,
    kSpMultiNet,
    kSpWiFi5,
    kSpCloudSim,
    kSpAPNQRPair,
    kSpBlueTooth,
};

// `refusal`, when given, receives the text of the box shown for a refusal.
std::string NextPrintSn(const ProductionSession& s, std::string* refusal = nullptr);
// The serial that follows the stored text on `today` ("%Y%m%d"), or "" when
// the day's counter is used up. Pure; the reader above and the fuzz target
// share it.
std::string NextPrintSnAfter(std::string_view stored, std::string_view today);

char CheckCharBase62(std::string_view body);

int GetCapabilityMask(ProductionSession& s);
int GetCapabilityCode(ProductionSession& s);
int CheckDeviceTypeRules(ProductionSession& s);
std::string MakeExtendedId(ProductionSession& s, const std::string& id);

// The display name of the configured device type ([IPCChecParam] sDevType);
// the model when label printing is off or no type is set.
std::string GetDeviceTypeText(const ProductionSession& s);
// The label settings section of the configured type.
std::string GetLabelSectionName(const ProductionSession& s);
