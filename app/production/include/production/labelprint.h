// production/labelprint.h - the label of a passed camera: the label family
// chosen in the station's settings, its data text, and one print through
// the label library VornReport, bound for that print alone.
//
// Callers: the passed finish of a session, which holds the device
// manager's label lock from before the print to the end of the label
// prompt, and the prompt's reprint inside that span; both on the session's
// test thread. The operations take no lock themselves: each writes one
// line to the window's log when the calling thread does not hold the label
// lock, so a caller that forgets it shows.
//
// Promises:
//  (1) One load of <program folder>/libVornReport.so per print and one
//      unload on every way out, early "printed" results included. Label
//      index 0 loads nothing.
//  (2) The template is "<program folder>\ReportTbl\<label value>.fr3"; a
//      label value holding "/", "\" or ".." is refused ("标签模板名称无效"),
//      so no template outside ReportTbl is ever opened.
//  (3) PrintReport's result does not decide the camera's verdict (a missing
//      template is no failure), but a non-zero result leaves a session-log
//      and status line "标签打印异常，错误码：%d，模板：%s".
//  (4) A failure that finished the camera itself (the factory-server and
//      upload steps, the printer-logo record) returns kFailedFinished, so
//      no caller finishes it twice. Every failure is in the window's failed
//      list and log.
//  (5) Query values sent to servers are percent-encoded; the printer-logo
//      record goes without credentials.
//
// The main window's flow (fields.mainWindow) prints with its differences:
// [NewParam] lablePrintIndex read at each print; no ID, no library or no
// typed serial ends the print without a word (kFailed); no "_label" family
// and no UKELINK rule; a "Vorn_4G" label first registers its card with the
// factory server (UploadIccidImei; a refusal finishes the camera), then its
// ICCID is used up; no label-lock check; a non-zero PrintReport result is
// also logged.
//
// Results: kPrinted (also: no label configured, printing not allowed),
// kFailed, kFailedFinished. RecordPrinterLogo: true when the server
// answered 200 with the ack text "200".
#pragma once

#include <string>
#include <string_view>

#include "production/labelfields.h"

class ProductionSession;

enum class LabelResult { kPrinted, kFailed, kFailedFinished };

// The label printing of a camera (bWKB 0) and of the WKB line (bWKB 1).
// `mode`: the short forms (the DOV line's flag for PrintLabelForSn).
LabelResult PrintLabel(ProductionSession& s, std::string serial, int mode);
LabelResult PrintLabelForSn(ProductionSession& s, std::string serial, int mode);
bool RecordPrinterLogo(ProductionSession& s, const std::string& burnedSn);

// --- the data texts (pure; fuzzed) ------------------------------------------------------------
// The label name of a raw [LablePrint] value: cut before its last "_" when
// it holds "QRCode" or "BarCode" (no "_": empty), else the value.
std::string LabelNameOf(std::string_view rawValue);
std::string LabelTemplatePath(std::string_view programFolder, std::string_view rawValue);
// 1 "Vorn_IPC", 2 "Vorn_4G", 3 "DLW_IPC", 4 "_label", 5 any other name.
int LabelFamily(std::string_view labelName);
// host + "/qrcoderec?gbid=<serial>&serialno=<chip device ID>&type=1".
std::string QrCodeLink(std::string_view host, std::string_view serial, std::string_view chip);
// A 4G card's ICCID read from the module: 20 characters, or 15 with the
// maker "UKELINK" in any case.
bool IsValidIccid(std::string_view iccid, std::string_view moduleMaker);

struct LabelTexts {
    std::string prefix;  // the ODM link and "?p=", or ""
    std::string shortId;
    std::string extendId;
    std::string brandSerial;
    std::string iccid;
    std::string imei;
    std::string chipSerial;
    std::string serial;  // the caller's serial (family 3)
    std::string qrLink;
    std::string model;
    std::string sessionSerial;  // the camera's own serial number (family 4)
    std::string wiredMac;
    std::string wirelessMac;
    std::string date;  // "%Y.%m.%d"
};
std::string BuildLabelData(int family, const LabelTexts& t);
// The mode flag's short form.
std::string BuildShortFormData(std::string_view extendId, std::string_view shortId,
                               std::string_view labelName);

// {"cameraID":"<sn>"} with JSON string escaping.
std::string CameraIdQrText(std::string_view sn);
// Upper case; "aabbccddeeff" becomes "AA:BB:CC:DD:EE:FF" (exactly 12
// characters without ":").
std::string NormaliseMac(std::string_view mac);
// The index-th ":"-separated part ("" when missing).
std::string ColonPart(std::string_view text, size_t index);
// 1 short form (mode), 2 "Vorn_IPC", 3 the PE3R names, 4 "F86-M_label",
// 5 bWKB on, 6 any other.
int WkbFamily(std::string_view labelName, bool mode, bool wkb);

struct WkbTexts {
    std::string shortId;
    std::string labelName;
    std::string brandSerial;
    std::string callerSerial;
    BurnedIdentity burned;
    std::string imei;
    std::string iccid;
    std::string date;
    bool tuya = false;  // [NewParam] bTUYA is 1
};
std::string BuildWkbData(int family, const WkbTexts& t);
